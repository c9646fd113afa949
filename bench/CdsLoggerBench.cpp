// Queuing one log message from a caller (the motion task's side of the logger).

#include "Cds/CdsLogger.hpp"
#include "Runtime/CmpLog.hpp"

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdarg>
#include <mutex>
#include <string>
#include <thread>

namespace {

using Cds::CdsLogger;
using Cds::MessageDictionary;
using Usage = Cds::DiagnosticMessageUsage;

constexpr int QueueCapacity = 50;

// Takes entries as fast as the task can hand them over, and counts them.
class CountingLog final : public ICmpLog {
public:
    std::uint32_t LogAddArg(std::uintptr_t, std::uint32_t, std::int32_t, std::uint32_t, std::int32_t, const char*,
                            va_list) override
    {
        count.fetch_add(1, std::memory_order_release);
        return 0;
    }
    std::atomic<long> count{0};
};

// Holds the task in its first add call until released, so the queue stays full.
class HoldingLog final : public ICmpLog {
public:
    ~HoldingLog() override { release(); }
    void release()
    {
        std::lock_guard lock(mutex_);
        released_ = true;
        changed_.notify_all();
    }
    std::uint32_t LogAddArg(std::uintptr_t, std::uint32_t, std::int32_t, std::uint32_t, std::int32_t, const char*,
                            va_list) override
    {
        std::unique_lock lock(mutex_);
        entered_ = true;
        changed_.notify_all();
        changed_.wait(lock, [this] { return released_; });
        return 0;
    }
    void waitUntilHeld()
    {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return entered_; });
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool entered_ = false;
    bool released_ = false;
};

// Every send finds room: after each queue's worth the clock stops until the task has
// written them all.
template <typename LogOne>
void queueWithRoom(benchmark::State& state, LogOne logOne)
{
    CountingLog log;
    CdsLogger logger;
    logger.setLogger(&log);
    long sent = 0;
    int inBatch = 0;
    for (auto _ : state) {
        logOne(logger);
        ++sent;
        if (++inBatch == QueueCapacity) {
            state.PauseTiming();
            while (log.count.load(std::memory_order_acquire) < sent) {
                std::this_thread::yield();
            }
            inBatch = 0;
            state.ResumeTiming();
        }
    }
    state.counters["lost"] = static_cast<double>(logger.getLostMessageCount());
    logger.setLogger(nullptr);
}

void BM_QueueNumberMessage(benchmark::State& state)
{
    queueWithRoom(state, [](CdsLogger& logger) {
        logger.logFromDictionary(Usage::Diagnostic, MessageDictionary::RtmpTimeExceedsSercosCycle, 1500);
    });
}
BENCHMARK(BM_QueueNumberMessage);

void BM_QueueThreeTextsMessage(benchmark::State& state)
{
    const std::string type("VT64S-SAFE");
    const std::string version(40, '1');
    queueWithRoom(state, [&](CdsLogger& logger) {
        logger.logFromDictionary(Usage::Diagnostic, MessageDictionary::SafetyIoFirmwareAboveMaximum, type, version,
                                 "3.1.0");
    });
}
BENCHMARK(BM_QueueThreeTextsMessage);

// The caller's own share: the entry built on the stack, without the send.
void BM_FillQueueEntryOnly(benchmark::State& state)
{
    const std::string type("VT64S-SAFE");
    const std::string version(40, '1');
    for (auto _ : state) {
        CdsLogger::QueueEntry entry{};
        entry.key = MessageDictionary::SafetyIoFirmwareAboveMaximum;
        CdsLogger::copyArgsIntoQueueEntry(entry, type, version, "3.1.0");
        benchmark::DoNotOptimize(entry);
    }
}
BENCHMARK(BM_FillQueueEntryOnly);

// The queue is full: every call takes the lost-message path.
void BM_QueueNumberMessageQueueFull(benchmark::State& state)
{
    HoldingLog log;
    CdsLogger logger;
    logger.setLogger(&log);
    logger.logFromDictionary(Usage::Diagnostic, MessageDictionary::SercosPhaseNrtActive);
    log.waitUntilHeld();
    for (int i = 0; i < QueueCapacity; ++i) {
        logger.logFromDictionary(Usage::Diagnostic, MessageDictionary::SercosPhaseNrtActive);
    }
    for (auto _ : state) {
        logger.logFromDictionary(Usage::Diagnostic, MessageDictionary::RtmpTimeExceedsSercosCycle, 1500);
    }
    state.counters["lost"] = static_cast<double>(logger.getLostMessageCount());
    log.release(); // the logger's shut-down waits for its task
}
BENCHMARK(BM_QueueNumberMessageQueueFull);

} // namespace
