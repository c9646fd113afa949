// sercos_master_cycle: the master's side of one Sercos cycle for n drives, as the motion
// task runs it with the real master core: receive the ATs into the master's connection
// buffers, check each drive's AT connection control, read its status and position feedback
// and write its control word and position command at the data positions its mapping
// returned (as a drive's aspect keeps them), advance its MDT connection control, send, and
// the end of the cycle, which runs the simulated ring. sercos_master_cycle_establisher does
// the same reads and writes through the drive's connection establisher, which looks the
// IDNs up in the locked IDN lists every time. The master facade, connection manager, connections, establishers and
// master cyclic communication are the module's; the phase steps are played as the phase
// control makes them.
//
// Counter: ns_per_device, the wall time of a cycle divided by the number of drives. The goal
// is a cycle of 64 drives below 10 us, that is below 156 ns per device.

#include "Cds/CdsEventManagerIf.hpp"
#include "Cds/CoDeSysFacade.hpp"
#include "DeviceAPI/BusAspectIf.hpp"
#include "MotionBus/ControllerInternalBus.hpp"
#include "Os/OsFacadeIf.hpp"
#include "RTMotionProcess/RealTimeMotionEventManager.hpp"
#include "RefValueChain/RefValueChainFacade.hpp"
#include "Sercos/ConnectionTelegramDataBuffer.hpp"
#include "Sercos/IDN.hpp"
#include "Sercos/Master/ConnectionControl.hpp"
#include "Sercos/Master/ConnectionEstablisher.hpp"
#include "Sercos/Master/ConnectionManagerIf.hpp"
#include "Sercos/Master/MasterCyclicCommunication.hpp"
#include "Sercos/Master/SercosMasterFacade.hpp"
#include "Sercos/Master/SercosPhysicalSlaveCompleteIf.hpp"
#include "Sercos/Master/SercosPhysicalSlaveContainerIf.hpp"
#include "Sercos/SercosEventManager.hpp"
#include "SercosHw/CoSeMaFacadeIf.hpp"
#include "SercosHw/testing/SercosHwTestHooks.hpp"
#include "SercosSim/Topology.hpp"
#include "Util/IdDistributor.hpp"
#include "fakes/FakeDeviceBusAspect.hpp"
#include "fakes/FakePhaseControlCreator.hpp"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <vector>

namespace {

using Direction = DeviceAPI::MasterCommunicationType;
using Sercos::Master::ConnectionControl;

// An event sink for the kernel: creating an event yields a null handle and a post is dropped, so
// no event work enters the measured time.
class NoEvents final : public Cds::CdsEventManagerIf {
public:
    void IEventClose(void*) override {}
    void* IEventCreate(unsigned int, unsigned int) override { return nullptr; }
    void IEventDelete(void*) override {}
    void IEventPost(void*, unsigned int, unsigned int, unsigned short, void*) override {}
};

// A fake bus aspect together with its own establisher and cyclic communication. The establisher
// takes a reference to this object, so a Drive must stay at its address; run therefore holds each
// one through a unique_ptr.
struct Drive : Fakes::FakeDeviceBusAspect {
    explicit Drive(Sercos::Master::SercosMasterFacadeIf& master) : establisher(*this), cyclic(master)
    {
        currentWorkingMode = DeviceAPI::WorkingMode::Activated;
        physicalSlaveConnectionState = DeviceAPI::BusAspectIf::PhysicalSlaveConnected;
        // The link has to be in place before run maps the first IDN through cyclic.
        cyclic.setConnectionEstablisher(&establisher);
    }
    Sercos::Master::ConnectionEstablisher establisher;
    Sercos::Master::MasterCyclicCommunication cyclic;
    // The four pointers are borrowed and null until run has mapped the drive. control and position
    // are byte offsets into mdtData, status and feedback byte offsets into atData.
    ConnectionControl* at = nullptr;
    ConnectionControl* mdt = nullptr;
    std::uint8_t* atData = nullptr;
    std::uint8_t* mdtData = nullptr;
    std::uint16_t control = 0;
    std::uint16_t position = 0;
    std::uint16_t status = 0;
    std::uint16_t feedback = 0;
};

// Brings the ring up to phase 4, runs ten untimed cycles, times the benchmark loop and then checks
// that the drives followed. throughEstablisher selects how the four values are reached; everything
// else in the cycle is the same for both benchmarks.
void run(benchmark::State& state, bool throughEstablisher)
{
    const auto count = static_cast<std::uint32_t>(state.range(0));
    SercosSim::Topology topology;
    topology.clock = SercosSim::ClockMode::masterDriven;
    topology.cycleTimeNs = 1000000;
    for (std::uint32_t i = 0; i < count; ++i) {
        topology.slaves.push_back(
            SercosSim::SlaveDescription::make(SercosSim::SlaveKind::drive, static_cast<std::uint16_t>(i + 1)));
    }
    // The ring goes in before the master exists, so that the hardware start-up and slave detection
    // below find these drives.
    Sercos::Master::CoSeMa::testing::installRing(topology);

    Os::OsFacadeIf& os = Os::OsFacade::getOsInterface();
    NoEvents events;
    Util::IdDistributor ids(os, 1, 1000);
    std::unique_ptr<RefValueChain::RefValueChainFacadeIf> kernel(
        RefValueChain::RefValueChainFacade::createInstance(os, events, ids));
    Sercos::SercosEventManager sercosEvents;
    RTMotionProcess::RealTimeMotionEventManager realTimeEvents;
    Cds::CoDeSysFacade plc;
    Fakes::FakePhaseControlCreator creator;
    std::vector<std::unique_ptr<Drive>> drives;
    {
        // The inner block destroys the master before the kernel, event managers, PLC facade and
        // creator that were passed to it.
        Sercos::Master::SercosMasterFacade master(*kernel, sercosEvents, realTimeEvents, plc, creator);
        auto& hw = *master.getCoSeMaFacade();
        // The phase steps depend on their order: the ring climbs from phase 0 to phase 2, and the
        // detected slave count is read after that. IDNs are mapped while still in phase 2, before
        // the telegram layout is calculated.
        hw.initializeHardware();
        hw.prepareCp0Switch();
        hw.switchToPhase0(0);
        hw.switchToPhase1(0);
        hw.completePhase1Switch();
        hw.switchToPhase2();
        hw.setMaxAllowedMstLossesInCp3And4ForDetectedSlaves();
        auto& container = *master.getPhysicalSlaveContainer();
        container.setNumberOfPhysicalSlaves(hw.getDetectedSlaveCount());
        Sercos::Master::ConnectionEstablisher& masterEnd = *master.getMasterConnectionEstablisher();
        for (std::uint32_t index = 0; index < count; ++index) {
            container.createAndAddPhysicalSlave(index, *master.getSercosMasterFactory(), hw, os, sercosEvents);
            drives.push_back(std::make_unique<Drive>(master));
            Drive& drive = *drives.back();
            // Topological addresses count from one and device indexes from zero, so the drive at
            // index 0 has address 1, as in the topology above.
            drive.slaveTopologicalAddress = index + 1;
            drive.establisher.setConnectedPhysicalSlave(container.getPhysicalSlaveByDeviceIndex(index));
            // The last argument is the length in bytes and must match the copies in the cycle: 2
            // for the control and status words, 4 for the positions.
            drive.control = drive.cyclic.mapIdn(Direction::MasterToDevice, Sercos::IDN::DriveControl, 2);
            drive.position = drive.cyclic.mapIdn(Direction::MasterToDevice, Sercos::IDN::SetPos, 4);
            drive.status = drive.cyclic.mapIdn(Direction::DeviceToMaster, Sercos::IDN::DriveStatus, 2);
            drive.feedback = drive.cyclic.mapIdn(Direction::DeviceToMaster, Sercos::IDN::ActPos, 4);
            // These addresses are taken before the buffers are registered to the telegrams and
            // used unchanged in every cycle, so registration must leave the data where it is.
            drive.atData = drive.cyclic.getBufferToMasterCyclicData(Direction::DeviceToMaster)->getCyclicDataRef(0);
            drive.mdtData = drive.cyclic.getBufferToMasterCyclicData(Direction::MasterToDevice)->getCyclicDataRef(0);
            drive.at = &drive.cyclic.getConnectionControlDeviceToMaster();
            drive.mdt = &drive.cyclic.getConnectionControlMasterToDevice();
        }
        // The layout is calculated from the activated connections, and the buffers are registered
        // once it exists. Both must be done before phases 3 and 4.
        master.getConnectionManager()->activateConnectionsViaCoSeMa();
        hw.calculateTelegramLayout();
        hw.calculateSlaveTiming();
        hw.transferTimingToSlaves();
        master.getConnectionManager()->registerConnectionDataBuffersToTelegrams();
        hw.switchToPhase3();
        hw.switchToPhase4();

        const std::uint16_t operate = 0xE000;
        // One set of values serves all drives: each gets the same command, and after a cycle
        // feedback and status hold what the last drive in the list reported.
        std::int32_t command = 0;
        std::int32_t feedback = 0;
        std::uint16_t status = 0;
        bool supervise = false;
        const auto cycle = [&] {
            hw.receiveCyclicData();
            for (auto& drive : drives) {
                if (supervise) {
                    // Supervision stays off during the warm-up, where edge detection is restarted
                    // every cycle instead, so that start-up does not count as connection control
                    // errors.
                    drive->at->updateCycle(ConnectionControl::ToggleChecked);
                } else {
                    drive->at->restartValidEdgeDetection();
                }
                if (throughEstablisher) {
                    drive->establisher.readIdnValueFromConsumerConnection(&masterEnd, Sercos::IDN::DriveStatus,
                                                                          &status, 2);
                    // The interface takes 16-bit words but the length is in bytes, so 4 covers
                    // both halves of the 32-bit position.
                    drive->establisher.readIdnValueFromConsumerConnection(
                        &masterEnd, Sercos::IDN::ActPos, reinterpret_cast<std::uint16_t*>(&feedback), 4);
                    drive->establisher.writeIdnValueToProducerConnection(&masterEnd, Sercos::IDN::DriveControl,
                                                                         &operate, 2);
                    drive->establisher.writeIdnValueToProducerConnection(
                        &masterEnd, Sercos::IDN::SetPos, reinterpret_cast<const std::uint16_t*>(&command), 4);
                } else {
                    // memcpy is needed because an offset need not suit the type: a 4-byte position
                    // placed behind a 2-byte word would start at offset 2.
                    std::memcpy(&status, drive->atData + drive->status, 2);
                    std::memcpy(&feedback, drive->atData + drive->feedback, 4);
                    std::memcpy(drive->mdtData + drive->control, &operate, 2);
                    std::memcpy(drive->mdtData + drive->position, &command, 4);
                }
                // The connection control advances after the new data is written and before the
                // send, so both leave in the same cycle.
                drive->mdt->updateConnectionControl();
            }
            hw.sendCyclicData();
            hw.processEndOfCycle();
        };
        // Ten cycles at command 0 let the drives settle before the clock starts.
        for (int i = 0; i < 10; ++i) {
            cycle();
        }
        supervise = true;

        std::int64_t cycles = 0;
        const auto start = std::chrono::steady_clock::now();
        for (auto _ : state) {
            // A new command in every iteration makes the drives move and lets the final comparison
            // expose a feedback that stood still.
            ++command;
            cycle();
            ++cycles;
        }
        const auto elapsed = std::chrono::steady_clock::now() - start;
        // These two cycles lie outside the measured time and repeat the last command, giving the
        // feedback time to catch up: after 1000 timed cycles it must read 1000.
        cycle();
        cycle();
        if (status != 0xC008 || feedback != command) {
            state.SkipWithError("the drives did not follow");
        }
        // Unlike the comparison above, this looks at every drive; one error in a supervised cycle
        // is enough to mark the run as failed.
        for (auto& drive : drives) {
            if (drive->at->getNumberOfDetectedConnectionControlErrors() != 0) {
                state.SkipWithError("connection control errors");
                break;
            }
        }
        const double ns = static_cast<double>(std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed).count());
        // For example, 640000 ns over 100 cycles with 64 drives gives 6400 ns per cycle and 100 ns
        // per device.
        state.counters["ns_per_device"] = ns / static_cast<double>(cycles) / count;
        state.counters["ns_per_cycle"] = ns / static_cast<double>(cycles);
        state.counters["drives"] = count;
        state.SetItemsProcessed(cycles * count);
    }
}

void sercos_master_cycle(benchmark::State& state) { run(state, false); }
void sercos_master_cycle_establisher(benchmark::State& state) { run(state, true); }

// With 2 drives the fixed cost of a cycle is shared by two instead of 64, so the ns_per_device of
// the two runs cannot be compared directly.
BENCHMARK(sercos_master_cycle)->Arg(2)->Arg(64)->ArgName("drives");
BENCHMARK(sercos_master_cycle_establisher)->Arg(64)->ArgName("drives");

} // namespace
