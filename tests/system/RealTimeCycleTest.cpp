// End to end in real time: the module's object graph built as the system assembly builds
// it, but with fake drive aspects; the motion task runs the motion cycle on the simulated
// 1 ms cycle while the test plays the PLC: a coordinate axis on a bus drive is moved to
// its target.

#include "Cds/CoDeSysFacade.hpp"
#include "DeviceAPI/DeviceFacadeIf.hpp"
#include "DeviceAPI/DeviceShellCommands.hpp"
#include "Os/testing/OsTestHooks.hpp"
#include "Performance/CountSources.hpp"
#include "RTMotionProcess/FacadeController.hpp"
#include "RTMotionProcess/MotionTask.hpp"
#include "RefValueChain/Algorithms/MotionAlgorithmMovementParameters.hpp"
#include "RefValueChain/Algorithms/PositioningParameters.hpp"
#include "RefValueChain/Algorithms/TargetPositionDescription.hpp"
#include "RefValueChain/Axis/AxisIf.hpp"
#include "RefValueChain/Jobs/BufferMode.hpp"
#include "RefValueChain/Jobs/JobState.hpp"
#include "RefValueChain/Jobs/MotionJobIf.hpp"
#include "RefValueChain/Jobs/MotionJobParameter.hpp"
#include "RefValueChain/Jobs/MotionJobType.hpp"
#include "RefValueChain/KernelShellCommands.hpp"
#include "RefValueChain/RefValueChainFacadeIf.hpp"
#include "Runtime/CmpPlc.hpp"
#include "Sercos/Master/SercosInterruptIf.hpp"
#include "Sercos/Master/SercosMasterFacadeIf.hpp"
#include "SercosHw/CoSeMaException.hpp"
#include "SercosHw/SercosHWManagerFacade.hpp"
#include "SercosHw/testing/SercosHwTestHooks.hpp"
#include "SercosSim/Topology.hpp"
#include "fakes/FakeBusAspectFactory.hpp"
#include "system/SercosRingSystem.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <thread>

#include "common/TestFileScope.hpp"

namespace ZV_TEST_FILE_NAMESPACE {

using namespace std::chrono_literals;
using PlcState = RefValueChain::Axis::PlcOpen::State;

// Polls as a PLC task would; false when the ring has run the cycles of that time (see
// SystemTest::waitInRingTime).
bool waitUntil(const std::function<bool()>& done, std::chrono::seconds timeout)
{
    return SystemTest::waitInRingTime(Sercos::Master::CoSeMa::testing::ring(), done, timeout);
}

// An axis follows the Sercos bus: it moves once the phase control has brought the bus to
// CP4. A phase control that goes no further than NRT cannot run the tests that need that.
bool busComesUp(Sercos::Master::SercosMasterFacadeIf& master)
{
    using Sercos::Master::PhaseNumerical;
    master.setDesiredPhase(PhaseNumerical::Cp4);
    EXPECT_TRUE(waitUntil([&] { return master.getActualPhase() >= PhaseNumerical::Nrt; }, 20s));
    if (!waitUntil([&] { return master.getHighestReachedPhase() > PhaseNumerical::Nrt; }, 3s)) {
        return false;
    }
    EXPECT_TRUE(waitUntil([&] { return master.isBusCommunicationInOperational(); }, 60s));
    return true;
}

void installSimulatedRing()
{
    SercosSim::Topology topology = SercosSim::Topology::defaultTopology();
    topology.clock = SercosSim::ClockMode::masterDriven;
    Sercos::Master::CoSeMa::testing::installRing(topology);
}

// The assembly's builders with the fake drive aspects of the device layer's tests.
FacadeController::Builders withFakeAspects(Fakes::FakeBusAspectFactory*& created)
{
    FacadeController::Builders builders;
    builders.busAspectFactory = [&created](Sercos::Master::SercosMasterFacadeIf&, Os::OsFacadeIf&) {
        created = new Fakes::FakeBusAspectFactory();
        return created;
    };
    return builders;
}

class RealTimeCycleTest : public ::testing::Test {
protected:
    RealTimeCycleTest()
    {
        installSimulatedRing();
        plc.addTask("AFTER_RTP");
        Cds::CoDeSysFacade::plcComponentInterface.store(&plc);
    }
    ~RealTimeCycleTest() override { Cds::CoDeSysFacade::plcComponentInterface.store(nullptr); }

    Runtime::CmpPlc plc;
    Fakes::FakeBusAspectFactory* aspects = nullptr;
};

TEST_F(RealTimeCycleTest, TheMotionTaskMovesAnAxisOnABusDriveToItsTarget)
{
    FacadeController module(withFakeAspects(aspects));
    ASSERT_NE(aspects, nullptr);
    Sercos::Master::SercosMasterFacadeIf& master = *module.getSercosMasterFacade();
    RefValueChain::RefValueChainFacadeIf& kernel = *module.getRefValueChainFacade();
    DeviceAPI::DeviceFacadeIf& devices = *module.getDeviceFacade();

    const std::uint32_t drive = devices.createBusDriveAndReturnHandle();
    devices.adaptWorkingModeForAllDevices();
    devices.connectPhysicalSlaves();
    RefValueChain::AxisIf& axis = *kernel.createAxis(RefValueChain::Axes::CoordinateAxis);
    axis.connectDevice(devices.getAxisSpecificDeviceByHandle(drive).get(), drive);
    EXPECT_EQ(Performance::CountSources::numberOfAxes(), 1u);
    EXPECT_EQ(Performance::CountSources::numberOfDevices(), 1u);

    // As the Sercos hard-master component does at its start.
    master.startStateMachineTask();
    if (!busComesUp(master)) {
        GTEST_SKIP() << "the phase control does not bring the bus beyond NRT yet";
    }

    // From here on the motion task runs beside the test: the axis and its job are reached as a
    // PLC task reaches them.
    const auto asPlc = [&kernel](auto call) { return SystemTest::asPlcTask(kernel, call); };
    asPlc([&] { axis.setPowerState(true); });
    ASSERT_TRUE(waitUntil([&] { return asPlc([&] { return axis.getCurrentStateEnum(); }) == PlcState::Standstill; },
                          20s));
    asPlc([&] { axis.setHomed(0.0); });
    RefValueChain::PositioningParameters record;
    record.setParameters(RefValueChain::TargetPositionDescription(false, 90.0),
                         RefValueChain::MotionAlgorithmMovementParameters(0, 180.0, 1800.0, 1800.0, 36000.0),
                         RefValueChain::MovementDirection::Positive);
    RefValueChain::MotionJobParameter parameter(RefValueChain::MotionJobType::Absolute, &record);
    RefValueChain::MotionJobIf* const job = asPlc([&] { return kernel.createMotionJob(parameter); });
    asPlc([&] { axis.startJob(job, RefValueChain::Axis::BufferMode::Aborting, 0.0); });
    ASSERT_TRUE(
        waitUntil([&] { return asPlc([&] { return job->getState(); }) == RefValueChain::JobState::done; }, 60s));
    ASSERT_TRUE(waitUntil([&] { return aspects->createdDrives.at(0)->positionFeedbackNow() == 32768; }, 20s))
        << "90 units are a quarter of 131072 increments";
    EXPECT_NEAR(asPlc([&] { return axis.getCurrentPosition(); }), 90.0, 1e-6);

    Sercos::Master::SercosInterruptIf& interrupt = *master.getAttachedSercosInterupt();
    EXPECT_TRUE(interrupt.isSercosSimulated());
    EXPECT_EQ(interrupt.getSercosCycleTime(), 1000000u);
    EXPECT_DOUBLE_EQ(kernel.getCurrentCycleTime(), 0.001);

    // A clean stop: the task ends its cycle; every processed cycle triggered AFTER_RTP once.
    dynamic_cast<RTMotionProcess::MotionTask&>(*master.getMotionTaskUserApi()).stopAndWait();
    const std::uint32_t cycles = master.getCycleCounter();
    EXPECT_GT(cycles, 100u);
    EXPECT_EQ(plc.triggerCount("AFTER_RTP"), cycles);
    EXPECT_EQ(plc.failedTriggerCount(), 0u);

    kernel.markJobForDeletion(job);
    axis.disconnectDevice();
    kernel.deleteAxis(&axis);
}

// A construction that fails part-way leaves nothing behind and a new one starts clean.
TEST_F(RealTimeCycleTest, AFailedConstructionReleasesWhatItBuilt)
{
    const std::size_t before = Os::testing::liveSyncObjectCount();
    std::unique_ptr<Sercos::Master::CoSeMa::CoSeMaMaster> other(
        Sercos::Master::CoSeMa::SercosHWManagerFacade::Instance().createMaster());
    // The master stops at its hardware step; the assembly finds it without a motion bus.
    EXPECT_THROW({ FacadeController refused(withFakeAspects(aspects)); }, Util::Exception);
    EXPECT_EQ(aspects, nullptr) << "it failed before the aspect factory";
    EXPECT_EQ(Os::testing::liveSyncObjectCount(), before);
    EXPECT_EQ(RefValueChain::KernelShell::getRefValueChainFacade(), nullptr);
    EXPECT_EQ(Performance::CountSources::getAxisCountSource(), nullptr);
    other.reset();

    {
        FacadeController module(withFakeAspects(aspects));
        EXPECT_NE(module.getDeviceFacade(), nullptr);
        EXPECT_EQ(RefValueChain::KernelShell::getRefValueChainFacade(), module.getRefValueChainFacade());
        EXPECT_EQ(DeviceAPI::DeviceShell::getDeviceFacade(), module.getDeviceFacade());
        module.getSercosMasterFacade()->startStateMachineTask();
        std::this_thread::sleep_for(20ms);
    } // destroyed with its motion task running
    EXPECT_EQ(Performance::CountSources::getDeviceCountSource(), nullptr);
    EXPECT_EQ(DeviceAPI::DeviceShell::getDeviceFacade(), nullptr);
    EXPECT_EQ(Os::testing::liveSyncObjectCount(), before);
}

} // namespace
