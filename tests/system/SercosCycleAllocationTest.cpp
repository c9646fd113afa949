// The motion task's cycles at CP4 with 64 drives on the simulated ring, each under a
// coordinate axis in a positioning move, while the PLC keeps service channel requests in
// flight: no cycle touches the heap. The allocations are counted on the motion task itself,
// from the end of one cycle to the end of a later one, so everything it does in between
// (its wait included) is counted.

#include "DeviceAPI/AsyncBusCommunicationIf.hpp"
#include "DeviceAPI/BusAspectIf.hpp"
#include "DeviceAPI/TopologicalAddress.hpp"
#include "RTMotionProcess/RealTimeMotionEvents.hpp"
#include "Sercos/IDN.hpp"
#include "system/CycleAllocationProbe.hpp"
#include "system/SercosRingSystem.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "common/TestFileScope.hpp"

namespace ZV_TEST_FILE_NAMESPACE {

using namespace std::chrono_literals;
using SystemTest::Phase;
using SystemTest::PlcState;

constexpr int Drives = 64;

using SystemTest::CycleAllocationProbe;

class SercosCycleAllocation : public ::testing::Test {
protected:
    SercosCycleAllocation() { system.cycleEvents().end.registerForEvent(probe, CycleAllocationProbe::Priority); }

    // Declared first: the probe outlives the module whose motion task calls it.
    CycleAllocationProbe probe;
    // The service channel writes a read's answer here whenever the request finishes, which
    // can be after the test body: the buffer outlives the module too.
    std::vector<std::uint16_t> values = std::vector<std::uint16_t>(Drives);
    SystemTest::SercosRingSystem system{SystemTest::driveLines(Drives)};
};

TEST_F(SercosCycleAllocation, SixtyFourMovingDrivesAndRequestsInFlightAllocateNothingInTheCycle)
{
    ASSERT_TRUE(system.start());
    DeviceAPI::DeviceFacadeIf& devices = system.devices();
    std::vector<std::uint32_t> handles;
    std::vector<RefValueChain::AxisIf*> axes;
    for (int i = 0; i < Drives; ++i) {
        const std::uint32_t handle = devices.createBusDriveAndReturnHandle();
        devices.getBusAspectByHandle(handle)->setConfiguredTopologicalAddress(
            DeviceAPI::TopologicalAddress(static_cast<std::uint32_t>(i + 1)));
        handles.push_back(handle);
        axes.push_back(&system.createAxisOn(handle));
    }
    // About 9,000 cycles on an idle host.
    ASSERT_TRUE(system.reachWithinRingCycles(Phase::Cp4, 60000));
    ASSERT_EQ(devices.getNumberOfAllConnectedDrives(), static_cast<std::uint32_t>(Drives));

    // From here on the motion task runs beside the test: the axes and their jobs are reached
    // as a PLC task reaches them.
    system.asPlc([&] {
        for (RefValueChain::AxisIf* axis : axes) {
            axis->setPowerState(true);
        }
    });
    const auto allIn = [&](PlcState::Type state) {
        return system.asPlc([&] {
            return std::all_of(axes.begin(), axes.end(),
                               [state](auto* axis) { return axis->getCurrentStateEnum() == state; });
        });
    };
    const bool standstill = system.waitForRingCycles([&] { return allIn(PlcState::Standstill); }, 60000);
    for (int i = 0; !standstill && i < Drives; ++i) {
        bool class1 = false;
        {
            SercosSim::Ring::Lock held = system.ring().lock();
            class1 = system.ring().slave(static_cast<std::size_t>(i)).class1Pending();
        }
        const std::string axisText = system.asPlc([&] {
            RefValueChain::AxisIf& axis = *axes[static_cast<std::size_t>(i)];
            return "state " + std::to_string(static_cast<int>(axis.getCurrentStateEnum())) + ", power error " +
                   std::to_string(axis.getPowerError()) + ", axis error " + std::to_string(axis.getAxisErrorID()) +
                   " from " + std::to_string(axis.getAxisErrorSource());
        });
        ADD_FAILURE() << "axis " << i << ": " << axisText << ", drive's class 1 diagnosis " << class1 << ", phase "
                      << system.master().getActualPhase();
    }
    ASSERT_TRUE(standstill);
    std::vector<RefValueChain::MotionJobIf*> jobs;
    for (RefValueChain::AxisIf* axis : axes) {
        system.asPlc([axis] { axis->setHomed(0.0); });
        jobs.push_back(system.startAbsolute(*axis, 1.0e6, 100.0));
    }
    ASSERT_TRUE(system.waitInRingTime([&] { return allIn(PlcState::DiscreteMotion); }, 10s));

    // Counted over 300 cycles while the PLC reads a parameter of each drive in turn.
    probe.request(300);
    std::size_t requests = 0;
    const bool counted = system.waitInRingTime(
        [&] {
            const auto index = requests % Drives;
            auto aspect = devices.getAsyncBusCommunicationAspectByHandle(handles[index]);
            const auto queued = aspect->readAsyncDataNonBlocking(Sercos::IDN::VendorCode.getIdnNumber(),
                                                                 DeviceAPI::BusParameterElement::OperationData,
                                                                 &values[index], 2);
            if (queued.second != 0) {
                ++requests;
            }
            return probe.done();
        },
        60s);
    ASSERT_TRUE(counted) << "the motion task did not run 300 cycles in a minute of the ring's time";
    EXPECT_EQ(probe.allocations(), 0u);
    EXPECT_GT(requests, 10u) << "requests were in flight";

    for (RefValueChain::MotionJobIf* job : jobs) {
        EXPECT_EQ(system.stateOf(*job), RefValueChain::JobState::executing);
    }
    SercosSim::Ring::Lock held = system.ring().lock();
    for (int i = 0; i < Drives; ++i) {
        EXPECT_GT(system.ring().slave(static_cast<std::size_t>(i)).parameters().find(Sercos::IDN::ActPos)->asInteger(), 0)
            << "drive " << i << " moved";
    }
}

} // namespace ZV_TEST_FILE_NAMESPACE
