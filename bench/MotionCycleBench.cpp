// motion_cycle: one whole motion cycle (RTMotionProcess::MotionCycle::processCyclicData, as
// the motion task calls it after every end-of-cycle wait) with N coordinate axes, each on
// a bus drive of the device layer over a fake drive bus aspect, each running a
// positioning move: the read of the cyclic data, the device layer's update walk, the
// motion kernel's calculation of all axes, the device layer's control walk with the
// drives' set-points, the write, the end of the cycle on the simulated ring and the
// trigger of "AFTER_RTP". Economic mode is off.
//
// Counters: cpu_us_per_cycle (thread CPU time of a cycle), goal_us (half of a 250 us
// Sercos cycle for 64 axes: 125 us) and share_of_goal. Printed, never asserted: the
// measurement program zv-cycle-measure runs the same cycle on the motion task in real
// time.

#include "MotionCycleAssembly.hpp"

#include <benchmark/benchmark.h>

#include <ctime>
#include <memory>
#include <utility>

namespace {

constexpr double GoalUs = 125.0;

double threadCpuNs()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e9 + static_cast<double>(now.tv_nsec);
}

// Built once per shape: building powers and starts every axis. One at a time: the
// hardware manager serves one master.
Bench::MotionCycleAssembly& assembly(int axes, std::uint32_t cycleTimeNs)
{
    static std::unique_ptr<Bench::MotionCycleAssembly> current;
    static std::pair<int, std::uint32_t> shape;
    if (!current || shape != std::make_pair(axes, cycleTimeNs)) {
        current.reset();
        current = std::make_unique<Bench::MotionCycleAssembly>(axes, cycleTimeNs);
        shape = {axes, cycleTimeNs};
    }
    return *current;
}

void motion_cycle(benchmark::State& state)
{
    const auto axes = static_cast<int>(state.range(0));
    const auto cycleTimeNs = static_cast<std::uint32_t>(state.range(1) * 1000);
    Bench::MotionCycleAssembly& cycle = assembly(axes, cycleTimeNs);

    std::int64_t cycles = 0;
    const double start = threadCpuNs();
    for (auto _ : state) {
        cycle.cycle().processCyclicData(false, false);
        ++cycles;
    }
    const double cpuUs = (threadCpuNs() - start) / 1000.0 / static_cast<double>(cycles);
    cycle.checkMoving();

    state.counters["cpu_us_per_cycle"] = cpuUs;
    state.counters["goal_us"] = GoalUs;
    state.counters["share_of_goal"] = cpuUs / GoalUs;
    state.counters["axes"] = axes;
    state.SetItemsProcessed(cycles * axes);
    state.SetLabel(axes == 64 && cycleTimeNs == 250000 ? (cpuUs < GoalUs ? "within the goal" : "over the goal")
                                                       : "");
}

BENCHMARK(motion_cycle)->ArgsProduct({{1, 8, 64}, {1000, 250}})->ArgNames({"axes", "cycle_us"});

} // namespace
