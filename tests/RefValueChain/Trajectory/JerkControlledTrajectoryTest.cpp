/*
 * Exercises a motion profile built from phases of constant jerk. Phases are appended one by one,
 * each continuing from the end state of the one before, and the profile is then asked for its
 * state or phase at a given time. Results are compared with closed formulas, with a separate
 * numeric integration or with an untouched copy of the profile. The lookup remembers where it last
 * succeeded, so several tests change the profile or the order of the times between queries. Others
 * check the limit on phases, joining two profiles, shifting, forced end values and reset.
 */
#include "RefValueChain/RefPosGeneratorException.hpp"
#include "RefValueChain/Trajectory/AccelerationControlledTrajectory.hpp"
#include "RefValueChain/Trajectory/JerkControlledTrajectory.hpp"
#include "TrajectoryTestSupport.hpp"
#include "common/TestFileScope.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <iterator>
#include <limits>

namespace ZV_TEST_FILE_NAMESPACE {

using RefValueChain::JerkControlledTrajectory;
using RefValueChain::PhaseNumberAndTimeInPhase;

// Rest to rest over 1 unit of velocity: +J, 0, -J, then cruise.
JerkControlledTrajectory makeProfile()
{
    // The phase boundaries lie at 0.1, 0.3, 0.4 and 0.7. The acceleration rises from 0.25 to
    // 10.25, holds, and falls back to 0.25, which takes the velocity from 0.5 to 3.675.
    JerkControlledTrajectory t;
    t.setInitialPositions(2.0, 0.5, 0.25);
    t.addJerkPhase(0.1, 100.0);
    t.addJerkPhase(0.2, 0.0);
    t.addJerkPhase(0.1, -100.0);
    t.addJerkPhase(0.3, 0.0);
    return t;
}

TEST(JerkControlledTrajectory, BoundaryStatesMatchNumericIntegrationOfThePhases)
{
    const JerkControlledTrajectory t = makeProfile();
    ASSERT_EQ(t.getNumberOfPhases(), 4u);
    EXPECT_DOUBLE_EQ(t.getEndTime(), 0.7);
    // The start state is passed in separately, so the integration does not rely on the state
    // stored in the profile.
    const TrajectoryTest::Integrated numeric = TrajectoryTest::integrate(t, 2.0, 0.5, 0.25);
    EXPECT_NEAR(t.getEndPosition(), numeric.position, 1e-12);
    EXPECT_NEAR(t.getEndVelocity(), numeric.velocity, 1e-12);
    EXPECT_NEAR(t.getEndAcceleration(), numeric.acceleration, 1e-12);
    EXPECT_EQ(t.getInitialPosition(), 2.0);
    EXPECT_EQ(t.getInitialVelocity(), 0.5);
    EXPECT_EQ(t.getInitialAcceleration(), 0.25);
}

TEST(JerkControlledTrajectory, EvaluatesInsideEveryPhaseAndHoldsTheEndsOutside)
{
    JerkControlledTrajectory t = makeProfile();
    double p = 0, v = 0, a = 0, j = 0;

    // Inside a phase: the closed formula from the phase's start state.
    t.getMovementState(0.05, p, v, a, j);
    EXPECT_DOUBLE_EQ(j, 100.0);
    EXPECT_NEAR(a, 0.25 + 100.0 * 0.05, 1e-12);
    EXPECT_NEAR(v, 0.5 + 0.25 * 0.05 + 50.0 * 0.05 * 0.05, 1e-12);
    EXPECT_NEAR(p, 2.0 + 0.5 * 0.05 + 0.125 * 0.05 * 0.05 + 100.0 / 6.0 * 0.05 * 0.05 * 0.05, 1e-12);

    // 0.35 lies in the third phase, which runs from 0.3 to 0.4.
    t.getMovementState(0.35, p, v, a, j);
    EXPECT_DOUBLE_EQ(j, -100.0);

    // At or before the start: the initial state, jerk 0.
    for (double before : {0.0, -1.0}) {
        t.getMovementState(before, p, v, a, j);
        EXPECT_EQ(p, 2.0);
        EXPECT_EQ(v, 0.5);
        EXPECT_EQ(a, 0.25);
        EXPECT_EQ(j, 0.0);
    }
    // At or after the end: the end state.
    for (double after : {0.7, 5.0}) {
        // Exact equality is intended: from the end time on, the stored end state is returned and
        // motion does not continue at the last velocity.
        t.getMovementState(after, p, v, a);
        EXPECT_EQ(p, t.getEndPosition());
        EXPECT_EQ(v, t.getEndVelocity());
        EXPECT_EQ(a, t.getEndAcceleration());
    }
}

TEST(JerkControlledTrajectory, PhaseNumberAndTimeInPhase)
{
    JerkControlledTrajectory t = makeProfile();
    struct Case {
        double t;
        std::uint32_t phase;
        double timeInPhase;
    };
    // The time in phase counts from the start of that phase: 0.69 is in phase 3, which starts at
    // 0.4, giving 0.29. Outside the profile the phase number is a marker, not an index, and the
    // time is 0.
    const Case cases[] = {
        {-0.1, PhaseNumberAndTimeInPhase::BeforeStart, 0.0}, {0.0, PhaseNumberAndTimeInPhase::BeforeStart, 0.0},
        {0.05, 0, 0.05},  {0.1, 0, 0.1}, // a boundary belongs to the phase before it
        {0.15, 1, 0.05},  {0.69, 3, 0.29},
        {0.7, PhaseNumberAndTimeInPhase::AfterEnd, 0.0},      {9.0, PhaseNumberAndTimeInPhase::AfterEnd, 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.t);
        const PhaseNumberAndTimeInPhase r = t.calculatePhaseNumberAndTimeInPhase(c.t);
        EXPECT_EQ(r.phaseNumber, c.phase);
        EXPECT_NEAR(r.timeInPhase, c.timeInPhase, 1e-12);
    }
    // A time that compares with nothing never indexes past the phases.
    const PhaseNumberAndTimeInPhase nan = t.calculatePhaseNumberAndTimeInPhase(std::nan(""));
    EXPECT_EQ(nan.phaseNumber, PhaseNumberAndTimeInPhase::BeforeStart);
}

// The profile starts its search where the last time was found: whatever was asked before,
// and however the phases changed since, every time lands where a fresh profile puts it.
TEST(JerkControlledTrajectory, PhaseOfATimeDoesNotDependOnTheTimesAskedBefore)
{
    // Covers both outsides, the boundaries and a time just past one: 0.1 still belongs to phase 0,
    // 0.1000001 already to phase 1.
    const double times[] = {-0.1, 0.0, 0.05, 0.1, 0.1000001, 0.15, 0.3, 0.4, 0.45, 0.69, 0.7, 9.0, std::nan("")};
    // The profile under test is taken by reference, so its remembered position carries over from
    // one time to the next, while the reference answer comes from a new copy for every time.
    const auto expectAsFresh = [&times](JerkControlledTrajectory& asked, const JerkControlledTrajectory& profile) {
        for (const double t : times) {
            SCOPED_TRACE(t);
            JerkControlledTrajectory fresh = profile;
            const PhaseNumberAndTimeInPhase expected = fresh.calculatePhaseNumberAndTimeInPhase(t);
            const PhaseNumberAndTimeInPhase r = asked.calculatePhaseNumberAndTimeInPhase(t);
            EXPECT_EQ(r.phaseNumber, expected.phaseNumber);
            // NaN is unequal to itself, so it is mapped to 0 on both sides; otherwise two matching
            // NaN results would fail.
            EXPECT_EQ(std::isnan(r.timeInPhase) ? 0.0 : r.timeInPhase,
                      std::isnan(expected.timeInPhase) ? 0.0 : expected.timeInPhase);
        }
    };
    const JerkControlledTrajectory profile = makeProfile();
    for (const double before : times) {
        SCOPED_TRACE(before);
        JerkControlledTrajectory asked = profile;
        asked.calculatePhaseNumberAndTimeInPhase(before);
        expectAsFresh(asked, profile); // forwards, from every phase
    }
    JerkControlledTrajectory backwards = profile;
    backwards.calculatePhaseNumberAndTimeInPhase(0.69);
    // Walking the times from last to first makes the lookup step back from a later remembered
    // phase.
    for (auto it = std::rbegin(times); it != std::rend(times); ++it) {
        JerkControlledTrajectory fresh = profile;
        EXPECT_EQ(backwards.calculatePhaseNumberAndTimeInPhase(*it).phaseNumber,
                  fresh.calculatePhaseNumberAndTimeInPhase(*it).phaseNumber);
    }

    // Found in the last phase, then the profile shrinks to one phase and grows again.
    JerkControlledTrajectory changed = profile;
    changed.calculatePhaseNumberAndTimeInPhase(0.69);
    // The remembered place is now phase 3, while the profile is about to have a single phase; a
    // lookup that trusted it would read beyond the valid phases.
    changed.reset();
    changed.addJerkPhase(0.5, 10.0);
    JerkControlledTrajectory shortProfile;
    shortProfile.addJerkPhase(0.5, 10.0);
    expectAsFresh(changed, shortProfile);
    changed.addJerkPhase(0.05, 0.0);
    changed.addJerkPhase(0.05, -10.0);
    shortProfile.addJerkPhase(0.05, 0.0);
    shortProfile.addJerkPhase(0.05, -10.0);
    expectAsFresh(changed, shortProfile);

    // The position, velocity and acceleration follow the phase: bit for bit the fresh ones.
    JerkControlledTrajectory walked = profile;
    // These times visit phases 3, 0, 3, 1 and 2, so the search jumps both ways and over several
    // phases at once.
    for (const double t : {0.45, 0.05, 0.69, 0.15, 0.35}) {
        JerkControlledTrajectory fresh = profile;
        double p = 0, v = 0, a = 0, fp = 0, fv = 0, fa = 0;
        walked.getMovementState(t, p, v, a);
        fresh.getMovementState(t, fp, fv, fa);
        EXPECT_EQ(p, fp);
        EXPECT_EQ(v, fv);
        EXPECT_EQ(a, fa);
    }
}

TEST(JerkControlledTrajectory, PhasesWithoutDurationAreNotAppended)
{
    JerkControlledTrajectory t = makeProfile();
    const JerkControlledTrajectory before = t;
    // Zero, negative and NaN durations are ignored silently, without an exception. NaN needs its
    // own case because it is neither above nor below zero.
    t.addJerkPhase(0.0, 5.0);
    t.addJerkPhase(-1.0, 5.0);
    t.addJerkPhase(std::nan(""), 5.0);
    EXPECT_EQ(t.getNumberOfPhases(), before.getNumberOfPhases());
    EXPECT_EQ(t.getEndPosition(), before.getEndPosition());
    EXPECT_EQ(t.getEndTime(), before.getEndTime());
}

TEST(JerkControlledTrajectory, NegligibleJerkAndAccelerationEndWithExactlyZeroAcceleration)
{
    JerkControlledTrajectory t;
    // Both values are small enough to be treated as zero. Integrated as given, they would leave an
    // acceleration of 1e-12 and add 7.5e-13 to the velocity, more than EXPECT_DOUBLE_EQ tolerates
    // at 2.0.
    t.setInitialPositions(0.0, 2.0, 5e-13);
    t.addJerkPhase(1.0, 5e-13);
    EXPECT_EQ(t.getEndAcceleration(), 0.0);
    EXPECT_DOUBLE_EQ(t.getEndVelocity(), 2.0);
    EXPECT_DOUBLE_EQ(t.getEndPosition(), 2.0);

    // A negligible jerk on a real acceleration keeps the acceleration constant.
    JerkControlledTrajectory u;
    u.setInitialPositions(0.0, 0.0, 3.0);
    // Applying the jerk would add 1e-12 to the acceleration. Ignoring it leaves exactly 3, hence a
    // velocity of 3 * 2 = 6 and a position of 0.5 * 3 * 4 = 6.
    u.addJerkPhase(2.0, 5e-13);
    EXPECT_EQ(u.getEndAcceleration(), 3.0);
    EXPECT_DOUBLE_EQ(u.getEndVelocity(), 6.0);
    EXPECT_DOUBLE_EQ(u.getEndPosition(), 6.0);
}

TEST(JerkControlledTrajectory, TheTwelfthPhaseFitsTheThirteenthThrowsAndChangesNothing)
{
    JerkControlledTrajectory t;
    for (int i = 0; i < 12; ++i) {
        // Alternating signs keep the acceleration between about 0 and 0.1 however many phases are
        // added.
        t.addJerkPhase(0.1, i % 2 == 0 ? 1.0 : -1.0);
    }
    EXPECT_EQ(t.getNumberOfPhases(), 12u);
    const JerkControlledTrajectory before = t;
    // A try block is used instead of EXPECT_THROW because the message and the error number are
    // checked too.
    try {
        t.addJerkPhase(0.1, 1.0);
        FAIL() << "a thirteenth phase was accepted";
    } catch (const RefValueChain::RefPosGeneratorInvalidNumberOfJerkPhases& e) {
        EXPECT_STREQ(e.what(), "Cannot add another jerk phase!");
        EXPECT_EQ(e.getErrorNumber(), 1);
    }
    EXPECT_EQ(t.getNumberOfPhases(), 12u);
    EXPECT_EQ(t.getEndPosition(), before.getEndPosition());
    EXPECT_EQ(t.getEndTime(), before.getEndTime());
}

TEST(JerkControlledTrajectory, SetJerkPhasesAppendsThePairsInOrder)
{
    // Elements without an initialiser are zero, so the pairs after the fourth have no duration and
    // would be skipped if read.
    const double durations[JerkControlledTrajectory::MaxNumberOfPhases] = {0.1, 0.0, 0.2, 0.3};
    const double jerks[JerkControlledTrajectory::MaxNumberOfPhases] = {10.0, 99.0, 0.0, -10.0};
    JerkControlledTrajectory t;
    t.setJerkPhases(4, durations, jerks);
    ASSERT_EQ(t.getNumberOfPhases(), 3u); // the pair without duration is skipped
    EXPECT_EQ(t.getJerkOfPhase(0), 10.0);
    EXPECT_EQ(t.getJerkOfPhase(1), 0.0);
    EXPECT_EQ(t.getJerkOfPhase(2), -10.0);
    EXPECT_EQ(t.getDurationOfPhase(2), 0.3);
    // Only phases 0 to 2 exist; asking for an index past them yields 0 and does not throw.
    EXPECT_EQ(t.getDurationOfPhase(3), 0.0);
    EXPECT_EQ(t.getJerkOfPhase(3), 0.0);

    // A count beyond the arrays reads no further than they reach.
    JerkControlledTrajectory u;
    u.setJerkPhases(1000, durations, jerks);
    EXPECT_EQ(u.getNumberOfPhases(), 3u);
}

TEST(JerkControlledTrajectory, AddTrajectoryContinuesTheStateAndEndsAtTheSumOfTheTravels)
{
    JerkControlledTrajectory first = makeProfile();
    JerkControlledTrajectory second;
    // The start at 10 differs from the end of the first profile on purpose: joining uses the
    // travel of the second profile, not its absolute positions.
    second.setInitialPositions(10.0, 0.0, 0.0);
    second.addJerkPhase(0.2, 50.0);
    second.addJerkPhase(0.2, -50.0);
    // Its own end position is forced off its integrated one.
    second.forceEndPosition(10.5);

    const double E = first.getEndPosition();
    const double endVelocityBefore = first.getEndVelocity();
    first.addTrajectory(second);
    EXPECT_EQ(first.getNumberOfPhases(), 6u);
    // The forced end makes the second travel 0.5, although its phases alone cover 0.4. The end
    // velocity of the first profile, carried through the appended phases, does not enter this sum
    // either.
    EXPECT_DOUBLE_EQ(first.getEndPosition(), E + (10.5 - 10.0));
    // Velocity and acceleration continue from the first profile's end state (acceleration
    // 0.25 carried through the 0.4 s of the second profile's phases).
    EXPECT_NEAR(first.getEndVelocity(), endVelocityBefore + 2.0 + 0.25 * 0.4, 1e-12);
    EXPECT_NEAR(first.getEndAcceleration(), 0.25, 1e-12);
    EXPECT_NEAR(first.getEndTime(), 1.1, 1e-12);
}

TEST(JerkControlledTrajectory, AddTrajectoryRefusesOtherKindsAndOverflowsWithoutChange)
{
    JerkControlledTrajectory t = makeProfile();
    RefValueChain::AccelerationControlledTrajectory other;
    try {
        t.addTrajectory(other);
        FAIL();
    } catch (const RefValueChain::RefPosGeneratorInvalidHandle& e) {
        EXPECT_STREQ(e.what(), "invalid JerkControlledTrajectory handle!");
        EXPECT_EQ(e.getErrorNumber(), 28);
    }

    // One phase more than t has room for.
    JerkControlledTrajectory tooLong;
    // With 4 phases in t and a maximum of 12 this adds 9, which tooLong can hold by itself but
    // which would make 13 together.
    for (std::uint32_t i = t.getNumberOfPhases(); i <= JerkControlledTrajectory::MaxNumberOfPhases; ++i) {
        tooLong.addJerkPhase(0.1, 1.0);
    }
    const JerkControlledTrajectory before = t;
    // Room for all phases must be checked before the first is appended, or t would be left partly
    // extended.
    EXPECT_THROW(t.addTrajectory(tooLong), RefValueChain::RefPosGeneratorInvalidNumberOfJerkPhases);
    EXPECT_EQ(t.getNumberOfPhases(), before.getNumberOfPhases());
    EXPECT_EQ(t.getEndPosition(), before.getEndPosition());

    // Appending a profile to itself doubles it.
    JerkControlledTrajectory self = makeProfile();
    const double travel = self.getEndPosition() - self.getInitialPosition();
    // Source and target are the same object here, so the phase count and the travel have to be
    // taken before appending changes them. 4 + 4 phases still fit.
    self.addTrajectory(self);
    EXPECT_EQ(self.getNumberOfPhases(), 8u);
    EXPECT_DOUBLE_EQ(self.getEndPosition(), self.getInitialPosition() + 2.0 * travel);
}

TEST(JerkControlledTrajectory, MoveResetAndForcedEnds)
{
    JerkControlledTrajectory t = makeProfile();
    double p0 = 0, v = 0, a = 0;
    t.getMovementState(0.35, p0, v, a);
    const double shift = 3.5;
    t.move(shift);
    double p1 = 0;
    t.getMovementState(0.35, p1, v, a);
    // Sampling in the middle of a phase shows that the inner phase states are shifted as well, not
    // just the two ends.
    EXPECT_DOUBLE_EQ(p1, p0 + shift);
    EXPECT_DOUBLE_EQ(t.getInitialPosition(), 5.5);

    t.forceEndPosition(100.0);
    t.forceEndVelocity(-1.0);
    t.forceEndAcceleration(2.0);
    // 1.0 is past the end time of 0.7, so the query returns the forced end values.
    t.getMovementState(1.0, p1, v, a);
    EXPECT_EQ(p1, 100.0);
    EXPECT_EQ(v, -1.0);
    EXPECT_EQ(a, 2.0);

    // Reset must also clear the forced ends, not only the phases.
    t.reset();
    EXPECT_EQ(t.getNumberOfPhases(), 0u);
    EXPECT_EQ(t.getEndTime(), 0.0);
    EXPECT_EQ(t.getEndPosition(), 0.0);
    EXPECT_EQ(t.getEndVelocity(), 0.0);
    EXPECT_EQ(t.getEndAcceleration(), 0.0);
}

} // namespace
