#pragma once

// Counts what the motion task allocates over a number of its cycles: asked for n cycles,
// it arms an allocation counter at the next cycle end and reads it n ends later, so
// everything the task does in between (its wait included) is counted. It listens on the
// motion task; register it at the end of the cycle with a priority after everything else.

#include "RTMotionProcess/RealTimeMotionEvents.hpp"
#include "Util/EventDispatcher.hpp"
#include "common/AllocationCounter.hpp"

#include <atomic>
#include <cstddef>
#include <optional>

namespace SystemTest {

class CycleAllocationProbe
    : public Util::EventDispatcher<RTMotionProcess::Event_RealTimeMotionCycleEnd>::Listener {
public:
    static constexpr unsigned short Priority = 60000;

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

} // namespace SystemTest
