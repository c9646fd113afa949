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
#include "common/AllocationCounter.hpp"
#include "system/SercosRingSystem.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <vector>

#include "common/TestFileScope.hpp"

namespace ZV_TEST_FILE_NAMESPACE {

using namespace std::chrono_literals;
using SystemTest::Phase;
using SystemTest::PlcState;
using SystemTest::waitFor;

constexpr int Drives = 64;

// Listens to the end of every motion cycle, on the motion task: asked for n cycles, it arms
// an allocation counter at the next end and reads it n ends later.
class CycleAllocationProbe
    : public Util::EventDispatcher<RTMotionProcess::Event_RealTimeMotionCycleEnd>::Listener {
public:
    void onEvent(RTMotionProcess::Event_RealTimeMotionCycleEnd& /*event*/,
                 Util::EventDispatcher<RTMotionProcess::Event_RealTimeMotionCycleEnd>& /*dispatcher*/) override
    {
        if (!counter_) {
            const int cycles = requested_.exchange(0);
            if (cycles > 0) {
                remaining_ = cycles;
                counter_.emplace();
            }
            return;
        }
        if (--remaining_ == 0) {
            allocations_.store(counter_->count());
            counter_.reset();
            done_.store(true);
        }
    }

    void request(int cycles) { requested_.store(cycles); }
    bool done() const { return done_.load(); }
    std::size_t allocations() const { return allocations_.load(); }

private:
    std::atomic<int> requested_{0};
    std::atomic<bool> done_{false};
    std::atomic<std::size_t> allocations_{0};
    // Motion task only.
    int remaining_ = 0;
    std::optional<TestSupport::AllocationCounter> counter_;
};

class SercosCycleAllocation : public ::testing::Test {
protected:
    static constexpr unsigned short ProbePriority = 60000;

    SercosCycleAllocation() { system.cycleEvents().end.registerForEvent(probe, ProbePriority); }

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
    ASSERT_TRUE(system.reach(Phase::Cp4));
    ASSERT_EQ(devices.getNumberOfAllConnectedDrives(), static_cast<std::uint32_t>(Drives));

    for (RefValueChain::AxisIf* axis : axes) {
        axis->setPowerState(true);
    }
    ASSERT_TRUE(waitFor(
        [&] {
            return std::all_of(axes.begin(), axes.end(),
                               [](auto* axis) { return axis->getCurrentStateEnum() == PlcState::Standstill; });
        },
        30s));
    std::vector<RefValueChain::MotionJobIf*> jobs;
    for (RefValueChain::AxisIf* axis : axes) {
        axis->setHomed(0.0);
        jobs.push_back(system.startAbsolute(*axis, 1.0e6, 100.0));
    }
    ASSERT_TRUE(waitFor(
        [&] {
            return std::all_of(axes.begin(), axes.end(),
                               [](auto* axis) { return axis->getCurrentStateEnum() == PlcState::DiscreteMotion; });
        },
        10s));

    // Counted over 300 cycles while the PLC reads a parameter of each drive in turn.
    probe.request(300);
    std::size_t requests = 0;
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (!probe.done() && std::chrono::steady_clock::now() < deadline) {
        const auto index = requests % Drives;
        auto aspect = devices.getAsyncBusCommunicationAspectByHandle(handles[index]);
        const auto queued = aspect->readAsyncDataNonBlocking(Sercos::IDN::VendorCode.getIdnNumber(),
                                                             DeviceAPI::BusParameterElement::OperationData,
                                                             &values[index], 2);
        if (queued.second != 0) {
            ++requests;
        }
        std::this_thread::sleep_for(1ms);
    }
    ASSERT_TRUE(probe.done()) << "the motion task did not run 300 cycles in a minute";
    EXPECT_EQ(probe.allocations(), 0u);
    EXPECT_GT(requests, 10u) << "requests were in flight";

    for (RefValueChain::MotionJobIf* job : jobs) {
        EXPECT_EQ(job->getState(), RefValueChain::JobState::executing);
    }
    SercosSim::Ring::Lock held = system.ring().lock();
    for (int i = 0; i < Drives; ++i) {
        EXPECT_GT(system.ring().slave(static_cast<std::size_t>(i)).parameters().find(Sercos::IDN::ActPos)->asInteger(), 0)
            << "drive " << i << " moved";
    }
}

} // namespace ZV_TEST_FILE_NAMESPACE
