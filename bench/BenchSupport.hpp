#pragma once

// What the planning benchmarks share: the random source of their moves and the summary of
// per-plan timings.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

namespace Bench {

// Uniform doubles from the standardised engine: the same moves on every platform.
class Random {
public:
    explicit Random(std::uint64_t seed) : engine_(seed) {}
    double unit() { return static_cast<double>(engine_() >> 11) * 0x1.0p-53; }
    double uniform(double lo, double hi) { return lo + (hi - lo) * unit(); }
    double logUniform(double lo, double hi) { return lo * std::pow(hi / lo, unit()); }
    bool chance(double p) { return unit() < p; }
    double sign() { return chance(0.5) ? 1.0 : -1.0; }

private:
    std::mt19937_64 engine_;
};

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
