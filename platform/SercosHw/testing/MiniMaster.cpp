/*
 * Takes the hardware manager through bus start-up, connection set-up and cyclic exchange, in the
 * place of a bus master. Phase 2 has to be reached first; configureDrives then builds matching IDN
 * lists for both ends of each connection, adds the connections and registers the images in drives_
 * as their buffers. After the switch to phase 4, a cycle receives, advances the control words in
 * the MDT images and sends. drives_ links the steps: configuration fills it and the cycle walks
 * it.
 */
#include "SercosHw/testing/MiniMaster.hpp"

#include "Os/OsFacadeIf.hpp"
#include "Sercos/ConnectionConfigurationIDNList.hpp"
#include "SercosHw/testing/SercosHwTestHooks.hpp"
#include "SercosSim/ConnectionControlWord.hpp"

namespace Sercos::Master::CoSeMa::testing {

namespace {

// The connection configuration of one end, built over the master's kind of IDN list.
struct End {
    Sercos::ConnectionConfigurationIDNList list{Os::OsFacade::getOsInterface(), 100, 1492};
    CoSeMaConnectionConfiguration configuration;

    // Called once the IDN list is complete, since the list is handed over here. The flag picks the
    // role of this end; a connection gets one producing and one consuming end.
    void finish(bool producer)
    {
        configuration.setConfigurationList_S_0_1050_SE6(list);
        configuration.setConnectionConfiguration_S_0_1050_SE1(0x8000, 0x8033);
        if (producer) {
            configuration.setConnectionConfigurationForProducer_S_0_1050_SE1();
        } else {
            configuration.setConnectionConfigurationForConsumer_S_0_1050_SE1();
        }
    }
};

// Fills a local connection object and returns the number under which the facade knows it. The
// length includes the 2 bytes of the C-CON, which the callers have already added.
std::uint32_t addConnection(CoSeMaFacadeIf& hardware, std::uint32_t telegramType, std::uint16_t length,
                            std::uint16_t allowedDataLosses)
{
    CoSeMaConnection connection;
    connection.setTelegramType(telegramType);
    connection.setConnectionLength_S_0_1050_SE5(length);
    connection.setProducerCycleTime_S_0_1050_SE10(hardware.getConfiguredCycleTime());
    connection.setAllowedDataLosses_S_0_1050_SE11(allowedDataLosses);
    return hardware.addConnection(&connection);
}

} // namespace

MiniMaster::MiniMaster()
    : hardware_(*SercosHWManagerFacade::Instance().getCoSeMaFacade()),
      master_(SercosHWManagerFacade::Instance().createMaster())
{
}

MiniMaster::~MiniMaster()
{
    // The facade lets go of the master while the object still exists; only then is it deleted.
    hardware_.releaseMaster();
    master_.reset();
}

void MiniMaster::upToPhase2()
{
    hardware_.initializeHardware();
    hardware_.prepareCp0Switch();
    hardware_.switchToPhase0(0);
    hardware_.switchToPhase1(0);
    hardware_.completePhase1Switch();
    hardware_.switchToPhase2();
    hardware_.setMaxAllowedMstLossesInCp3And4ForDetectedSlaves();
}

void MiniMaster::configureDrives(const std::vector<std::uint32_t>& deviceIndexes)
{
    std::vector<std::uint32_t> indexes = deviceIndexes;
    SercosSim::Ring& theRing = ring();
    // An empty list selects every detected drive. The ring lock is held for this scan only and is
    // released at the end of the block, before the hardware calls begin.
    if (indexes.empty()) {
        SercosSim::Ring::Lock held = theRing.lock();
        for (std::uint32_t index = 0; index < theRing.detectedCount(held); ++index) {
            if (theRing.detectedSlave(held, index)->kind() == SercosSim::SlaveKind::drive) {
                indexes.push_back(index);
            }
        }
    }
    drives_.clear();
    hardware_.prepareConnectionConfiguration();
    hardware_.beginConnectionConfiguration();
    for (const std::uint32_t index : indexes) {
        auto drive = std::make_unique<Drive>();
        drive->deviceIndex = index;
        End masterMdt;
        End slaveMdt;
        End masterAt;
        End slaveAt;
        // Maps the IDN on both ends in the same order, so that producer and consumer agree on the
        // layout, and returns the position from the master's list. Drive::Image adds the 2 bytes
        // of the C-CON itself when it reads or writes there.
        const auto map = [](End& a, End& b, const Sercos::IDN& idn, std::uint16_t length) {
            b.list.mapIDN(idn, length);
            return a.list.mapIDN(idn, length);
        };
        drive->controlWord = map(masterMdt, slaveMdt, Sercos::IDN::DriveControl, 2);
        drive->positionCommand = map(masterMdt, slaveMdt, Sercos::IDN::SetPos, 4);
        drive->velocityCommand = map(masterMdt, slaveMdt, Sercos::IDN::SetVel, 4);
        drive->torqueCommand = map(masterMdt, slaveMdt, Sercos::IDN::SetTorque, 2);
        drive->statusWord = map(masterAt, slaveAt, Sercos::IDN::DriveStatus, 2);
        drive->positionFeedback = map(masterAt, slaveAt, Sercos::IDN::ActPos, 4);
        // Without this mapping feedbackMapped stays false, and velocity() and torque() return 0
        // instead of reading position 0 of the image.
        if (mapVelocityAndTorqueFeedback) {
            drive->velocityFeedback = map(masterAt, slaveAt, Sercos::IDN::ActVel, 4);
            drive->torqueFeedback = map(masterAt, slaveAt, Sercos::IDN::ActTorque, 2);
            drive->feedbackMapped = true;
        }
        if (mapDiagnosticNumber) {
            drive->diagnosticNumberPosition = map(masterAt, slaveAt, Sercos::IDN::DiagnosticNumber, 4);
            drive->diagnosticNumberMapped = true;
        }
        // The buffer starts with the 2-byte C-CON, hence the addition: commands of 2 + 4 + 4 + 2
        // bytes make 12 data bytes and a length of 14.
        drive->mdtLength = static_cast<std::uint16_t>(masterMdt.list.getTotalDataLength() + 2);
        drive->atLength = static_cast<std::uint16_t>(masterAt.list.getTotalDataLength() + 2);
        masterMdt.finish(true);
        slaveMdt.finish(false);
        masterAt.finish(false);
        slaveAt.finish(true);
        // FixCfg order: the slave-produced connection first.
        drive->atConnection = addConnection(hardware_, CoSeMaConnection::At, drive->atLength, allowedDataLosses);
        // Device indexes count from 0 and slave partner numbers from 1, so index 0 is passed as 1.
        hardware_.configureSlavePartner(&slaveAt.configuration, drive->atConnection, index + 1);
        hardware_.configureMasterPartner(&masterAt.configuration, drive->atConnection);
        drive->mdtConnection = addConnection(hardware_, CoSeMaConnection::Mdt, drive->mdtLength, allowedDataLosses);
        hardware_.configureMasterPartner(&masterMdt.configuration, drive->mdtConnection);
        hardware_.configureSlavePartner(&slaveMdt.configuration, drive->mdtConnection, index + 1);
        drives_.push_back(std::move(drive));
    }
    hardware_.calculateTelegramLayout();
    hardware_.calculateSlaveTiming();
    hardware_.transferTimingToSlaves();
    for (auto& drive : drives_) {
        hardware_.registerMdtBuffer(drive->mdtConnection, drive->mdt.connectionControl(), drive->mdtLength);
        hardware_.registerAtBuffer(drive->atConnection, drive->at.connectionControl(), drive->atLength);
    }
}

void MiniMaster::upToPhase4()
{
    hardware_.switchToPhase3();
    hardware_.switchToPhase4();
}

void MiniMaster::cycle()
{
    hardware_.receiveCyclicData();
    for (auto& drive : drives_) {
        // Advanced in place, before the send: a word of 0 becomes 0x1003, then 0x2001, and the
        // counter wraps from 15 to 0.
        std::uint16_t* control = drive->mdt.connectionControl();
        *control = SercosSim::nextConnectionControl(*control);
    }
    hardware_.sendCyclicData();
    if (ring().clockMode() == SercosSim::ClockMode::manual) {
        ring().step(1);
    }
    hardware_.processEndOfCycle();
}

} // namespace Sercos::Master::CoSeMa::testing
