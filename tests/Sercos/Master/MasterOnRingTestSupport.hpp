#pragma once

// The master core on the simulated ring with a manual clock: a fixture that plays the
// phase steps the phase control makes, device bus aspects bound to the ring's slaves with
// their establishers and master cyclic communication, and the master's side of a cycle.

#include "Cds/CoDeSysFacade.hpp"
#include "DeviceAPI/BusAspectIf.hpp"
#include "Os/OsFacadeIf.hpp"
#include "RTMotionProcess/RealTimeMotionEventManager.hpp"
#include "Sercos/IDN.hpp"
#include "Sercos/Master/ConnectionControl.hpp"
#include "Sercos/Master/ConnectionEstablisher.hpp"
#include "Sercos/Master/ConnectionManager.hpp"
#include "Sercos/Master/MasterCyclicCommunication.hpp"
#include "Sercos/Master/SercosMasterFacade.hpp"
#include "Sercos/Master/SercosPhysicalSlaveCompleteIf.hpp"
#include "Sercos/Master/SercosPhysicalSlaveContainerIf.hpp"
#include "Sercos/Master/ServiceChannelFacadeIf.hpp"
#include "Sercos/SercosEventManager.hpp"
#include "SercosHw/CoSeMaFacadeIf.hpp"
#include "SercosHw/testing/SercosHwTestHooks.hpp"
#include "SercosSim/Topology.hpp"
#include "fakes/FakeDeviceBusAspect.hpp"
#include "fakes/FakePhaseControlCreator.hpp"
#include "fakes/FakeRefValueChainFacade.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace MasterOnRing {

using Sercos::Master::PhaseNumerical;

// A device bound to one slave of the ring: its service channel requests go to that slave.
class RingDevice : public Fakes::FakeDeviceBusAspect {
public:
    RingDevice(Sercos::Master::SercosMasterFacadeIf& master, std::uint32_t topologicalAddress)
        : establisher(*this), cyclic(master)
    {
        slaveTopologicalAddress = topologicalAddress;
        currentWorkingMode = DeviceAPI::WorkingMode::Activated;
        physicalSlaveConnectionState = DeviceAPI::BusAspectIf::PhysicalSlaveConnected;
        cyclic.setConnectionEstablisher(&establisher);
    }

    Result readAsyncDataBlocking(unsigned int idn, Element element, unsigned short* data,
                                 unsigned int length) const override
    {
        if (lengthAnswer) {
            std::memcpy(data, &*lengthAnswer, std::min<std::size_t>(length, 2));
            return static_cast<Result>(0);
        }
        if (channel == nullptr) {
            return static_cast<Result>(-8000);
        }
        return channel->readDataSync(Sercos::IDN(idn), element, data, length);
    }

    Sercos::Master::ServiceChannelFacadeIf* channel = nullptr;
    // What the slave's S-0-1050.x.5 reads, when the test decides.
    std::optional<std::uint16_t> lengthAnswer;
    Sercos::Master::ConnectionEstablisher establisher;
    Sercos::Master::MasterCyclicCommunication cyclic;
};

class MasterOnRingFixture : public ::testing::Test {
protected:
    ~MasterOnRingFixture() override
    {
        // The master takes its connections (and so the devices' ends) down first.
        master.reset();
        devices.clear();
    }

    SercosSim::Ring& install(const std::string& topology)
    {
        std::istringstream text(topology);
        return Sercos::Master::CoSeMa::testing::installRing(SercosSim::Topology::parse(text));
    }

    void buildMaster()
    {
        master = std::make_unique<Sercos::Master::SercosMasterFacade>(kernel, events, realTimeEvents, plc, creator);
        ASSERT_NE(creator.stateMachine, nullptr);
    }

    Sercos::Master::CoSeMa::CoSeMaFacadeIf& hw() { return *master->getCoSeMaFacade(); }
    Sercos::Master::SercosPhysicalSlaveContainerIf& container() { return *master->getPhysicalSlaveContainer(); }
    Sercos::Master::ConnectionManager& manager()
    {
        return dynamic_cast<Sercos::Master::ConnectionManager&>(*master->getConnectionManager());
    }
    Sercos::Master::ConnectionEstablisher& masterEnd() { return *master->getMasterConnectionEstablisher(); }
    SercosSim::Ring& ring() { return Sercos::Master::CoSeMa::testing::ring(); }
    void setPhase(PhaseNumerical::Type phase) { creator.stateMachine->actual = phase; }

    // NRT to CP2, then the slave list as the phase control rebuilds it, and the type plates read.
    void upToPhase2()
    {
        hw().initializeHardware();
        hw().prepareCp0Switch();
        hw().switchToPhase0(0);
        hw().switchToPhase1(0);
        hw().completePhase1Switch();
        hw().switchToPhase2();
        hw().setMaxAllowedMstLossesInCp3And4ForDetectedSlaves();
        setPhase(PhaseNumerical::Cp2);
        container().removeAndDestroyAllPhysicalSlaves();
        const std::uint32_t count = hw().getDetectedSlaveCount();
        container().setNumberOfPhysicalSlaves(count);
        for (std::uint32_t index = 0; index < count; ++index) {
            container().createAndAddPhysicalSlave(index, *master->getSercosMasterFactory(), hw(),
                                                  Os::OsFacade::getOsInterface(), events);
        }
        readTypePlates();
    }

    void readTypePlates()
    {
        Sercos::Event_SercosBeforConnect beforeConnect;
        events.beforConnect.dispatch(beforeConnect);
    }

    std::uint16_t sercosAddressOf(std::uint32_t topologicalAddress)
    {
        return master->getPhysicalSlave(Sercos::TopologicalAddress(topologicalAddress))
            ->getTypePlate()
            ->getBusSpecificDeviceAddress()
            .getAsUint16();
    }

    // A device bound to the slave at that topological address.
    RingDevice& addDevice(std::uint32_t topologicalAddress)
    {
        devices.push_back(std::make_unique<RingDevice>(*master, topologicalAddress));
        RingDevice& device = *devices.back();
        bind(device);
        return device;
    }

    // Binds the device to the slave at its topological address, as the phase-up does.
    void bind(RingDevice& device)
    {
        Sercos::Master::SercosPhysicalSlaveCompleteIf* slave =
            master->getPhysicalSlave(Sercos::TopologicalAddress(device.slaveTopologicalAddress));
        device.establisher.setConnectedPhysicalSlave(slave);
        device.channel = &slave->getServiceChannelFacade();
    }

    // From CP2 or up down to NRT as the phase control goes: the connections leave the
    // hardware and every device lets go of its slave.
    void downToNrt()
    {
        manager().reactToSercosPhaseFallsBelowPhase2();
        for (auto& device : devices) {
            device->establisher.reactToSercosDisconnectSlave();
            device->channel = nullptr;
        }
        hw().switchToNrt();
        setPhase(PhaseNumerical::Nrt);
    }

    struct DrivePositions {
        std::uint16_t control = 0;
        std::uint16_t position = 0;
        std::uint16_t status = 0;
        std::uint16_t feedback = 0;
    };
    // The drive aspect's default mapping: control word and position command to the drive,
    // status word and position feedback back.
    DrivePositions mapDrive(RingDevice& device)
    {
        using Direction = DeviceAPI::MasterCommunicationType;
        DrivePositions positions;
        positions.control = device.cyclic.mapIdn(Direction::MasterToDevice, Sercos::IDN::DriveControl, 2);
        positions.position = device.cyclic.mapIdn(Direction::MasterToDevice, Sercos::IDN::SetPos, 4);
        positions.status = device.cyclic.mapIdn(Direction::DeviceToMaster, Sercos::IDN::DriveStatus, 2);
        positions.feedback = device.cyclic.mapIdn(Direction::DeviceToMaster, Sercos::IDN::ActPos, 4);
        return positions;
    }

    // CP2: activation, the hardware's timing, buffer registration and the length check.
    void activate()
    {
        manager().activateConnectionsViaCoSeMa();
        hw().calculateTelegramLayout();
        hw().calculateSlaveTiming();
        hw().transferTimingToSlaves();
        manager().registerConnectionDataBuffersToTelegrams();
        manager().checkThatTheConfiguredLengthOfTheCrossCommunictionConnectionsAreCorrect();
    }

    void upToPhase4()
    {
        hw().switchToPhase3();
        setPhase(PhaseNumerical::Cp3);
        container().assignSercosAddresses();
        hw().switchToPhase4();
        setPhase(PhaseNumerical::Cp4);
    }

    // The master's side of one cycle: receive, check every device's AT C-CON, advance its
    // MDT C-CON, send, and the ring's cycle.
    void cycle()
    {
        hw().receiveCyclicData();
        for (auto& device : devices) {
            if (device->cyclic.isConnectionCreated(DeviceAPI::MasterCommunicationType::DeviceToMaster)) {
                Sercos::Master::ConnectionControl& at = device->cyclic.getConnectionControlDeviceToMaster();
                // As a device's aspect: supervised in CP4, waiting for the producer before.
                if (supervise) {
                    at.updateCycle(Sercos::Master::ConnectionControl::ToggleChecked);
                } else {
                    at.restartValidEdgeDetection();
                }
            }
            if (device->cyclic.isConnectionCreated(DeviceAPI::MasterCommunicationType::MasterToDevice)) {
                device->cyclic.getConnectionControlMasterToDevice().updateConnectionControl();
            }
        }
        hw().sendCyclicData();
        ring().step(1);
        hw().processEndOfCycle();
    }

    ::testing::NiceMock<Fakes::FakeRefValueChainFacade> kernel;
    Sercos::SercosEventManager events;
    RTMotionProcess::RealTimeMotionEventManager realTimeEvents;
    Cds::CoDeSysFacade plc;
    Fakes::FakePhaseControlCreator creator;
    bool supervise = true;
    std::vector<std::unique_ptr<RingDevice>> devices;
    std::unique_ptr<Sercos::Master::SercosMasterFacade> master;
};

} // namespace MasterOnRing
