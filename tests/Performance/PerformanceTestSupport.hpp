#pragma once

// What the performance monitor's tests share: an OS whose time sources the test moves, a
// fixed count source, stdout capture and argument sets.

#include "Performance/CountSourceIf.hpp"
#include "Performance/EventData.hpp"

#include "Os/OsFacadeIf.hpp"
#include "fakes/ForwardingOs.hpp"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <iostream>
#include <string>

namespace PerformanceTest {

// Ten nanoseconds per tick; the test sets the ticks.
class ScriptedTimeSource : public Os::SystemTimeIf {
public:
    static constexpr std::uint64_t NanosecondsPerTick = 10;

    std::uint64_t ticksToNanoseconds(std::uint32_t ticks) const override { return ticks * NanosecondsPerTick; }
    std::uint32_t getTicks() const override { return ticks.load(std::memory_order_relaxed); }
    bool isRunning() const override { return running.load(std::memory_order_relaxed); }
    void start() override
    {
        running.store(true, std::memory_order_relaxed);
        starts.fetch_add(1, std::memory_order_relaxed);
    }

    std::atomic<std::uint32_t> ticks{0};
    std::atomic<bool> running{false};
    std::atomic<int> starts{0};
};

// The real OS facade, except that its time sources are scripted (or missing).
class ScriptedTimeOs : public Fakes::ForwardingOs {
public:
    Os::SystemTimeIf* createSystemTime() override
    {
        if (giveNoTimeSource) {
            return nullptr;
        }
        lastTimeSource = new ScriptedTimeSource();
        return lastTimeSource;
    }

    // The last time source handed out; owned by whoever asked for it.
    ScriptedTimeSource* lastTimeSource = nullptr;
    bool giveNoTimeSource = false;
};

class FixedCount : public Performance::CountSourceIf {
public:
    explicit FixedCount(std::uint32_t count) : count_(count) {}
    std::uint32_t getCount() const override { return count_; }

private:
    std::uint32_t count_;
};

using Args = std::array<unsigned long long, Performance::EventData::NumberOfArguments>;

inline Args args(unsigned long long a1 = 0, unsigned long long a2 = 0, unsigned long long a3 = 0,
                 unsigned long long a4 = 0, unsigned long long a5 = 0)
{
    return Args{a1, a2, a3, a4, a5};
}

inline Performance::EventData condition(std::uint32_t kind, std::uint32_t cycle, const Args& arguments)
{
    Performance::EventData data;
    data.eventType = kind;
    data.cycleCounter = cycle;
    for (unsigned int i = 0; i < arguments.size(); ++i) {
        data.args[i] = arguments[i];
    }
    return data;
}

// What the action wrote to standard output, through printf or std::cout.
inline std::string printed(const std::function<void()>& action)
{
    std::fflush(stdout);
    ::testing::internal::CaptureStdout();
    action();
    std::cout.flush();
    std::fflush(stdout);
    return ::testing::internal::GetCapturedStdout();
}

} // namespace PerformanceTest
