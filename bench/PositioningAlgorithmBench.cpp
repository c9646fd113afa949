// The positioning and change-velocity algorithms as the motion cycle runs them: planning a
// jerk-limited point-to-point move at job start (PositioningAlgorithm::prepare: the PLCopen
// path calculation and optimisation, the copy of the profile and its fitting to whole
// cycles), one cycle of a planned move (calculateMovement), and the
// plan of a velocity change (ChangeVelocityAlgorithm::prepare).
//
// The moves are random from a fixed seed. The distribution benchmarks time every plan on
// its own with the steady clock and report, in nanoseconds:
// - mean_ns, p99_ns, worst_ns: the cost of each plan, taken as the least of its readings
//   over the passes, so that a preemption of the process does not pass for the cost of a
//   plan;
// - raw_p99_ns, raw_worst_ns: the single readings of all passes, preemptions and cold
//   caches included;
// - clock_ns: what one pair of clock reads adds to each reading (not subtracted).

#include "RefValueChain/Algorithms/ChangeVelocityAlgorithm.hpp"
#include "RefValueChain/Algorithms/ChangeVelocityParameters.hpp"
#include "RefValueChain/Algorithms/PositioningAlgorithm.hpp"
#include "RefValueChain/Algorithms/PositioningParameters.hpp"
#include "RefValueChain/Physics/MovementValues.hpp"

#include "BenchSupport.hpp"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <random>
#include <utility>
#include <vector>

namespace {

using namespace RefValueChain;
using Bench::Random;
using Clock = std::chrono::steady_clock;

constexpr std::uint64_t Seed = 0x9051A1C0;
constexpr std::size_t DistributionCases = 20000;
constexpr int DistributionPasses = 5;

struct Limits {
    double vMax, A, D, J;
};

// The limits of a random move or velocity change: a jerk-limited servo axis.
Limits drawLimits(Random& r)
{
    Limits l{};
    l.vMax = r.logUniform(10.0, 2000.0);
    l.A = r.logUniform(100.0, 20000.0);
    l.D = r.chance(0.3) ? l.A : r.logUniform(100.0, 20000.0);
    l.J = std::max(l.A, l.D) * r.logUniform(5.0, 500.0);
    return l;
}

struct Move {
    Physics::MovementValues start;
    PositioningParameters parameters;
};

// restToRest: from standstill to standstill. Otherwise the start may move and accelerate
// (sometimes beyond the limits), the end may move, the target may be absolute.
std::vector<Move> makeMoves(bool restToRest, std::size_t count, std::uint64_t seed)
{
    Random r(seed);
    std::vector<Move> moves;
    moves.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        const auto [vMax, A, D, J] = drawLimits(r);
        double V0 = 0.0, a0 = 0.0, vEnd = 0.0;
        if (!restToRest) {
            V0 = r.chance(0.3) ? 0.0 : r.uniform(-1.2 * vMax, 1.2 * vMax);
            a0 = r.chance(0.5) ? r.uniform(-1.2, 1.2) * std::min(A, D) : 0.0;
            vEnd = r.chance(0.7) ? 0.0 : r.uniform(-vMax, vMax);
        }
        const double p0 = r.uniform(-1000.0, 1000.0);
        const double distance = r.sign() * r.logUniform(0.01, 2000.0);
        const bool relative = restToRest || r.chance(0.5);
        Move m{Physics::MovementValues(p0, V0, a0), PositioningParameters()};
        m.parameters.setParameters(TargetPositionDescription(relative, relative ? distance : p0 + distance, vEnd, 0.0),
                                   MotionAlgorithmMovementParameters(0, vMax, A, D, J), MovementDirection::Positive);
        moves.push_back(m);
    }
    return moves;
}

struct VelocityChange {
    Physics::MovementValues start;
    ChangeVelocityParameters parameters;
};

std::vector<VelocityChange> makeVelocityChanges(std::size_t count, std::uint64_t seed)
{
    Random r(seed);
    std::vector<VelocityChange> changes;
    changes.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        const auto [vMax, A, D, J] = drawLimits(r);
        const double V0 = r.chance(0.3) ? 0.0 : r.uniform(-vMax, vMax);
        const double a0 = r.chance(0.5) ? r.uniform(-1.2, 1.2) * std::min(A, D) : 0.0;
        const double vd = r.chance(0.2) ? 0.0 : r.uniform(-vMax, vMax);
        changes.push_back({Physics::MovementValues(r.uniform(-1000.0, 1000.0), V0, a0),
                           ChangeVelocityParameters(vd, A, D, J, OperationMode::Position)});
    }
    return changes;
}

double clockOverheadNs()
{
    constexpr int Reads = 100000;
    double least = 1e300;
    for (int i = 0; i < Reads; ++i) {
        const auto a = Clock::now();
        const auto b = Clock::now();
        least = std::min(least, std::chrono::duration<double, std::nano>(b - a).count());
    }
    return least;
}

void reportDistribution(benchmark::State& state, std::vector<double> leastNs, std::vector<double> rawNs)
{
    Bench::reportPlanTimes(state, std::move(leastNs));
    std::sort(rawNs.begin(), rawNs.end());
    state.counters["raw_p99_ns"] = rawNs[rawNs.size() * 99 / 100];
    state.counters["raw_worst_ns"] = rawNs.back();
    state.counters["clock_ns"] = clockOverheadNs();
}

// Times every plan(i) on its own, DistributionPasses times over. plan returns the time at
// which the plan proper began, so that work before it stays outside the reading.
template <typename Plan>
void timeEveryPlan(benchmark::State& state, std::size_t count, Plan&& plan)
{
    std::vector<double> leastNs(count, 1e300);
    std::vector<double> rawNs;
    rawNs.reserve(count * DistributionPasses);
    for (auto _ : state) {
        for (std::size_t i = 0; i < count; ++i) {
            const auto begin = plan(i);
            const auto end = Clock::now();
            const double ns = std::chrono::duration<double, std::nano>(end - begin).count();
            leastNs[i] = std::min(leastNs[i], ns);
            rawNs.push_back(ns);
        }
    }
    reportDistribution(state, std::move(leastNs), std::move(rawNs));
}

// Times the plan of every move by the positioning algorithm.
void timePositioningPlans(benchmark::State& state, const std::vector<Move>& moves)
{
    PositioningAlgorithm algorithm;
    algorithm.setCycleTime(0.001);
    timeEveryPlan(state, moves.size(), [&](std::size_t i) {
        // Taking the record over belongs to creating the job, not to planning in the cycle.
        algorithm.setParameters(&moves[i].parameters);
        const auto begin = Clock::now();
        algorithm.prepare(moves[i].start);
        benchmark::DoNotOptimize(algorithm.getTotalTime());
        return begin;
    });
}

void BM_PositioningAlgorithmPlanJerkLimited(benchmark::State& state)
{
    timePositioningPlans(state, makeMoves(false, DistributionCases, Seed));
}

void BM_PositioningAlgorithmPlanJerkLimitedRestToRest(benchmark::State& state)
{
    timePositioningPlans(state, makeMoves(true, DistributionCases, Seed + 1));
}

// Planning throughput without the clock reads: mean cost of setParameters and prepare.
void BM_PositioningAlgorithmPlanJerkLimitedThroughput(benchmark::State& state)
{
    const std::vector<Move> moves = makeMoves(false, 4096, Seed);
    PositioningAlgorithm algorithm;
    algorithm.setCycleTime(0.001);
    std::size_t i = 0;
    for (auto _ : state) {
        algorithm.setParameters(&moves[i].parameters);
        algorithm.prepare(moves[i].start);
        benchmark::DoNotOptimize(algorithm.getTotalTime());
        i = (i + 1) % moves.size();
    }
}

// One motion cycle of planned moves: calculateMovement and getMovementValues. The moves are
// planned beforehand; a finished move is prepared again outside the timing.
void BM_PositioningAlgorithmOneCycle(benchmark::State& state)
{
    const std::vector<Move> moves = makeMoves(false, 64, Seed + 2);
    std::vector<PositioningAlgorithm> algorithms(moves.size());
    for (std::size_t k = 0; k < moves.size(); ++k) {
        algorithms[k].setCycleTime(0.001);
        algorithms[k].setParameters(&moves[k].parameters);
        algorithms[k].prepare(moves[k].start);
    }
    std::size_t k = 0;
    unsigned cycle = 0;
    for (auto _ : state) {
        PositioningAlgorithm& algorithm = algorithms[k];
        algorithm.calculateMovement(++cycle);
        benchmark::DoNotOptimize(algorithm.getMovementValues().position);
        if (algorithm.getCurrentDefinitionRangeSection() != DefinitionRangeSection::InDefinitionRange) {
            state.PauseTiming();
            algorithm.prepare(moves[k].start);
            k = (k + 1) % algorithms.size();
            state.ResumeTiming();
        }
    }
}

// Planning a velocity change (ChangeVelocityAlgorithm::prepare, finite jerk).
void BM_ChangeVelocityAlgorithmPlan(benchmark::State& state)
{
    const std::vector<VelocityChange> changes = makeVelocityChanges(DistributionCases, Seed + 3);
    ChangeVelocityAlgorithm algorithm;
    algorithm.setCycleTime(0.001);
    timeEveryPlan(state, changes.size(), [&](std::size_t i) {
        algorithm.setParameters(&changes[i].parameters);
        const auto begin = Clock::now();
        algorithm.prepare(changes[i].start);
        benchmark::DoNotOptimize(algorithm.getActiveTrajectory().getEndTime());
        return begin;
    });
}

// One cycle at constant velocity: the per-cycle increment and its remainder.
void BM_ChangeVelocityAlgorithmOneCycleConstantVelocity(benchmark::State& state)
{
    ChangeVelocityAlgorithm algorithm;
    const ChangeVelocityParameters parameters(123.456, 1000.0, 1000.0, 100000.0, OperationMode::Position);
    algorithm.setParameters(&parameters);
    algorithm.prepare(Physics::MovementValues(0.0, 123.456, 0.0));
    unsigned cycle = 0;
    for (auto _ : state) {
        algorithm.calculateMovement(++cycle);
        benchmark::DoNotOptimize(algorithm.getMovementValues().position);
    }
}

BENCHMARK(BM_PositioningAlgorithmPlanJerkLimited)->Iterations(DistributionPasses)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PositioningAlgorithmPlanJerkLimitedRestToRest)
    ->Iterations(DistributionPasses)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PositioningAlgorithmPlanJerkLimitedThroughput);
BENCHMARK(BM_PositioningAlgorithmOneCycle);
BENCHMARK(BM_ChangeVelocityAlgorithmPlan)->Iterations(DistributionPasses)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ChangeVelocityAlgorithmOneCycleConstantVelocity);

} // namespace
