#pragma once

// What the planning benchmarks share: the random source of their moves and the summary of
// per-plan timings.

#include "common/Random.hpp"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace Bench {

// The same moves on every platform.
using Random = TestCommon::Random;

// Reports mean_ns, p99_ns and worst_ns of the per-plan times and the number of plans.
inline void reportPlanTimes(benchmark::State& state, std::vector<double> ns)
{
    std::sort(ns.begin(), ns.end());
    double sum = 0.0;
    for (const double t : ns) {
        sum += t;
    }
    state.counters["mean_ns"] = sum / static_cast<double>(ns.size());
    state.counters["p99_ns"] = ns[ns.size() * 99 / 100];
    state.counters["worst_ns"] = ns.back();
    state.counters["plans"] = static_cast<double>(ns.size());
}

} // namespace Bench
