/*
 * Checks a search for a lower cruising velocity at which a move lasts a requested, longer time. A
 * fixture first lets the optimiser plan the fastest move, then hands that plan's velocity and
 * duration to the search, which works on the same calculation object. A successful search leaves
 * the calculation set to the velocity found, so composing it yields a trajectory that the tests
 * integrate separately and compare with the move's targets. Further tests cover durations that
 * cannot be reached and arguments refused before a plan is evaluated.
 */
#include "RefValueChain/Trajectory/CruisingVelocityForDuration.hpp"

#include "RefValueChain/Physics/MovementValues.hpp"
#include "RefValueChain/Trajectory/ComposingPathCalculatorFiniteJerkPLCO.hpp"
#include "RefValueChain/Trajectory/ComposingPathCalculatorInfiniteJerkPLCO.hpp"
#include "RefValueChain/Trajectory/PositioningOptimizationHybrid.hpp"
#include "RefValueChain/Trajectory/ResidualPathCalculationFiniteJerkPLCO.hpp"
#include "RefValueChain/Trajectory/ResidualPathCalculationInfiniteJerkPLCO.hpp"
#include "TrajectoryTestSupport.hpp"
#include "common/TestFileScope.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>

namespace ZV_TEST_FILE_NAMESPACE {

using namespace RefValueChain;
using TrajectoryTest::makeParameters;

constexpr double ErrorThreshold = 1e-10;
constexpr std::uint32_t MaxEvaluations =
    CruisingVelocityForDuration<ResidualPathCalculationFiniteJerkPLCO>::MaxNumberOfEvaluations;

// Moves start at position 0, so the signed distance is also the end position. A J of 0 goes with
// the calculation that has no jerk limit.
struct Move {
    const char* name;
    double V0, a0, distance, vEnd, vMax, A, D, J;
};

// The fastest plan of a move, by the optimiser, and the search over its calculation.
template <typename Composer, typename Calculation>
struct Planned {
    explicit Planned(const Move& m)
    {
        optimization.initialize(Physics::MovementValues(0.0, m.V0, m.a0),
                                makeParameters(m.distance, m.vEnd, 0.0, m.vMax, m.A, m.D, m.J), ErrorThreshold);
        optimization.calculateRequiredMotion();
        fastestVelocity = optimization.getOptimalCruisingVelocity();
        // The optimiser leaves its plan in the shared calculation, so the end time must be read
        // here, before a search reconfigures that calculation.
        fastestDuration = calculation.getTrajectory().getEndTime();
    }
    bool find(double duration) { return search.find(fastestVelocity, fastestDuration, duration); }

    // Members are constructed in the order declared: the calculation needs both composers, and the
    // optimiser and the search need the calculation, so these lines must not be reordered.
    Composer composer;
    Composer decomposer;
    Calculation calculation{composer, decomposer};
    PositioningOptimizationHybrid optimization{calculation};
    CruisingVelocityForDuration<Calculation> search{calculation, ErrorThreshold};
    double fastestVelocity = 0.0;
    double fastestDuration = 0.0;
};

using FiniteJerk = Planned<ComposingPathCalculatorFiniteJerkPLCO, ResidualPathCalculationFiniteJerkPLCO>;
using InfiniteJerk = Planned<ComposingPathCalculatorInfiniteJerkPLCO, ResidualPathCalculationInfiniteJerkPLCO>;

// The plan found, composed: it lasts the duration and keeps start and end state, at a
// lower cruising velocity, within the limits (integrated on its own).
void expectPlanOf(FiniteJerk& p, const Move& m, double duration)
{
    // A failed ASSERT returns from this helper only; the calling test carries on with its next
    // statement.
    ASSERT_TRUE(p.find(duration));
    EXPECT_LT(std::fabs(p.search.getVelocity()), std::fabs(p.fastestVelocity));
    EXPECT_LE(p.search.getNumberOfEvaluations(), MaxEvaluations);
    p.calculation.composeTrajectory(ErrorThreshold);
    // The cast is not checked at run time, so the type must match the trajectory kind of the
    // fixture's calculation.
    const auto& t = static_cast<const JerkControlledTrajectory&>(p.calculation.getTrajectory());
    EXPECT_NEAR(t.getEndTime(), duration, 1e-12 * duration);
    const TrajectoryTest::Integrated numeric = TrajectoryTest::integrate(t, 0.0, m.V0, m.a0);
    EXPECT_NEAR(numeric.position, m.distance, 1e-9 * std::max(1.0, std::fabs(m.distance)));
    EXPECT_NEAR(numeric.velocity, m.vEnd, 1e-9 * m.vMax);
    EXPECT_NEAR(numeric.acceleration, 0.0, 1e-9 * m.A);
    // A start above the limit is legal and sets the bound itself: with V0 = 7 and vMax = 5 the
    // velocity may reach 7, but not more.
    EXPECT_LE(numeric.maxAbsVelocity, std::max(m.vMax, std::fabs(m.V0)) * (1.0 + 1e-12));
    EXPECT_LE(numeric.maxAbsAcceleration, std::max(m.A, m.D) * (1.0 + 1e-12));
}

TEST(CruisingVelocityForDuration, FindsThePlanOfTheSameSequencesThatLastsLonger)
{
    const Move moves[] = {
        {"cruising, forward", 3.0, 0.0, 25.0, 1.0, 5.0, 20.0, 20.0, 400.0},
        {"cruising, backward, start decelerating", -3.0, 4.0, -25.0, -1.0, 5.0, 20.0, 30.0, 400.0},
        {"no cruise, start accelerating", 1.0, 6.0, 1.2, 2.0, 5.0, 20.0, 20.0, 400.0},
        {"start above the limit", 7.0, 0.0, 30.0, 2.0, 5.0, 20.0, 20.0, 400.0},
    };
    for (const Move& m : moves) {
        SCOPED_TRACE(m.name);
        // Tenths, one and five steps of 0.001 s: the requested durations exceed the fastest by
        // 0.0001, 0.001 and 0.005 s.
        for (const double cycles : {0.1, 1.0, 5.0}) {
            SCOPED_TRACE(cycles);
            FiniteJerk p(m);
            expectPlanOf(p, m, p.fastestDuration + cycles * 0.001);
        }
    }
}

TEST(CruisingVelocityForDuration, AccelerationLimitedPlansToo)
{
    const Move m{"cruising", 3.0, 0.0, 25.0, 1.0, 5.0, 20.0, 10.0, 0.0};
    InfiniteJerk p(m);
    const double duration = p.fastestDuration + 0.0007;
    ASSERT_TRUE(p.find(duration));
    p.calculation.composeTrajectory(ErrorThreshold);
    const auto& t = static_cast<const AccelerationControlledTrajectory&>(p.calculation.getTrajectory());
    EXPECT_NEAR(t.getEndTime(), duration, 1e-12 * duration);
    const TrajectoryTest::Integrated numeric = TrajectoryTest::integrate(t, 0.0, m.V0);
    EXPECT_NEAR(numeric.position, m.distance, 1e-9 * m.distance);
    EXPECT_NEAR(numeric.velocity, m.vEnd, 1e-12);
    EXPECT_LE(numeric.maxAbsVelocity, m.vMax);
}

TEST(CruisingVelocityForDuration, APlanInALowerIntervalOfPlansIsFound)
{
    // Ramps at this jerk cost more distance at a medium cruising velocity than at a high or
    // a low one: the plans just below the fastest end before they last a whole cycle,
    // those below the end velocity last it.
    const Move m{"slow jerk", 0.40825914876841496, 0.0, 0.00028054517553857678, 0.17126364647708817,
                 1.0645626819824396, 56772.426484577969, 56772.426484577969, 1113071.869488992};
    FiniteJerk p(m);
    // The search refuses a duration that is not longer than the fastest, so this must hold for the
    // request below to mean anything.
    ASSERT_LT(p.fastestDuration, 0.001);
    expectPlanOf(p, m, 0.001);
    EXPECT_LT(p.search.getVelocity(), 0.5 * p.fastestVelocity);
}

TEST(CruisingVelocityForDuration, NothingIsFoundWhereNoPlanLastsThatLong)
{
    // A short move between fast states: at a lower cruising velocity the two ramps would
    // need more distance than there is, unless the axis turned back.
    FiniteJerk fast({"fast states", 100.0, 0.0, 0.05, 100.0, 120.0, 1000.0, 1000.0, 1e5});
    // At about 100 units per second the distance of 0.05 takes roughly 0.0005 s. Lasting 0.001 s
    // would need an average of 50, far out of reach at a deceleration of 1000.
    EXPECT_FALSE(fast.find(0.001));
    // At least one evaluation shows that the search really tried and did not refuse the arguments
    // at once.
    EXPECT_GT(fast.search.getNumberOfEvaluations(), 0u);
    EXPECT_LE(fast.search.getNumberOfEvaluations(), MaxEvaluations);
    InfiniteJerk fastWithoutJerk({"fast states", 100.0, 0.0, 0.05, 100.0, 120.0, 1000.0, 1000.0, 0.0});
    EXPECT_FALSE(fastWithoutJerk.find(0.001));
}

TEST(CruisingVelocityForDuration, NothingToSearchFor)
{
    FiniteJerk p({"cruising", 3.0, 0.0, 25.0, 1.0, 5.0, 20.0, 20.0, 400.0});
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* name;
        double velocity, fastestDuration, duration;
    };
    // Each case spoils one argument of an otherwise valid request. An equal duration counts as not
    // longer, and NaN must be refused explicitly or by a comparison that fails for it.
    const Case cases[] = {
        {"not longer", p.fastestVelocity, p.fastestDuration, p.fastestDuration},
        {"shorter", p.fastestVelocity, p.fastestDuration, 0.5 * p.fastestDuration},
        {"no cruising velocity", 0.0, p.fastestDuration, p.fastestDuration + 1.0},
        {"duration no number", p.fastestVelocity, p.fastestDuration, nan},
        {"velocity no number", nan, p.fastestDuration, p.fastestDuration + 1.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(p.search.find(c.velocity, c.fastestDuration, c.duration));
        EXPECT_EQ(p.search.getNumberOfEvaluations(), 0u);
    }
}

} // namespace
