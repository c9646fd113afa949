#include "Cds/CdsLogger.hpp"
#include "DeviceAPI/BusParameterList.hpp"
#include "DeviceAPI/DeviceFactory.hpp"
#include "DeviceAPI/Drives/DriveSercosAspect.hpp"
#include "DeviceAPI/SercosAspectFactory.hpp"
#include "Os/testing/OsTestHooks.hpp"
#include "Sercos/Master/ConnectionsException.hpp"
#include "Util/IdDistributor.hpp"
#include "fakes/FakeCdsEventManager.hpp"
#include "Runtime/CmpLog.hpp"
#include "Runtime/CmpLogTestHooks.hpp"
#include "Os/OsFacadeIf.hpp"
#include "Sercos/IDN.hpp"
#include "Sercos/Master/ConnectionControl.hpp"
#include "Sercos/Master/ConnectionEstablisher.hpp"
#include "Sercos/Master/MasterCyclicCommunication.hpp"
#include "Sercos/Master/MasterOnRingTestSupport.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "common/RuntimeLogDrain.hpp"
#include "common/TestFileScope.hpp"

namespace ZV_TEST_FILE_NAMESPACE {

using DeviceAPI::Drives::DriveSercosAspect;
using Direction = DeviceAPI::MasterCommunicationType;
using Phase = Sercos::Master::PhaseNumerical;

constexpr unsigned int VelocityIdn = 36; // the drive model's velocity command

// Drive aspects bound to the ring's drives by topological address, with the master's side
// of the cycle as the motion task runs it for a bus drive.
class DriveAspectOnRing : public MasterOnRing::MasterOnRingFixture {
protected:
    struct Drive {
        std::unique_ptr<DriveSercosAspect> aspect;
        Sercos::Master::MasterCyclicCommunication* cyclic; // owned by the aspect
    };

    // csvOnLast: the last drive also gets a velocity command, and then its feedback
    // direction is cleared (and so mapped anew) before the connections are activated.
    void bringUp(std::uint32_t drives, bool csvOnLast)
    {
        std::string topology = "ring cycle=1ms clock=manual\n";
        for (std::uint32_t address = 1; address <= drives; ++address) {
            topology += "drive address=" + std::to_string(address) + "\n";
        }
        install(topology);
        buildMaster();
        upToPhase2();
        for (std::uint32_t address = 1; address <= drives; ++address) {
            auto* cyclic = new Sercos::Master::MasterCyclicCommunication(*master);
            auto aspect = std::make_unique<DriveSercosAspect>(*master, cyclic, Os::OsFacade::getOsInterface(), nullptr);
            aspect->setConnectionEstablisher(new Sercos::Master::ConnectionEstablisher(*aspect));
            aspect->setCurrentWorkingMode(DeviceAPI::WorkingMode::Activated);
            aspect->setConfiguredTopologicalAddress(DeviceAPI::TopologicalAddress(address));
            ASSERT_TRUE(aspect->connectWithPhysicalSlave());
            aspect->mapDefaultBusParameters();
            if (csvOnLast && address == drives) {
                aspect->mapCyclicDataForCSV(VelocityIdn);
                aspect->clearMasterCyclicConfiguration(Direction::DeviceToMaster);
            }
            drives_.push_back({std::move(aspect), cyclic});
        }
        activate();
        upToPhase4();
        supervise = false;
        for (int i = 0; i < 3; ++i) {
            driveCycle();
        }
        supervise = true;
        for (Drive& drive : drives_) {
            drive.aspect->updateConnectionStatus();
        }
    }

    // Receive, supervise the drives' telegrams, the bus drives' locked control step, send.
    void driveCycle(const std::function<void(std::size_t, DriveSercosAspect&)>& control = {})
    {
        hw().receiveCyclicData();
        for (std::size_t i = 0; i < drives_.size(); ++i) {
            Drive& drive = drives_[i];
            Sercos::Master::ConnectionControl& at = drive.cyclic->getConnectionControlDeviceToMaster();
            if (supervise) {
                at.updateCycle(Sercos::Master::ConnectionControl::ToggleChecked);
            } else {
                at.restartValidEdgeDetection();
            }
            drive.aspect->lockCyclicDataPointer();
            if (control) {
                control(i, *drive.aspect);
            }
            drive.aspect->updateConnectionControlOfProducingConnection();
            drive.aspect->unlockCyclicDataPointer();
        }
        hw().sendCyclicData();
        ring().step(1);
        hw().processEndOfCycle();
    }

    bool allFollow()
    {
        for (Drive& drive : drives_) {
            if (!drive.aspect->isReadyToOperateAndFollowsCommandValues()) {
                return false;
            }
        }
        return true;
    }

    void enableAll()
    {
        for (int waited = 0; waited < 30 && !allFollow(); ++waited) {
            driveCycle([](std::size_t, DriveSercosAspect& aspect) { aspect.setPositioning(); });
        }
    }

    // Devices go while the bus is below CP2 (their connections may change then), and
    // before the master.
    void TearDown() override
    {
        manager().reactToSercosPhaseFallsBelowPhase2();
        drives_.clear();
        // What the cycles logged is dropped: the log is the process's.
        (void)TestCommon::drainRuntimeLog();
    }

    std::vector<Drive> drives_;
};

// A drive created while the connections are active (CP4) cannot map its defaults: the
// factory passes the master's refusal on and leaves nothing of the drive behind.
TEST_F(DriveAspectOnRing, ADriveCreatedAtCp4IsRefusedAndLeavesNothingBehind)
{
    bringUp(1, false);
    Os::OsFacadeIf& os = Os::OsFacade::getOsInterface();
    DeviceAPI::BusParameterList list{os};
    DeviceAPI::SercosAspectFactory aspects{*master, os};
    Fakes::FakeCdsEventManager events;
    Util::IdDistributor ids{os, 1, 10};
    DeviceAPI::DeviceFactory factory{os, events, ids, aspects};
    const std::size_t syncObjects = Os::testing::liveSyncObjectCount();
    const std::uint32_t connections = manager().getConnectionsCount();

    EXPECT_THROW(factory.createBusDrive(), Sercos::Master::ConnectionManagerException_ModificationIsNotAllowed);
    EXPECT_THROW(factory.createStaticBusDrive(), Sercos::Master::ConnectionManagerException_ModificationIsNotAllowed);
    EXPECT_EQ(Os::testing::liveSyncObjectCount(), syncObjects) << "the drives' locks are gone with them";
    EXPECT_EQ(manager().getConnectionsCount(), connections);
}

TEST_F(DriveAspectOnRing, SetPointsReachTheDrivesAndTheirFeedbackComesBack)
{
    bringUp(3, false);
    // Not yet ready: the drives refuse set-points without touching the telegram.
    EXPECT_EQ(drives_[0].aspect->readPositionCommandValue(), 0);
    enableAll();
    ASSERT_TRUE(allFollow());
    for (Drive& drive : drives_) {
        EXPECT_TRUE(drive.aspect->isEnabled());
        EXPECT_EQ(drive.aspect->getOperationModeFromStatusWord(), RefValueChain::OperationModeStatus::Position);
    }

    std::deque<std::int32_t> sent;
    std::uint32_t mismatches = 0;
    for (std::int32_t n = 0; n < 200; ++n) {
        const std::int32_t command = -5000 + n * 97;
        driveCycle([&](std::size_t i, DriveSercosAspect& aspect) {
            aspect.writePositionInIncrements(command + static_cast<std::int32_t>(i));
        });
        sent.push_back(command);
        if (sent.size() > 2) {
            sent.pop_front();
        }
        if (sent.size() == 2) {
            for (std::size_t i = 0; i < drives_.size(); ++i) {
                // What the drive took last cycle came back in this cycle's telegram.
                if (drives_[i].aspect->readPositionFeedbackValue() != sent.front() + static_cast<std::int32_t>(i)) {
                    ++mismatches;
                }
            }
        }
    }
    EXPECT_EQ(mismatches, 0u);
    for (Drive& drive : drives_) {
        EXPECT_FALSE(drive.aspect->getError());
    }
}

TEST_F(DriveAspectOnRing, AVelocityCommandSurvivesClearingTheFeedbackAndMovesTheDriveInCsv)
{
    bringUp(2, true);
    enableAll();
    ASSERT_TRUE(allFollow());
    DriveSercosAspect& csv = *drives_[1].aspect;
    EXPECT_EQ(csv.getMappedDatasForCyclicSynchronousDriveModes(), 0x01);
    EXPECT_THROW(drives_[0].aspect->setCSVMode(), DeviceAPI::DeviceApiException);

    const std::int32_t start = csv.readPositionFeedbackValue();
    for (int n = 0; n < 50; ++n) {
        driveCycle([](std::size_t i, DriveSercosAspect& aspect) {
            if (i == 1) {
                aspect.setCSVMode();
                aspect.writeVelocityInDriveIncrements(3000);
            }
        });
    }
    EXPECT_EQ(csv.getOperationModeFromStatusWord(), RefValueChain::OperationModeStatus::Velocity);
    EXPECT_GT(csv.readPositionFeedbackValue(), start) << "the drive turns";

    // Back to CSP where it stands: command := feedback, no velocity.
    for (int n = 0; n < 5; ++n) {
        driveCycle([](std::size_t i, DriveSercosAspect& aspect) {
            if (i == 1) {
                aspect.mirrorFeedbackValuesAndSetModeToCSP(0);
            }
        });
    }
    EXPECT_EQ(csv.getOperationModeFromStatusWord(), RefValueChain::OperationModeStatus::Position);
    const std::int32_t stopped = csv.readPositionFeedbackValue();
    driveCycle();
    driveCycle();
    EXPECT_EQ(csv.readPositionFeedbackValue(), stopped);
    EXPECT_EQ(csv.readPositionCommandValue(), stopped);
}

} // namespace ZV_TEST_FILE_NAMESPACE
