// The master as the module builds it: the state machine's task makes the first phase step
// and runs the motion task; the service channel's placeholders answer as a bus that is not
// up.

#include "Cds/CoDeSysFacade.hpp"
#include "Os/testing/OsTestHooks.hpp"
#include "RTMotionProcess/RealTimeMotionEventManager.hpp"
#include "Sercos/IDN.hpp"
#include "Sercos/Master/PhysicalDeviceInfoSnapshotIf.hpp"
#include "Sercos/Master/SercosInterruptIf.hpp"
#include "Sercos/Master/SercosMasterFacade.hpp"
#include "Sercos/Master/SercosPhysicalSlaveCompleteIf.hpp"
#include "Sercos/Master/ServiceChannelFacadeIf.hpp"
#include "Sercos/SercosEventManager.hpp"
#include "SercosHw/testing/SercosHwTestHooks.hpp"
#include "SercosSim/Topology.hpp"
#include "common/TestWaits.hpp"
#include "fakes/FakeRefValueChainFacade.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <sstream>
#include <thread>

#include "common/TestFileScope.hpp"

namespace ZV_TEST_FILE_NAMESPACE {

using namespace std::chrono_literals;
using Sercos::Master::PhaseNumerical;

class DefaultPhaseControl : public ::testing::Test {
protected:
    DefaultPhaseControl()
    {
        SercosSim::Topology topology = SercosSim::Topology::defaultTopology();
        topology.clock = SercosSim::ClockMode::masterDriven;
        Sercos::Master::CoSeMa::testing::installRing(topology);
    }

    ::testing::NiceMock<Fakes::FakeRefValueChainFacade> kernel;
    Sercos::SercosEventManager sercosEvents;
    RTMotionProcess::RealTimeMotionEventManager realTimeEvents;
    Cds::CoDeSysFacade plcTrigger;
};

TEST_F(DefaultPhaseControl, TheFirstPhaseStepRunsTheMotionTask)
{
    const std::size_t before = Os::testing::liveSyncObjectCount();
    {
        Sercos::Master::SercosMasterFacade master(kernel, sercosEvents, realTimeEvents, plcTrigger);
        EXPECT_EQ(master.getActualPhase(), PhaseNumerical::Init);
        EXPECT_FALSE(master.isBusOffline());
        EXPECT_EQ(master.getPhysicalDeviceInfoSnapshotInPhase2()->getPhysicalSlaveCount(), 0u);
        master.createStateMachineTask();
        master.startStateMachineTask();
        master.setDesiredPhase(PhaseNumerical::Nrt);
        // The motion task runs its cycles when the host lets it.
        (void)TestCommon::waitUntil([&] { return master.getCycleCounter() >= 20; });
        EXPECT_GE(master.getCycleCounter(), 20u);
        EXPECT_EQ(master.getActualPhase(), PhaseNumerical::Nrt);
        EXPECT_TRUE(master.isBusOffline());
        EXPECT_FALSE(master.getMotionBus()->isInOperationState());
        // The simulated time base is asked for on the way into CP3, not before.
        EXPECT_FALSE(master.getAttachedSercosInterupt()->isSercosSimulated());
        EXPECT_EQ(master.getAttachedSercosInterupt()->getSercosCycleTime(), 1000000u);

        // A slave made through the master's own factory: its placeholder channel drops requests.
        master.getPhysicalSlaveContainer()->setNumberOfPhysicalSlaves(1);
        master.getPhysicalSlaveContainer()->createAndAddPhysicalSlave(
            0, *master.getSercosMasterFactory(), *master.getCoSeMaFacade(), Os::OsFacade::getOsInterface(),
            sercosEvents);
        std::uint16_t word = 0;
        EXPECT_EQ(master.readIdnData(Sercos::TopologicalAddress(1), Sercos::IDN::DriveStatus,
                                     DeviceAPI::BusParameterElement::OperationData, &word, 2),
                  -306);

        std::ostringstream text;
        master.show(text);
        EXPECT_EQ(text.str().rfind("MotionTask::Show\n", 0), 0u) << text.str();
        EXPECT_NE(text.str().find("SercosMasterStateMachine"), std::string::npos);
    } // destroyed with both tasks running
    EXPECT_EQ(Os::testing::liveSyncObjectCount(), before);
}

} // namespace
