// Recording one event into the performance monitor (the measuring point's side): the
// time source, the cycle counter, the claim of a record and its copy. The buffer runs as
// a ring, so every event is written.

#include "Performance/TimeStampBuffer.hpp"
#include "Performance/TimeStampCollector.hpp"
#include "Performance/TimestampEvent.hpp"

#include "Os/OsFacadeIf.hpp"
#include "fakes/FakeSercosMasterFacade.hpp"

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>

namespace {

struct Monitor {
    Monitor() : collector(Os::OsFacade::getOsInterface(), master, buffer)
    {
        master.setCycleCounter(1234);
        buffer.allowOverwrite(true);
        collector.setCollectTimeStamps(true);
        collector.startCollecting();
    }

    Fakes::FakeSercosMasterFacade master;
    Performance::TimeStampBuffer buffer{100000};
    Performance::TimeStampCollector collector;
};

Monitor& monitor()
{
    static Monitor instance;
    return instance;
}

// ns_per_event: what one event costs the thread that records it (the average over the
// threads); the real time column: the wall time per event of all threads together.
template <typename Record>
void measure(benchmark::State& state, Record record)
{
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        record();
    }
    const std::chrono::duration<double, std::nano> elapsed = std::chrono::steady_clock::now() - start;
    state.counters["ns_per_event"] =
        benchmark::Counter(elapsed.count() / static_cast<double>(state.iterations()), benchmark::Counter::kAvgThreads);
}

void BM_RecordOneTimeStamp(benchmark::State& state)
{
    Performance::TimeStampCollector& collector = monitor().collector;
    const unsigned long long args[5] = {0xE51D0010, 2, static_cast<unsigned long long>(state.thread_index()), 0, 0};
    measure(state, [&collector, &args] {
        collector.collectTimeStampWithPlainArgs(Performance::TimestampEvent::Job, args);
    });
}
BENCHMARK(BM_RecordOneTimeStamp)->Threads(1)->Threads(2)->UseRealTime();

// The same without reading the time source.
void BM_RecordOneEvent(benchmark::State& state)
{
    Performance::TimeStampCollector& collector = monitor().collector;
    const unsigned long long args[5] = {0xE51D0010, 2, static_cast<unsigned long long>(state.thread_index()), 0, 0};
    unsigned int value = 0;
    measure(state, [&collector, &args, &value] {
        collector.collectEventWithPlainArgs(Performance::TimestampEvent::Job, args, ++value);
    });
}
BENCHMARK(BM_RecordOneEvent)->Threads(1)->Threads(2)->UseRealTime();

} // namespace
