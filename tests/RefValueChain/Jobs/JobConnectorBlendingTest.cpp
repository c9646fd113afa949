/*
 * Checks blending, where a second move takes over from a first at a joint velocity instead of
 * after a stop. Most tests start two jobs on a simulated axis, step it cycle by cycle and judge
 * the recorded positions and velocities at the junction, along the way and at rest. The request is
 * made when the second job is started, but the first job is planned again only in a later cycle,
 * so refusals that depend on the new plan surface while stepping. The last two tests call the
 * connector directly, for its refusal codes and for the signed velocities from which the joint
 * velocity is formed.
 */
#include "RefValueChain/Jobs/JobConnectorBlending.hpp"

#include "Cds/MotionInterfaceErrorSource.hpp"
#include "RefValueChain/Algorithms/ChangeVelocityAlgorithm.hpp"
#include "RefValueChain/Algorithms/ChangeVelocityParameters.hpp"
#include "RefValueChain/Algorithms/PositioningAlgorithm.hpp"
#include "RefValueChain/Jobs/BasicPositioningJob.hpp"
#include "RefValueChain/Jobs/JobTestSupport.hpp"
#include "RefValueChain/Jobs/PositioningJob.hpp"
#include "RefValueChain/Jobs/PositioningJobTestSupport.hpp"
#include "common/AllocationCounter.hpp"
#include "common/TestFileScope.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <new>

namespace ZV_TEST_FILE_NAMESPACE {

using namespace PositioningJobTest;
using RefValueChain::BasicPositioningJob;
using RefValueChain::JobConnectorBlending;
using Source = Cds::MotionInterfaceErrorSource;
// The chain's cycle time (s).
constexpr double CycleOfTheChain = 0.001;

// Casting to a reference makes a job of the wrong type throw std::bad_cast instead of yielding a
// null pointer. The job itself must not be null.
BasicPositioningJob& asPositioning(MotionJobIf* job)
{
    return dynamic_cast<BasicPositioningJob&>(*job);
}

// Two moves, the second blended into the first; what the axis did.
struct BlendRun {
    // One entry per cycle, in order, including the cycles before the blend when runBlend fills it.
    std::vector<MovementValues> trace;
    // The values of the cycle in which the first job reached its end point.
    MovementValues junction;
    // While this is false, junction holds only default values, so tests assert it before they read
    // the junction.
    bool junctionSeen = false;
};

// Steps the axis to rest once the second move was started behind first, and notes the
// junction.
void runToRestAfterBlend(ChainAxis& axis, MotionJobIf* first, BlendRun& run)
{
    // The bound of 20000 cycles, 20 s at 1 ms, keeps a motion that never settles from hanging the
    // test. Reaching it is not reported here; the caller has to check that the axis is at rest.
    for (int i = 0; i < 20000 && !axis.atRest(); ++i) {
        run.trace.push_back(axis.step());
        // The state is read right after the step, so the values belong to the very cycle in which
        // the first job finished. The flag keeps later cycles from overwriting them.
        if (!run.junctionSeen && first->getState() == JobState::scheduledToBeDone) {
            run.junction = run.trace.back();
            run.junctionSeen = true;
        }
    }
}

// Starts the first move, lets cyclesBeforeBlend cycles pass, starts the second with the
// blending mode and runs to rest.
BlendRun runBlend(ChainAxis& axis, MotionJobIf* first, MotionJobIf* second, BufferMode::Type mode,
                  int cyclesBeforeBlend = 1)
{
    // Holds the whole run, so the cycles before the second start and those after it form one
    // gapless trace.
    BlendRun run;
    // Reserved before the count starts: the test's own bookkeeping is not the cycle's.
    run.trace.reserve(20000);
    axis.start(first);
    for (int i = 0; i < cyclesBeforeBlend; ++i) {
        run.trace.push_back(axis.step());
    }
    // The second start comes while the first job is still moving. With the default of one cycle
    // before it, the first move has barely begun to accelerate.
    axis.start(second, mode);
    // Counting begins after both starts, so only the cyclic steps must do without allocation. The
    // reserved 20000 entries cover the trace as long as the whole run stays below that length.
    TestSupport::AllocationCounter allocations;
    runToRestAfterBlend(axis, first, run);
    EXPECT_EQ(allocations.count(), 0u) << "the motion cycle allocated";
    return run;
}

// Crosses the four blending modes with a faster first move, a faster second move and the negative
// direction. The junction is checked first, then the limits in every recorded cycle.
TEST(Blending, EachModeGivesItsVelocityAtTheJunctionWithoutStopAndWithinTheLimits)
{
    struct Case {
        const char* name;
        double firstDistance;
        double firstVelocity;
        double secondTarget;
        double secondVelocity;
        BufferMode::Type mode;
        // Signed, so moves in the negative direction expect a negative value.
        double junctionVelocity;
    };
    // With 100 for the first move and 50 for the second, low and next give 50, previous and high
    // give 100. Swapping the speeds separates the pairs: low and previous then give 50, next and
    // high 100.
    const Case cases[] = {
        {"low, first faster", 100.0, 100.0, 200.0, 50.0, BufferMode::BlendingLow, 50.0},
        {"previous, first faster", 100.0, 100.0, 200.0, 50.0, BufferMode::BlendingPrevious, 100.0},
        {"next, first faster", 100.0, 100.0, 200.0, 50.0, BufferMode::BlendingNext, 50.0},
        {"high, first faster", 100.0, 100.0, 200.0, 50.0, BufferMode::BlendingHigh, 100.0},
        {"low, second faster", 100.0, 50.0, 200.0, 100.0, BufferMode::BlendingLow, 50.0},
        {"previous, second faster", 100.0, 50.0, 200.0, 100.0, BufferMode::BlendingPrevious, 50.0},
        {"next, second faster", 100.0, 50.0, 200.0, 100.0, BufferMode::BlendingNext, 100.0},
        {"high, second faster", 100.0, 50.0, 200.0, 100.0, BufferMode::BlendingHigh, 100.0},
        {"low, negative direction", -100.0, 100.0, -200.0, 50.0, BufferMode::BlendingLow, -50.0},
        {"previous, negative direction", -100.0, 100.0, -200.0, 50.0, BufferMode::BlendingPrevious, -100.0},
        {"next, negative direction", -100.0, 100.0, -200.0, 50.0, BufferMode::BlendingNext, -50.0},
        {"high, negative direction", -100.0, 100.0, -200.0, 50.0, BufferMode::BlendingHigh, -100.0},
    };
    constexpr double Acceleration = 1000.0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        JobBuilder jobs;
        ChainAxis axis;
        const PositioningParameters firstMove = relative(c.firstDistance, c.firstVelocity, Acceleration);
        // The second target is absolute, so the end position does not depend on where the
        // hand-over took place: 200 whatever the junction overshoot was.
        const PositioningParameters secondMove = absolute(c.secondTarget, c.secondVelocity, Acceleration);
        MotionJobIf* first = jobs.build(MotionJobType::Relative, firstMove);
        MotionJobIf* second = jobs.build(MotionJobType::Absolute, secondMove);

        const BlendRun run = runBlend(axis, first, second, c.mode);

        ASSERT_TRUE(axis.atRest());
        ASSERT_TRUE(run.junctionSeen);
        // (Past the end point by what the rest of the cycle in which it was passed moved on.)
        EXPECT_NEAR(run.junction.position, c.firstDistance, std::fabs(c.junctionVelocity) * CycleOfTheChain);
        // The position may lie up to one cycle's travel past the end point, 0.1 at 100 units/s,
        // but the velocity must already be the joint one almost exactly.
        EXPECT_NEAR(run.junction.velocity, c.junctionVelocity, 1e-9);
        EXPECT_EQ(first->getState(), JobState::done);
        EXPECT_EQ(second->getState(), JobState::done);
        EXPECT_NEAR(run.trace.back().position, c.secondTarget, 1e-9);
        EXPECT_EQ(run.trace.back().velocity, 0.0);

        // Multiplying by this sign turns a negative run into a positive one, so the one-sided
        // comparisons below serve both directions.
        const double direction = c.firstDistance > 0.0 ? 1.0 : -1.0;
        const double fastest = std::max(c.firstVelocity, c.secondVelocity);
        for (std::size_t i = 0; i < run.trace.size(); ++i) {
            const MovementValues& values = run.trace[i];
            // No stop between the two moves: the axis keeps moving the same way until it
            // rests at the second target.
            if (values.position != run.trace.back().position) {
                // Cycles already at the final position are left out, because the velocity there is
                // rightly zero. A zero anywhere else would mean that the axis had stopped between
                // the moves.
                EXPECT_GT(direction * values.velocity, 0.0) << "cycle " << i;
            }
            EXPECT_LE(std::fabs(values.velocity), fastest * (1.0 + 1e-9)) << "cycle " << i;
            EXPECT_LE(std::fabs(values.acceleration), Acceleration * (1.0 + 1e-9)) << "cycle " << i;
            // Bounds the position by the second target, so running past it and coming back would
            // fail even if the final position were right.
            EXPECT_LE(direction * values.position, direction * c.secondTarget + 1e-9) << "cycle " << i;
        }
    }
}

// Judges the motion by differences of the positions instead of the reported velocity and
// acceleration, which could look right even if the positions jumped.
TEST(Blending, TheReplannedMoveJoinsTheHandOverAndStaysWithinItsLimits)
{
    // The first move is re-planned from the values it handed out last, to its end point
    // with the joint velocity: the positions go on from there without a jump, and their
    // first and second differences (velocity and acceleration over one and two cycles)
    // stay within the limits through the whole blended run, the join included.
    struct Case {
        const char* name;
        double firstDistance, firstVelocity, secondDistance, secondVelocity;
        BufferMode::Type mode;
        // Decides in which phase of the first move the new plan starts: still accelerating at 37
        // cycles, cruising at 400.
        int cyclesBeforeBlend;
        double acceleration, jerk;
    };
    // The row with jerk 0.0 covers a profile limited only in acceleration; the others have a jerk
    // limit. The short first move of 3.7 units leaves little room for the new plan.
    const Case cases[] = {
        {"next, slower, early", 100.0, 100.0, 50.0, 50.0, BufferMode::BlendingNext, 1, 1000.0, 1e5},
        {"previous, while accelerating", 100.0, 100.0, 50.0, 50.0, BufferMode::BlendingPrevious, 37, 1000.0, 1e5},
        {"high, second faster, cruising", 100.0, 50.0, 80.0, 100.0, BufferMode::BlendingHigh, 400, 1000.0, 1e5},
        {"low, short first move", 3.7, 80.0, 20.0, 30.0, BufferMode::BlendingLow, 5, 2000.0, 5e4},
        {"next, acceleration-limited", 40.0, 60.0, 40.0, 20.0, BufferMode::BlendingNext, 12, 800.0, 0.0},
        {"previous, negative direction", -60.0, 70.0, -30.0, 20.0, BufferMode::BlendingPrevious, 90, 1500.0, 3e4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        JobBuilder jobs;
        ChainAxis axis;
        const PositioningParameters firstMove = record(true, c.firstDistance, c.firstVelocity, c.acceleration, c.jerk);
        const PositioningParameters secondMove =
            record(true, c.secondDistance, c.secondVelocity, c.acceleration, c.jerk);
        MotionJobIf* first = jobs.build(MotionJobType::Relative, firstMove);
        MotionJobIf* second = jobs.build(MotionJobType::Relative, secondMove);

        const BlendRun run = runBlend(axis, first, second, c.mode, c.cyclesBeforeBlend);
        ASSERT_TRUE(axis.atRest());
        EXPECT_EQ(second->getState(), JobState::done);
        // Both distances are relative, and the second counts from the first move's end point
        // rather than from the slightly later hand-over position. For the short move this gives
        // 3.7 + 20 = 23.7.
        EXPECT_NEAR(run.trace.back().position, c.firstDistance + c.secondDistance, 1e-9);

        const double dt = 0.001;
        const double fastest = std::max(c.firstVelocity, c.secondVelocity);
        // Rounding of the positions (some 1e-13 here) over one and two cycles.
        const double rounding = 1e-12;
        // The axis starts at rest at position 0, so zero for both previous values makes the first
        // cycle's differences valid too.
        double previousPosition = 0.0;
        double previousStep = 0.0;
        for (std::size_t i = 0; i < run.trace.size(); ++i) {
            // This is the mean velocity over the cycle. A jump of only 0.01 units would add 10
            // units/s here, and 10000 units/s^2 to the second difference below, far above the
            // limits.
            const double step = (run.trace[i].position - previousPosition) / dt;
            EXPECT_LE(std::fabs(step), fastest * (1.0 + 1e-9) + rounding / dt) << "cycle " << i;
            // Dividing by the cycle time twice magnifies rounding: 2 * 1e-12 / 1e-6 allows 2e-6
            // units/s^2 on top of the limit.
            EXPECT_LE(std::fabs(step - previousStep) / dt, c.acceleration * (1.0 + 1e-9) + 2.0 * rounding / (dt * dt))
                << "cycle " << i;
            previousPosition = run.trace[i].position;
            previousStep = step;
        }
    }
}

// Drives a job without the axis helper, to control the cycle numbers. A job prepared in cycle 1
// keeps its plan through that cycle even if a blending request is already waiting.
TEST(Blending, RequestInTheCycleOfThePreparationIsCarriedOutInTheNextCycle)
{
    JobBuilder jobs;
    RefValueChain::PositionInMovementRangeVerifierAdapter verifier;
    const PositioningParameters firstMove = relative(100.0, 100.0);
    const PositioningParameters secondMove = relative(100.0, 50.0);
    MotionJobIf* first = jobs.build(MotionJobType::Relative, firstMove);
    MotionJobIf* second = jobs.build(MotionJobType::Relative, secondMove);
    // Only the verifier is needed for this test; the other connections stay null.
    first->setConnectionToExecutingAxis(&verifier, nullptr, nullptr, nullptr);
    first->setCycleTime(0.001);

    first->prepare(MovementValues(), verifier, 1, nullptr);
    // The successor must be linked for the new plan, since BlendingNext takes its velocity from
    // there.
    first->setSubsequentJob(second);
    asPositioning(first).reprepareForBlending(BufferMode::BlendingNext);
    MotionJobIf* active = nullptr;
    // Same cycle number as in prepare, so the calculation succeeds but leaves the request pending.
    ASSERT_TRUE(first->performCyclicCalculationAndTraceActiveJob(1, &active));
    EXPECT_TRUE(asPositioning(first).isBlendingReprepareRequested());
    // The original plan still ends at a stop.
    EXPECT_EQ(asPositioning(first).getPositioningAlgorithm()->getParameter().getTargetPositionDescription().targetVelocity,
              0.0);

    // With the next cycle number the request is carried out and cleared.
    ASSERT_TRUE(first->performCyclicCalculationAndTraceActiveJob(2, &active));
    EXPECT_FALSE(asPositioning(first).isBlendingReprepareRequested());
    const PositioningParameters replanned = asPositioning(first).getPositioningAlgorithm()->getParameter();
    EXPECT_EQ(replanned.getTargetPositionDescription().targetVelocity, 50.0);
    // The same end point, now counted from where the job was re-planned.
    EXPECT_DOUBLE_EQ(first->getTargetPosition(), 100.0);
}

// The new plan starts in the middle of the move, so its relative distance must shrink to what is
// left, or the job would travel the full 100 units again from there.
TEST(Blending, PreviousOnAHalfDoneRelativeMoveKeepsItsEndPointAndTakesItsOwnVelocity)
{
    JobBuilder jobs;
    ChainAxis axis;
    const PositioningParameters firstMove = relative(-100.0, 80.0);
    const PositioningParameters secondMove = relative(-40.0, 20.0);
    MotionJobIf* first = jobs.build(MotionJobType::Relative, firstMove);
    MotionJobIf* second = jobs.build(MotionJobType::Relative, secondMove);
    axis.start(first);
    MovementValues values;
    // Runs until the axis is at or just beyond -50. values then holds the last position handed
    // out, which is the starting point of the new plan.
    while (values.position > -50.0) {
        values = axis.step();
    }
    axis.start(second, BufferMode::BlendingPrevious);
    // Starting the second move only places the request; this step makes the new plan that is read
    // next.
    axis.step();
    const PositioningParameters replanned = asPositioning(first).getPositioningAlgorithm()->getParameter();
    const TargetPositionDescription& target = replanned.getTargetPositionDescription();
    EXPECT_TRUE(target.relative);
    // The remaining distance is added to the position it counts from. From -50.04, for example,
    // the target would have to be -49.96.
    EXPECT_NEAR(values.position + target.targetPosition, -100.0, 1e-9);
    // The velocity parameter was given as 80 without a sign; the end velocity of the plan carries
    // the direction of the move.
    EXPECT_EQ(target.targetVelocity, -80.0);
    EXPECT_NEAR(first->getTargetPosition(), -100.0, 1e-9);
    // The second move continues from the first end point: -100 - 40 = -140.
    EXPECT_NEAR(axis.runToRest().back().position, -140.0, 1e-9);
}

// The joint velocity points against the first move. Meeting it would mean passing the end point,
// turning and crossing it backwards, which right after the start takes longer than the original
// move.
TEST(Blending, ReversalThatWouldLastLongerThanThePlannedMoveIsRefusedWith81)
{
    JobBuilder jobs;
    ChainAxis axis;
    const PositioningParameters firstMove = relative(100.0, 100.0);
    const PositioningParameters back = relative(-50.0, 50.0);
    MotionJobIf* first = jobs.build(MotionJobType::Relative, firstMove);
    MotionJobIf* second = jobs.build(MotionJobType::Relative, back);
    axis.start(first);
    axis.step();
    // Low: the reverse move is slower, so the first job would pass its end at -50, which it
    // can only by going past it and coming back.
    axis.start(second, BufferMode::BlendingLow);
    // The start was accepted without an exception. The refusal comes from the cyclic step, where
    // the new plan is calculated and compared.
    const Failure failure = failureOf([&] { axis.step(); });
    EXPECT_EQ(failure.resultCode, 81);
    EXPECT_EQ(failure.text, "This blending would overshoot the first job");
    // The source is the first job's type, because it is that job's plan which failed.
    EXPECT_EQ(failure.errorSource, static_cast<int>(Source::convertMotionJobToErrorSourceEnum(MotionJobType::Relative)));
    // Reported once: the request is gone.
    EXPECT_FALSE(asPositioning(first).isBlendingReprepareRequested());
}

// Counterpart of the refused reversal: the same two moves, but blended late enough that the detour
// past the end point is allowed.
TEST(Blending, LowWithAReverseSecondMoveStartedLatePassesTheEndPointBackwards)
{
    JobBuilder jobs;
    ChainAxis axis;
    const PositioningParameters firstMove = relative(100.0, 100.0);
    const PositioningParameters back = relative(-50.0, 50.0);
    MotionJobIf* first = jobs.build(MotionJobType::Relative, firstMove);
    MotionJobIf* second = jobs.build(MotionJobType::Relative, back);
    axis.start(first);
    MovementValues values;
    // With at most 10 units left, overshooting and returning takes less time than the whole first
    // move, which needs at least 1 s for 100 units at 100 units/s.
    while (values.position < 90.0) {
        values = axis.step();
    }
    // The new plan from here is shorter than the whole first move was.
    BlendRun run;
    axis.start(second, BufferMode::BlendingLow);
    runToRestAfterBlend(axis, first, run);
    ASSERT_TRUE(run.junctionSeen);
    // The end point is crossed on the way back at 50 units/s, so the cycle may end up to 0.05
    // units away from it.
    EXPECT_NEAR(run.junction.position, 100.0, 50.0 * CycleOfTheChain);
    EXPECT_NEAR(run.junction.velocity, -50.0, 1e-9);
    // The second move counts from 100, not from the turning point beyond it: 100 - 50 = 50.
    EXPECT_NEAR(run.trace.back().position, 50.0, 1e-9);
}

// After the wrap the reported position has dropped by 360 while the planned end point has not. The
// new plan must bring the two together, or it would be a full turn off.
TEST(Blending, ModuloAxisKeepsTheEndPointAcrossTheWrap)
{
    struct Case {
        const char* name;
        MotionJobType::Type kind;
        PositioningParameters firstMove;
    };
    // From 200, forwards round to 140: planned as the linear end point 500.
    const Case cases[] = {{"relative", MotionJobType::Relative, relative(300.0, 100.0)},
                          {"absolute", MotionJobType::Absolute, absolute(140.0, 100.0)}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        JobBuilder jobs;
        ChainAxis axis;
        // Sets the period to 360 and the start to 200, so a forward move wraps before it reaches
        // 140.
        axis.makeModulo(360.0, 200.0);

        const PositioningParameters secondMove = relative(100.0, 50.0);
        MotionJobIf* first = jobs.build(c.kind, c.firstMove);
        MotionJobIf* second = jobs.build(MotionJobType::Relative, secondMove);
        axis.start(first);
        MovementValues values = axis.step();
        // The position rises from 200 to 360 and then starts again near 0, so the first value
        // below 200 marks the wrap.
        while (values.position >= 200.0) {
            values = axis.step();
        }
        // Confirms that the loop ended just behind the wrap, with the end point at 140 still
        // ahead.
        ASSERT_LT(values.position, 100.0) << "the axis has wrapped";
        BlendRun run;
        axis.start(second, BufferMode::BlendingPrevious);
        runToRestAfterBlend(axis, first, run);
        ASSERT_TRUE(run.junctionSeen);
        // 500 - 360 = 140, with up to 0.1 units of travel beyond it in the junction cycle. The
        // second move then ends at 140 + 100 = 240.
        EXPECT_NEAR(run.junction.position, 140.0, 100.0 * CycleOfTheChain);
        EXPECT_NEAR(run.junction.velocity, 100.0, 1e-9);
        EXPECT_NEAR(run.trace.back().position, 240.0, 1e-9);
    }
}

// Covers a second move that takes over at a speed from which it has little room left to stop.
TEST(Blending, AMoveShorterThanItsStopHandsOverInsideItsCycleWithoutAJump)
{
    // Blended once it slows down to stop 200 units on at 1000 units/s^2, 43 units before:
    // arriving at its own 300 units/s, it cannot stop before its end point any more; it
    // passes the end point inside a cycle, that cycle moves on at 300, and the second move
    // (50 units further, slowing to 100) takes over from there. The positions' second differences stay within the
    // acceleration limit across the seams, and the relative second move still ends 50 units
    // beyond the first one's end point.
    for (const double jerk : {0.0, 100000.0}) {
        SCOPED_TRACE(::testing::Message() << "jerk " << jerk);
        JobBuilder jobs;
        ChainAxis axis;
        const PositioningParameters firstMove = record(true, 200.0, 300.0, 1000.0, jerk);
        // Without a jerk limit, slowing from 300 to 100 at 1000 units/s^2 takes (90000 - 10000) /
        // 2000 = 40 units and stopping from 100 another 5, so 45 of the 50 units are needed.
        const PositioningParameters secondMove = record(true, 50.0, 100.0, 1000.0, jerk);
        MotionJobIf* first = jobs.build(MotionJobType::Relative, firstMove);
        MotionJobIf* second = jobs.build(MotionJobType::Relative, secondMove);
        BlendRun run;
        axis.start(first);
        // The empty check must come first, because back() on an empty vector is undefined. The
        // limit is 200 - 43 = 157.
        while (run.trace.empty() || run.trace.back().position < 157.0) {
            run.trace.push_back(axis.step());
        }
        // Stopping from 300 takes 300^2 / 2000 = 45 units, so with 43 left the first move must
        // already be slowing. If it were not, the test would miss the case it is meant for.
        ASSERT_LT(run.trace.back().velocity, 300.0);
        axis.start(second, BufferMode::BlendingPrevious);
        runToRestAfterBlend(axis, first, run);
        ASSERT_TRUE(run.junctionSeen);
        // The job may report its end only once the end point is reached, so the junction never
        // lies before 200.
        EXPECT_GE(run.junction.position, 200.0);
        EXPECT_NEAR(run.junction.position, 200.0, 300.0 * CycleOfTheChain);
        EXPECT_EQ(run.junction.velocity, 300.0);
        EXPECT_NEAR(run.trace.back().position, 250.0, 1e-9);
        // A second difference needs two earlier positions, hence the start at index 2. The range
        // includes the cycle of the new plan and the junction.
        for (std::size_t i = 2; i < run.trace.size(); ++i) {
            const double secondDifference =
                (run.trace[i].position - 2.0 * run.trace[i - 1].position + run.trace[i - 2].position) /
                (CycleOfTheChain * CycleOfTheChain);
            EXPECT_LE(std::fabs(secondDifference), 1000.0 * (1.0 + 1e-6)) << "cycle " << i;
            // Both moves run forwards, so the plain difference without its absolute value is
            // enough to bound the speed.
            EXPECT_LE(run.trace[i].position - run.trace[i - 1].position, 300.0 * CycleOfTheChain * (1.0 + 1e-9))
                << "cycle " << i;
        }
    }
}

// Calls the connector directly, so each refusal is seen without a chain or an axis around it.
// failureOf gives the code -1 when nothing is thrown.
TEST(Blending, RefusalsWithTheirCodes)
{
    JobBuilder jobs;
    RefValueChain::PositionInMovementRangeVerifierAdapter verifier;
    const PositioningParameters move = relative(100.0, 100.0);
    const RefValueChain::ChangeVelocityParameters ramp(0.0, 100.0, 100.0, 0.0, RefValueChain::OperationMode::Position);
    MotionJobIf* first = jobs.build(MotionJobType::Relative, move);
    MotionJobIf* second = jobs.build(MotionJobType::Absolute, move);
    MotionJobIf* halt = jobs.build(MotionJobType::Halt, ramp);
    MotionJobIf* velocity = jobs.build(MotionJobType::MoveVel, ramp);
    JobTest::TestJob homing(MotionJobType::ControllerBasedHomingDigitalInput);
    RefValueChain::IdleJob idle;
    JobConnectorBlending connector;

    // Behind the idle job there is nothing to blend, whatever follows.
    EXPECT_EQ(failureOf([&] { connector.connectJobViaBlending(&idle, halt, BufferMode::BlendingLow); }).resultCode,
              -1);

    // The running job could be blended; the halt job as successor is what is refused. The error
    // still names the running job's type.
    const Failure intoHalt = failureOf([&] { connector.connectJobViaBlending(first, halt, BufferMode::BlendingLow); });
    EXPECT_EQ(intoHalt.resultCode, 82);
    EXPECT_EQ(intoHalt.text, "Job not qualified to be blended into");
    EXPECT_EQ(intoHalt.errorSource, static_cast<int>(Source::convertMotionJobToErrorSourceEnum(MotionJobType::Relative)));

    // A velocity job is acceptable as the second one, so the refusal with 84 comes from the homing
    // job in front of it.
    const Failure afterHoming =
        failureOf([&] { connector.connectJobViaBlending(&homing, velocity, BufferMode::BlendingHigh); });
    EXPECT_EQ(afterHoming.resultCode, 84);
    EXPECT_EQ(afterHoming.text, "Active job not allowed to be followed by blending");
    EXPECT_EQ(afterHoming.errorSource, static_cast<int>(Source::convertMotionJobToErrorSourceEnum(
                                           MotionJobType::ControllerBasedHomingDigitalInput)));
    // Phasing and superimposed moves are positioning jobs, but none may be followed by
    // blending.
    for (const MotionJobType::Type kind : {MotionJobType::Phasing, MotionJobType::Superimpose}) {
        RefValueChain::PositioningJob shift(kind);
        const Failure refused =
            failureOf([&] { connector.connectJobViaBlending(&shift, second, BufferMode::BlendingLow); });
        EXPECT_EQ(refused.resultCode, 84);
        // A refused connection must not leave a request behind, or the job would try to blend in a
        // later cycle.
        EXPECT_FALSE(shift.isBlendingReprepareRequested());
    }

    // The job needs a plan first, so that the test can tell whether the refused call changed it.
    first->prepare(MovementValues(), verifier, 1, nullptr);
    const JobConnectorBlending::BlendingParameters atMaster{first, second, BufferMode::StartAtMasterPosition,
                                                            &verifier};
    // StartAtMasterPosition is not a blending mode. It is passed straight to the re-planning step,
    // which must refuse it with its own code.
    const Failure wrongMode = failureOf([&] { connector.reprepareJobDueToBlendingJob(atMaster, &verifier, 2); });
    EXPECT_EQ(wrongMode.resultCode, 11);
    EXPECT_EQ(wrongMode.text, "Invalid value for BufferMode parameter");
    // The first job's plan is untouched.
    EXPECT_EQ(asPositioning(first).getPositioningAlgorithm()->getParameter().getTargetPositionDescription().targetVelocity,
              0.0);

    // A positioning job accepts a request; the other jobs refuse it.
    connector.connectJobViaBlending(first, second, BufferMode::BlendingNext);
    // connectJobViaBlending only stores the request and the mode; the new plan is left to the
    // job's cyclic calculation.
    EXPECT_TRUE(asPositioning(first).isBlendingReprepareRequested());
    EXPECT_EQ(asPositioning(first).getBlendingBufferMode(), BufferMode::BlendingNext);
}

// Velocity parameters of positioning moves carry no sign, so the direction has to come from the
// target, the start position and, on a modulo axis, the chosen way round.
TEST(Blending, SignedVelocitiesFollowTheDirectionOfEachMove)
{
    JobBuilder jobs;
    RefValueChain::PositionInMovementRangeVerifierAdapter linear;
    RefValueChain::PositionInMovementRangeVerifierAdapter modulo;
    modulo.setMovementRangeWithModuloPeriod(360.0);

    struct Case {
        const char* name;
        PositioningParameters move;
        const RefValueChain::PositionInMovementRangeVerifierAdapter* verifier;
        // Ignored in effect by the relative rows, where the sign of the distance decides; the
        // absolute rows depend on it.
        double from;
        double expected;
    };
    // For the modulo rows, 350 to 10 in the positive direction is 20 units forwards although the
    // number falls. From 10 to 340 the shortest way is 30 units back rather than 330 ahead, so the
    // result is -7; from 10 to 20 it is ahead, so +7.
    const Case cases[] = {
        {"relative forward", relative(10.0, 7.0), &linear, 0.0, 7.0},
        {"relative backward", relative(-10.0, 7.0), &linear, 0.0, -7.0},
        {"absolute above", absolute(10.0, 7.0), &linear, 5.0, 7.0},
        {"absolute below", absolute(10.0, 7.0), &linear, 15.0, -7.0},
        {"modulo positive way round", record(false, 10.0, 7.0, 1000.0, 1e5, RefValueChain::MovementDirection::Positive),
         &modulo, 350.0, 7.0},
        {"modulo negative way round", record(false, 350.0, 7.0, 1000.0, 1e5, RefValueChain::MovementDirection::Negative),
         &modulo, 10.0, -7.0},
        {"modulo shortest way back", record(false, 340.0, 7.0, 1000.0, 1e5, RefValueChain::MovementDirection::ShortestWay),
         &modulo, 10.0, -7.0},
        {"modulo shortest way ahead", record(false, 20.0, 7.0, 1000.0, 1e5, RefValueChain::MovementDirection::ShortestWay),
         &modulo, 10.0, 7.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RefValueChain::PositioningAlgorithm algorithm;
        algorithm.setParameters(&c.move);
        // Exact comparison is fine here, because only the sign of the given 7.0 may change.
        EXPECT_EQ(JobConnectorBlending::getSignedPositioningVelocityDependingOnMovementDirection(&algorithm, c.from,
                                                                                                 c.verifier),
                  c.expected);
    }

    // Unlike a positioning move, a velocity change carries its direction in the target velocity
    // itself.
    const RefValueChain::ChangeVelocityParameters backwards(-30.0, 100.0, 100.0, 0.0,
                                                            RefValueChain::OperationMode::Velocity);
    const RefValueChain::ChangeVelocityParameters ramp(0.0, 100.0, 100.0, 0.0, RefValueChain::OperationMode::Position);
    JobTest::TestJob velocityJob(MotionJobType::MoveVel);
    // The algorithm is constructed in memory that the job reserves for it, so it is not deleted
    // here. It gets its parameters before it is handed to the job.
    auto* velocityChange =
        ::new (velocityJob.reserveAndGetMemoryForAlgorithm()) RefValueChain::ChangeVelocityAlgorithm();
    velocityChange->setParameters(&backwards);
    velocityJob.setMotionAlgorithm(velocityChange);
    MotionJobIf* halt = jobs.build(MotionJobType::Halt, ramp);
    // The sign of the velocity job is passed on as it is. A halt ends at 0, and a null job also
    // counts as 0 instead of being dereferenced.
    EXPECT_EQ(JobConnectorBlending::getSignedJobVelocityDependingOnMovementDirection(&velocityJob, 0.0), -30.0);
    EXPECT_EQ(JobConnectorBlending::getSignedJobVelocityDependingOnMovementDirection(halt, 0.0), 0.0);
    EXPECT_EQ(JobConnectorBlending::getSignedJobVelocityDependingOnMovementDirection(nullptr, 0.0), 0.0);
}

} // namespace
