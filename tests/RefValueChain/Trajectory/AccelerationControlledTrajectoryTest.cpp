/*
 * Checks a trajectory built from phases of constant acceleration against hand-computed values and
 * against an independent numeric integration of the same phases. A shared three-phase profile
 * feeds the evaluation and appending tests, while the capacity tests fill a trajectory up to its
 * limit of twenty phases. Where an addition is refused, the tests also look at the trajectory
 * afterwards, since a caller may go on using it after catching the exception.
 */
#include "RefValueChain/RefPosGeneratorException.hpp"
#include "RefValueChain/Trajectory/AccelerationControlledTrajectory.hpp"
#include "RefValueChain/Trajectory/JerkControlledTrajectory.hpp"
#include "TrajectoryTestSupport.hpp"
#include "common/TestFileScope.hpp"

#include <gtest/gtest.h>

namespace ZV_TEST_FILE_NAMESPACE {

using RefValueChain::AccelerationControlledTrajectory;
using RefValueChain::PhaseNumberAndTimeInPhase;

// Velocity goes from 2 to 4 in 0.5, holds for 1.0 and falls to 0 in the last 1.0; position runs 1,
// 2.5, 6.5, 8.5.
AccelerationControlledTrajectory makeProfile()
{
    AccelerationControlledTrajectory t;
    t.setInitialPositions(1.0, 2.0, 7.0); // the acceleration is not kept
    t.addAccelerationPhase(0.5, 4.0);
    t.addAccelerationPhase(1.0, 0.0);
    t.addAccelerationPhase(1.0, -4.0);
    return t;
}

TEST(AccelerationControlledTrajectory, BoundaryStatesAndEvaluation)
{
    AccelerationControlledTrajectory t = makeProfile();
    const TrajectoryTest::Integrated numeric = TrajectoryTest::integrate(t, 1.0, 2.0);
    EXPECT_NEAR(t.getEndPosition(), numeric.position, 1e-12);
    EXPECT_NEAR(t.getEndVelocity(), numeric.velocity, 1e-12);
    EXPECT_DOUBLE_EQ(t.getEndTime(), 2.5);
    EXPECT_DOUBLE_EQ(t.getDurationOfPhase(2), 1.0);
    // Index 3 is one past the last phase: it reads as zero instead of throwing.
    EXPECT_EQ(t.getDurationOfPhase(3), 0.0);
    EXPECT_EQ(t.getAccelerationOfPhase(0), 4.0);
    EXPECT_EQ(t.getAccelerationOfPhase(3), 0.0);
    EXPECT_EQ(t.getInitialAcceleration(), 0.0);
    EXPECT_EQ(t.getEndAcceleration(), 0.0);

    // The jerk starts at 1 so that the zero expected below proves it was written.
    double p = 0, v = 0, a = 0, j = 1;
    t.getMovementState(0.25, p, v, a, j);
    EXPECT_EQ(a, 4.0);
    EXPECT_EQ(j, 0.0);
    EXPECT_NEAR(v, 3.0, 1e-12);
    EXPECT_NEAR(p, 1.0 + 2.0 * 0.25 + 2.0 * 0.25 * 0.25, 1e-12);

    // Exactly at the start the acceleration is 0, not the 4.0 of the first phase.
    t.getMovementState(0.0, p, v, a);
    EXPECT_EQ(p, 1.0);
    EXPECT_EQ(v, 2.0);
    EXPECT_EQ(a, 0.0);
    t.getMovementState(2.5, p, v, a);
    EXPECT_EQ(p, t.getEndPosition());
    EXPECT_EQ(a, 0.0);

    // Time 1.0 lies in the second phase, which spans 0.5 to 1.5. The end time itself already
    // counts as after the end.
    EXPECT_EQ(t.calculatePhaseNumberAndTimeInPhase(1.0).phaseNumber, 1u);
    EXPECT_EQ(t.calculatePhaseNumberAndTimeInPhase(2.5).phaseNumber, PhaseNumberAndTimeInPhase::AfterEnd);

    t.forceEndAcceleration(3.0);
    EXPECT_EQ(t.getEndAcceleration(), 0.0);
}

TEST(AccelerationControlledTrajectory, TwentyPhasesFitTheTwentyFirstThrows)
{
    AccelerationControlledTrajectory t;
    for (int i = 0; i < 20; ++i) {
        t.addAccelerationPhase(0.1, 1.0);
    }
    // Kept to show that the refused phase leaves the end position unchanged.
    const double end = t.getEndPosition();
    try {
        t.addAccelerationPhase(0.1, 1.0);
        FAIL();
    } catch (const RefValueChain::RefPosGeneratorInvalidNumberOfAccelerationPhases& e) {
        EXPECT_STREQ(e.what(), "Cannot add another acceleration phase!");
        EXPECT_EQ(e.getErrorNumber(), 1);
    }
    EXPECT_EQ(t.getNumberOfPhases(), 20u);
    EXPECT_EQ(t.getEndPosition(), end);
    t.addAccelerationPhase(0.0, 1.0); // nothing to append, nothing thrown
}

TEST(AccelerationControlledTrajectory, SetAccelerationPhasesTakesAtMostTwenty)
{
    double durations[20];
    double accelerations[20];
    for (int i = 0; i < 20; ++i) {
        durations[i] = 0.1;
        accelerations[i] = i;
    }
    AccelerationControlledTrajectory t;
    // The arrays hold 20 entries, so the count of 25 must be cut down before they are read.
    t.setAccelerationPhases(25, durations, accelerations);
    EXPECT_EQ(t.getNumberOfPhases(), 20u);
    EXPECT_EQ(t.getAccelerationOfPhase(19), 19.0);
}

TEST(AccelerationControlledTrajectory, AddTrajectoryAppendsPhasesAndRefusesJerkProfiles)
{
    AccelerationControlledTrajectory t = makeProfile();
    const AccelerationControlledTrajectory other = makeProfile();
    t.addTrajectory(other);
    EXPECT_EQ(t.getNumberOfPhases(), 6u);
    const TrajectoryTest::Integrated numeric = TrajectoryTest::integrate(t, 1.0, 2.0);
    EXPECT_NEAR(t.getEndPosition(), numeric.position, 1e-10);

    RefValueChain::JerkControlledTrajectory jerk;
    try {
        t.addTrajectory(jerk);
        FAIL();
    } catch (const RefValueChain::RefPosGeneratorInvalidHandle& e) {
        EXPECT_STREQ(e.what(), "invalid AccelerationControlledTrajectory handle!");
        EXPECT_EQ(e.getErrorNumber(), 28);
    }
    AccelerationControlledTrajectory full;
    for (int i = 0; i < 18; ++i) {
        full.addAccelerationPhase(0.1, 1.0);
    }
    // 18 + 3 phases exceed 20; the count stays 18, so no part of the other trajectory is appended.
    EXPECT_THROW(full.addTrajectory(other), RefValueChain::RefPosGeneratorInvalidNumberOfAccelerationPhases);
    EXPECT_EQ(full.getNumberOfPhases(), 18u);
}

} // namespace
