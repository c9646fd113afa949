// zv-cycle-measure: the motion cycle of N axes (default 64) on bus drives through the
// device layer, run by the module's motion task on the simulated Sercos cycle in real
// time, at 1 ms and at 250 us, economic mode off. For each cycle time it measures, over a
// window of cycles after a warm-up:
//   wake-up lateness: from the deadline of the simulated cycle's timer to the end of the
//                     motion task's wait (the latest deadline the timer recorded);
//   cycle CPU time:   the motion task's thread CPU time around processCyclicData;
// and prints p50, p99 and the maximum of each, the cycles that timed out, and the CPU
// time of the whole cycle against the goal: under half of a 250 us cycle (125 us) for 64
// axes. The goal is printed, never asserted.
//
// usage: zv-cycle-measure [--axes N] [--seconds S]

#include "MotionCycleAssembly.hpp"

#include "Os/testing/OsTestHooks.hpp"
#include "RTMotionProcess/MotionTask.hpp"

#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <iomanip>
#include <iostream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace {

// Held against the 250 us figures only and not scaled with the axis count: a run with --axes 8 is
// still compared with 125 us.
constexpr double GoalUs = 125.0;

// Read on the steady clock because waitForEndOfCycle subtracts the timer's deadline from it; the
// difference only means something while both count from the same epoch.
std::int64_t steadyNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Counts the calling thread only, and not the time it sleeps or is preempted, so both reads of a
// difference have to come from the same thread.
std::int64_t threadCpuNs()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<std::int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

// Samples kept in storage reserved before the motion task starts: recording allocates
// nothing.
class Samples {
public:
    explicit Samples(std::size_t capacity) { values_.reserve(capacity); }
    void add(std::int64_t value)
    {
        // When the reserved storage is full, further samples are dropped, because push_back would
        // then reallocate on the motion task in the middle of a measured cycle.
        if (values_.size() < values_.capacity()) {
            values_.push_back(value);
        }
    }
    // Works on a copy and takes no lock, so it may be called only once the motion task no longer
    // adds samples.
    std::vector<std::int64_t> sorted() const
    {
        std::vector<std::int64_t> copy = values_;
        std::sort(copy.begin(), copy.end());
        return copy;
    }

private:
    std::vector<std::int64_t> values_;
};

// The cycle time base as the motion task sees it, noting when each successful wait ended
// relative to the timer's deadline.
class MeasuringInterrupt : public Sercos::Master::SercosInterruptIf {
public:
    MeasuringInterrupt(Sercos::Master::SercosInterruptIf& inner, Samples& lateness) : inner_(inner), lateness_(lateness)
    {
    }

    bool waitForEndOfCycle(unsigned int timeoutUs) override
    {
        const bool ok = inner_.waitForEndOfCycle(timeoutUs);
        // Taken directly after the wait, before the flag and the deadline are looked at, so that
        // this bookkeeping does not count as lateness. With a deadline of 5,000,000 ns and an end
        // of 5,012,300 ns the sample is 12,300 ns, printed as 12.3 us.
        const std::int64_t end = steadyNs();
        if (recording.load(std::memory_order_relaxed)) {
            const std::int64_t deadline = Os::testing::lastTimerDeadlineNs();
            // A deadline of 0 goes to the time-outs as well: subtracting it would record the whole
            // clock reading as one enormous lateness.
            if (ok && deadline != 0) {
                lateness_.add(end - deadline);
            } else {
                timeouts.fetch_add(1, std::memory_order_relaxed);
            }
        }
        return ok;
    }
    void attach() override { inner_.attach(); }
    void rerouteInterrupt(Os::CpuIf::Core core) override { inner_.rerouteInterrupt(core); }
    std::uint32_t getSercosCurrentTimeInCycle() override { return inner_.getSercosCurrentTimeInCycle(); }
    std::uint32_t getSercosTelegramEndTime() override { return inner_.getSercosTelegramEndTime(); }
    std::uint32_t getSercosCycleTime() override { return inner_.getSercosCycleTime(); }
    void setDefaultStartTime() override { inner_.setDefaultStartTime(); }
    void setAtEndStartTime() override { inner_.setAtEndStartTime(); }
    std::uint32_t getStartTime() override { return inner_.getStartTime(); }
    void switchToConfiguredSercosCycleTime() override { inner_.switchToConfiguredSercosCycleTime(); }
    void switchToDefaultSercosCycleTime() override { inner_.switchToDefaultSercosCycleTime(); }
    bool isSercosSimulated() override { return inner_.isSercosSimulated(); }
    void startSimulatedSercosCycle(std::uint32_t periodNs) override { inner_.startSimulatedSercosCycle(periodNs); }
    void stopSimulatedSercosCycle() override { inner_.stopSimulatedSercosCycle(); }
    bool timebaseSwitchedInCurrentCycle() override { return inner_.timebaseSwitchedInCurrentCycle(); }
    void show(std::ostream& os) const override { inner_.show(os); }

    // Switched by the measuring thread and read by the motion task. Relaxed reads are enough,
    // since the flag only opens and closes the window and the samples are not read before the task
    // has been stopped.
    std::atomic<bool> recording{false};
    std::atomic<unsigned int> timeouts{0};

private:
    Sercos::Master::SercosInterruptIf& inner_;
    Samples& lateness_;
};

// The motion cycle as the motion task sees it, timing each cycle on the task's CPU clock.
class MeasuringCycle : public RTMotionProcess::MotionCycleIf {
public:
    MeasuringCycle(RTMotionProcess::MotionCycleIf& inner, Samples& cpu) : inner_(inner), cpu_(cpu) {}

    void processCyclicData(bool missedCycle, bool timebaseSwitched) override
    {
        // Asked here because pthread_self() must be the motion task, and only on its first cycle.
        // It comes before the start reading, so the query is not charged to the cycle.
        if (!policyKnown_.exchange(true)) {
            sched_param parameter{};
            int policy = 0;
            pthread_getschedparam(pthread_self(), &policy, &parameter);
            policy_.store(policy);
            priority_.store(parameter.sched_priority);
        }
        const std::int64_t start = threadCpuNs();
        inner_.processCyclicData(missedCycle, timebaseSwitched);
        const std::int64_t used = threadCpuNs() - start;
        // Looked at after the cycle has run, with the start time taken regardless: a cycle already
        // under way when recording goes on is still timed from its beginning.
        if (recording.load(std::memory_order_relaxed)) {
            cpu_.add(used);
            recorded.fetch_add(1, std::memory_order_relaxed);
        }
    }
    unsigned int getCycleCounter() const override { return inner_.getCycleCounter(); }
    void setDeviceFacade(DeviceAPI::DeviceFacadeIf* facade) override { inner_.setDeviceFacade(facade); }
    bool runInEconomicModusDuringNonOperational() const override
    {
        return inner_.runInEconomicModusDuringNonOperational();
    }
    unsigned int getMotionCycleTime() override { return inner_.getMotionCycleTime(); }
    unsigned int getMotionErrCntReadAtNoLinkAttached() override { return inner_.getMotionErrCntReadAtNoLinkAttached(); }
    void activateCycleTime() override { inner_.activateCycleTime(); }
    Sercos::Master::PhaseNumerical::Type getActualSercosPhase() override { return inner_.getActualSercosPhase(); }
    void show(std::ostream& os) const override { inner_.show(os); }

    std::string scheduling() const
    {
        const int policy = policy_.load();
        if (policy == SCHED_FIFO) {
            return "SCHED_FIFO priority " + std::to_string(priority_.load());
        }
        return "normal scheduling (no real-time permission)";
    }

    std::atomic<bool> recording{false};
    // Counts the recorded cycles even where Samples has dropped the value, and lets measure()
    // follow the progress without touching the vector the motion task is writing to.
    std::atomic<unsigned int> recorded{0};

private:
    RTMotionProcess::MotionCycleIf& inner_;
    Samples& cpu_;
    std::atomic<bool> policyKnown_{false};
    std::atomic<int> policy_{0};
    std::atomic<int> priority_{0};
};

// Takes the nearest rank from samples in ascending order, in nanoseconds, and returns
// microseconds. For 20000 samples and 0.99 the index is 0.99 * 19999 + 0.5 = 19799.51, cut to
// 19799, which leaves 200 samples above it. Empty input gives 0, and must be caught first because
// size() - 1 would wrap around.
double percentileUs(const std::vector<std::int64_t>& sorted, double fraction)
{
    if (sorted.empty()) {
        return 0.0;
    }
    const auto index = static_cast<std::size_t>(fraction * static_cast<double>(sorted.size() - 1) + 0.5);
    return static_cast<double>(sorted[std::min(index, sorted.size() - 1)]) / 1000.0;
}

// Times in microseconds. With count 0 the zeros mean that nothing was recorded, not that the times
// were zero.
struct Figures {
    double p50 = 0.0;
    double p99 = 0.0;
    double max = 0.0;
    std::size_t count = 0;
};

Figures figuresOf(const Samples& samples)
{
    const std::vector<std::int64_t> sorted = samples.sorted();
    Figures figures;
    figures.count = sorted.size();
    figures.p50 = percentileUs(sorted, 0.50);
    figures.p99 = percentileUs(sorted, 0.99);
    figures.max = sorted.empty() ? 0.0 : static_cast<double>(sorted.back()) / 1000.0;
    return figures;
}

// Runs one cycle time from a fresh assembly through warm-up, recording and stop. The CPU figures
// are the return value; lateness, time-outs and scheduling come back through the references.
Figures measure(int axes, std::uint32_t cycleTimeNs, double seconds, Figures& lateness, unsigned int& timeouts,
                std::string& scheduling)
{
    // 5 s give 5000 cycles at 1 ms and 20000 at 250 us. The warm-up is a tenth of that, 500 and
    // 2000, but at least 200 cycles, so that a short run is warmed up too.
    const auto cycles = static_cast<std::size_t>(seconds * 1e9 / cycleTimeNs);
    const auto warmUp = static_cast<unsigned int>(std::max<std::size_t>(cycles / 10, 200));
    // The loop below sees the end only at its next 10 ms poll, which at 250 us can be some 40
    // cycles late. The spare room takes a few of these extra samples; Samples::add drops what no
    // longer fits.
    Samples latenessSamples(cycles + 16);
    Samples cpuSamples(cycles + 16);

    // The wrappers hold references to the assembly and the samples, and the task holds pointers to
    // the wrappers. Declared in this order they are destroyed in reverse, the task first.
    Bench::MotionCycleAssembly assembly(axes, cycleTimeNs);
    MeasuringInterrupt interrupt(assembly.interrupt(), latenessSamples);
    MeasuringCycle cycle(assembly.cycle(), cpuSamples);
    RTMotionProcess::MotionTask task(&Os::OsFacade::getOsInterface(), &cycle, &interrupt);

    // As the first phase step and CP3 do on a simulated bus.
    interrupt.setAtEndStartTime();
    interrupt.switchToConfiguredSercosCycleTime();
    task.start();
    while (assembly.cycle().getCycleCounter() < warmUp) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // The two flags change one after the other while the task runs, so the two sample sets may
    // differ by a few entries and cannot be paired cycle by cycle; each is evaluated on its own.
    interrupt.recording = true;
    cycle.recording = true;
    while (cycle.recorded.load() < cycles) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    interrupt.recording = false;
    cycle.recording = false;
    // Has to come before the figures: the sample vectors have no lock and may be read only when
    // the motion task has ended.
    task.stopAndWait();
    assembly.checkMoving();

    lateness = figuresOf(latenessSamples);
    timeouts = interrupt.timeouts.load();
    scheduling = cycle.scheduling();
    return figuresOf(cpuSamples);
}

// Accepts a text only if all of it is a number above zero: "64x" stops strtod early and "0" fails
// the last test. The copy is needed because strtod wants a terminated string, which a string_view
// does not promise. The value is overwritten even when the result is false.
bool parse(std::string_view text, double& value)
{
    char* end = nullptr;
    const std::string copy(text);
    value = std::strtod(copy.c_str(), &end);
    return !copy.empty() && end == copy.c_str() + copy.size() && value > 0.0;
}

} // namespace

int main(int argc, char** argv)
{
    // A double because parse() serves both options; the later cast to int cuts the fraction off,
    // so --axes 2.5 measures 2 axes.
    double axes = 64;
    double seconds = 5.0;
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument(argv[i]);
        double* target = argument == "--axes" ? &axes : argument == "--seconds" ? &seconds : nullptr;
        if (target == nullptr || i + 1 >= argc || !parse(argv[i + 1], *target)) {
            std::cerr << "usage: zv-cycle-measure [--axes N] [--seconds S]\n";
            return 2;
        }
        // Steps over the value just parsed; the loop's own increment then moves on to the next
        // option.
        ++i;
    }

    std::cout << std::fixed << std::setprecision(1);
    std::cout << "motion cycle of " << static_cast<int>(axes)
              << " axes on bus drives (fake drive aspect), economic mode off, " << seconds
              << " s per cycle time\n\n";
    std::cout << "cycle    cycles  wake-up lateness us (p50/p99/max)  cycle CPU us (p50/p99/max)  time-outs\n";
    double cpuP99At250 = -1.0;
    double cpuMaxAt250 = -1.0;
    std::string scheduling;
    // Each pass overwrites scheduling, so the line printed after the table describes the 250 us
    // run.
    for (const std::uint32_t cycleTimeNs : {1000000u, 250000u}) {
        Figures lateness;
        unsigned int timeouts = 0;
        const Figures cpu = measure(static_cast<int>(axes), cycleTimeNs, seconds, lateness, timeouts, scheduling);
        std::cout << std::setw(4) << cycleTimeNs / 1000 << " us" << std::setw(9) << cpu.count << "  " << std::setw(9)
                  << lateness.p50 << std::setw(9) << lateness.p99 << std::setw(11) << lateness.max << "      "
                  << std::setw(8) << cpu.p50 << std::setw(8) << cpu.p99 << std::setw(9) << cpu.max << "   "
                  << std::setw(8) << timeouts << "\n";
        if (cycleTimeNs == 250000u) {
            cpuP99At250 = cpu.p99;
            cpuMaxAt250 = cpu.max;
        }
    }
    std::cout << "\nmotion task: " << scheduling << "\n";
    std::cout << "goal: the whole cycle's CPU time for " << static_cast<int>(axes)
              << " axes under half of a 250 us cycle (" << GoalUs << " us)\n";
    // The 99th percentile and the maximum are judged separately, so a single slow cycle can put
    // the maximum over the goal while p99 stays within it. Exactly 125 us counts as over.
    std::cout << "at 250 us: p99 " << cpuP99At250 << " us (" << (cpuP99At250 < GoalUs ? "within" : "over")
              << " the goal), max " << cpuMaxAt250 << " us (" << (cpuMaxAt250 < GoalUs ? "within" : "over")
              << " the goal)\n";
    return 0;
}
