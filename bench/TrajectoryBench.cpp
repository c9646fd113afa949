// Planning a point-to-point move as the positioning algorithm does it at job start, inside
// the motion cycle, and evaluating the planned profile once per cycle. The moves are
// random (fixed seed): start velocity and acceleration, target, end velocity and limits.
// The distribution benchmark times every plan on its own and reports mean, 99th
// percentile and worst in nanoseconds.

#include "RefValueChain/Algorithms/PositioningParameters.hpp"
#include "RefValueChain/Physics/MovementValues.hpp"
#include "RefValueChain/Trajectory/ComposingPathCalculatorFiniteJerkPLCO.hpp"
#include "RefValueChain/Trajectory/ComposingPathCalculatorInfiniteJerkPLCO.hpp"
#include "RefValueChain/Trajectory/JerkControlledTrajectory.hpp"
#include "RefValueChain/Trajectory/PositioningOptimizationHybrid.hpp"
#include "RefValueChain/Trajectory/PositioningWithFiniteJerk.hpp"
#include "RefValueChain/Trajectory/PositioningWithInfiniteJerk.hpp"
#include "RefValueChain/Trajectory/ResidualPathCalculationFiniteJerkPLCO.hpp"
#include "RefValueChain/Trajectory/ResidualPathCalculationInfiniteJerkPLCO.hpp"

#include "BenchSupport.hpp"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

namespace {

using namespace RefValueChain;

struct Move {
    Physics::MovementValues start;
    PositioningParameters parameters;
};

std::vector<Move> makeMoves(bool finiteJerk, std::size_t count)
{
    Bench::Random r(0x5EED2024);
    const auto unit = [&r] { return r.unit(); };
    const auto logUniform = [&r](double lo, double hi) { return r.logUniform(lo, hi); };
    std::vector<Move> moves;
    moves.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        const double vMax = logUniform(10.0, 2000.0);
        const double A = logUniform(100.0, 20000.0);
        const double D = unit() < 0.3 ? A : logUniform(100.0, 20000.0);
        const double J = finiteJerk ? std::max(A, D) * logUniform(5.0, 500.0) : 0.0;
        const double V0 = unit() < 0.5 ? 0.0 : (2.0 * unit() - 1.0) * vMax;
        const double a0 = finiteJerk && V0 != 0.0 && unit() < 0.5 ? (2.0 * unit() - 1.0) * std::min(A, D) : 0.0;
        const double vEnd = unit() < 0.7 ? 0.0 : (2.0 * unit() - 1.0) * vMax;
        const double distance = (unit() < 0.5 ? -1.0 : 1.0) * logUniform(0.01, 2000.0);
        Move m{Physics::MovementValues(0.0, V0, a0), PositioningParameters()};
        m.parameters.setParameters(TargetPositionDescription(true, distance, vEnd, 0.0),
                                   MotionAlgorithmMovementParameters(1, vMax, A, D, J), MovementDirection::Positive);
        moves.push_back(m);
    }
    return moves;
}

// The planning chain lives on the stack, as in the positioning algorithm's preparation.
template <typename Composer, typename ResidualPath, typename Positioning>
double plan(const Move& m)
{
    Composer composer, decomposer;
    ResidualPath residual(composer, decomposer);
    PositioningOptimizationHybrid optimizer(residual);
    Positioning positioning(optimizer);
    positioning.initialise(m.start, m.parameters, 1e-10);
    positioning.calculateRequiredMotion();
    return optimizer.getTrajectory().getEndTime();
}

double planJerkLimited(const Move& m)
{
    return plan<ComposingPathCalculatorFiniteJerkPLCO, ResidualPathCalculationFiniteJerkPLCO, PositioningWithFiniteJerk>(
        m);
}

double planAccelerationLimited(const Move& m)
{
    return plan<ComposingPathCalculatorInfiniteJerkPLCO, ResidualPathCalculationInfiniteJerkPLCO,
                PositioningWithInfiniteJerk>(m);
}

// Plans the moves one after the other, round and round.
template <double (*Plan)(const Move&)>
void planEach(benchmark::State& state, const std::vector<Move>& moves)
{
    std::size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(Plan(moves[i]));
        i = (i + 1) % moves.size();
    }
}

void BM_PlanJerkLimitedMove(benchmark::State& state)
{
    planEach<planJerkLimited>(state, makeMoves(true, 4096));
}

void BM_PlanAccelerationLimitedMove(benchmark::State& state)
{
    planEach<planAccelerationLimited>(state, makeMoves(false, 4096));
}

// Each plan timed on its own (the clock reads add a few tens of nanoseconds to each). A
// plan's time is the least of the benchmark's iterations, so that a preemption of the
// process does not pass for the cost of a plan; the single slowest reading is reported
// as well.
void BM_PlanJerkLimitedMoveDistribution(benchmark::State& state)
{
    const std::vector<Move> moves = makeMoves(true, 20000);
    std::vector<double> ns(moves.size(), 1e300);
    double slowestReading = 0.0;
    for (auto _ : state) {
        for (std::size_t i = 0; i < moves.size(); ++i) {
            const auto begin = std::chrono::steady_clock::now();
            benchmark::DoNotOptimize(planJerkLimited(moves[i]));
            const auto end = std::chrono::steady_clock::now();
            const double reading = std::chrono::duration<double, std::nano>(end - begin).count();
            ns[i] = std::min(ns[i], reading);
            slowestReading = std::max(slowestReading, reading);
        }
    }
    Bench::reportPlanTimes(state, ns);
    state.counters["slowest_reading_ns"] = slowestReading;
}

// One cycle of a planned move: the state at the elapsed time.
void BM_EvaluateOneCycle(benchmark::State& state)
{
    const std::vector<Move> moves = makeMoves(true, 64);
    std::vector<JerkControlledTrajectory> profiles;
    for (const Move& m : moves) {
        ComposingPathCalculatorFiniteJerkPLCO composer, decomposer;
        ResidualPathCalculationFiniteJerkPLCO residual(composer, decomposer);
        PositioningOptimizationHybrid optimizer(residual);
        optimizer.initialize(m.start, m.parameters, 1e-10);
        optimizer.calculateRequiredMotion();
        profiles.push_back(static_cast<const JerkControlledTrajectory&>(optimizer.getTrajectory()));
    }
    std::size_t k = 0;
    double t = 0.0;
    for (auto _ : state) {
        JerkControlledTrajectory& profile = profiles[k];
        double p = 0, v = 0, a = 0;
        profile.getMovementState(t, p, v, a);
        benchmark::DoNotOptimize(p);
        benchmark::DoNotOptimize(v);
        benchmark::DoNotOptimize(a);
        t += 0.001;
        if (t > profile.getEndTime()) {
            t = 0.0;
            k = (k + 1) % profiles.size();
        }
    }
}

BENCHMARK(BM_PlanJerkLimitedMove);
BENCHMARK(BM_PlanAccelerationLimitedMove);
BENCHMARK(BM_PlanJerkLimitedMoveDistribution)->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EvaluateOneCycle);

} // namespace
