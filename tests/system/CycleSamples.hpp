#pragma once

// What a ring test's watch takes on the motion task: one sample at the end of each motion
// cycle while it is armed, into room taken before. It is armed and disarmed under the lock a
// sample holds, also when armed again while armed: a sample the motion task is taking ends
// first, so that a row's samples start with its own first cycle and never count on from the
// old row's.

#include "RTMotionProcess/RealTimeMotionEvents.hpp"
#include "Util/EventDispatcher.hpp"

#include <atomic>
#include <cstddef>
#include <mutex>
#include <vector>

namespace SystemTest {

template <typename Sample, std::size_t Room>
class CycleSamples : public Util::EventDispatcher<RTMotionProcess::Event_RealTimeMotionCycleEnd>::Listener {
public:
    static constexpr std::size_t Capacity = Room;

    void onEvent(RTMotionProcess::Event_RealTimeMotionCycleEnd& /*event*/,
                 Util::EventDispatcher<RTMotionProcess::Event_RealTimeMotionCycleEnd>& /*dispatcher*/) final
    {
        const std::lock_guard held(lock_);
        const std::size_t cycle = count_.load();
        if (!armed_ || cycle >= Capacity) {
            return;
        }
        take(samples_[cycle], cycle);
        count_.store(cycle + 1);
    }

    void disarm()
    {
        const std::lock_guard held(lock_);
        armed_ = false;
    }
    std::size_t count() const { return count_.load(); }
    const Sample& operator[](std::size_t i) const { return samples_[i]; }

protected:
    // On the motion task, under the lock: the sample of the cycle counted from the arming.
    virtual void take(Sample& sample, std::size_t cycle) = 0;

    // Under the lock: `set` sets what the row's samples are taken of.
    template <typename Set>
    void armWith(Set&& set)
    {
        const std::lock_guard held(lock_);
        set();
        count_ = 0;
        armed_ = true;
    }

private:
    std::mutex lock_;
    bool armed_ = false;
    std::atomic<std::size_t> count_{0};
    std::vector<Sample> samples_ = std::vector<Sample>(Capacity);
};

} // namespace SystemTest
