/*
 * Checks a velocity job on its own, on a test axis stepped cycle by cycle, and as the factory
 * builds it. A job must first be given a ramp algorithm. It then prepares in its first step,
 * executes while the velocity climbs, and stays steady until another job takes over. The tests on
 * a followed axis register a follower before the job is prepared, because that count decides
 * whether a change to velocity control is refused. The factory tests take the mode from the
 * parameter record instead of the constructor.
 */
#include "RefValueChain/Jobs/MoveVelocityJob.hpp"

#include "RefValueChain/Algorithms/HoldPositionParameters.hpp"
#include "RefValueChain/Jobs/ContinuousJobTestSupport.hpp"
#include "Util/TraceCapture.hpp"
#include "common/AllocationCounter.hpp"
#include "common/TestFileScope.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace ZV_TEST_FILE_NAMESPACE {

using namespace ContinuousJobTest;
using RefValueChain::MoveVelocityJob;

static_assert(JobSlot::fits<MoveVelocityJob>);

// 100 units/s reached with 1000 units/s² and infinite jerk: 0.1 s, 100 cycles of 1 ms.
const ChangeVelocityParameters ToHundred(100.0, 1000.0, 1000.0, 0.0, OperationMode::Position);

TEST(MoveVelocityJob, PropertiesOfTheVelocityKind)
{
    // The mode shows up only in getCsxOperationMode; the other answers must be the same in both
    // modes.
    for (unsigned int mode : {OperationMode::Position, OperationMode::Velocity}) {
        SCOPED_TRACE(mode);
        MoveVelocityJob job(mode);
        EXPECT_EQ(job.getMotionJobType(), MotionJobType::MoveVel);
        EXPECT_EQ(job.getTargetPlcState(), PlcState::ContinuousMotion);
        EXPECT_EQ(job.getCsxOperationMode(), mode);
        EXPECT_TRUE(job.hasFixedTargetPlcState());
        EXPECT_TRUE(job.isAllowedToBeBuffered());
        EXPECT_TRUE(job.isNeitherHaltNorIdle());
        EXPECT_FALSE(job.hasTargetPosition());
        EXPECT_FALSE(job.needsHomedAxis());
        EXPECT_FALSE(job.automaticSwitchToStandstillWhenFinished());
    }
}

TEST(MoveVelocityJob, TakesOnlyAChangeVelocityAlgorithm)
{
    MoveVelocityJob job(OperationMode::Position);
    EXPECT_EQ(failureOf([&] { job.setMotionAlgorithm(nullptr); }).resultCode, 10);

    // An algorithm that is not null but of the wrong kind is refused with the same code 10. Both
    // getters must still return null afterwards, so a refused pointer is not kept.
    ScriptedAlgorithm other;
    EXPECT_EQ(failureOf([&] { job.setMotionAlgorithm(&other); }).resultCode, 10);
    EXPECT_EQ(job.getMotionAlgorithm(), nullptr);
    EXPECT_EQ(job.getChangeVelocityAlgorithm(), nullptr);

    ChangeVelocityAlgorithm& ramp = giveRamp(job, ToHundred);
    EXPECT_EQ(job.getMotionAlgorithm(), &ramp);
    EXPECT_EQ(job.getChangeVelocityAlgorithm(), &ramp);
    // Freeing must also clear the job's pointer, or the getter would hand out a destroyed
    // algorithm.
    job.destroyAndFreeAlgorithm();
    EXPECT_EQ(job.getChangeVelocityAlgorithm(), nullptr);
}

TEST(MoveVelocityJob, RampsToItsVelocityAndStaysSteadyUntilAborted)
{
    Axis axis;
    MoveVelocityJob job(OperationMode::Position);
    ChangeVelocityAlgorithm& ramp = giveRamp(job, ToHundred);
    axis.start(job);

    Util::Trace::Capture capture(8);
    std::vector<JobState::Type> states;
    double lastPosition = 0.0;
    // 150 cycles outlast the ramp of about 100, which leaves some 50 cycles to show that the
    // steady state holds.
    for (int cycle = 1; cycle <= 150; ++cycle) {
        const MovementValues values = axis.step();
        EXPECT_GE(values.position, lastPosition);
        lastPosition = values.position;
        states.push_back(job.getState());
    }
    EXPECT_TRUE(capture.contains("Use moveVelocity with mode 0"));
    // An endless run needs the position limit of the algorithm.
    EXPECT_TRUE(ramp.isPositionThresholdSet());
    EXPECT_EQ(states.front(), JobState::executing);
    const auto firstSteady = std::find(states.begin(), states.end(), JobState::steady);
    // Without this stop the all_of below would run over an empty range and pass although the job
    // never became steady.
    ASSERT_NE(firstSteady, states.end());
    // Index 0 holds the state after cycle 1, so index 100 is cycle 101, the first one after a ramp
    // of 100 cycles. Two cycles either way are allowed.
    EXPECT_NEAR(static_cast<double>(firstSteady - states.begin()), 100.0, 2.0);
    EXPECT_TRUE(std::all_of(firstSteady, states.end(), [](JobState::Type s) { return s == JobState::steady; }));
    EXPECT_DOUBLE_EQ(job.getMovementValues().velocity, 100.0);

    TestJob next(MotionJobType::Positioning, PlcState::DiscreteMotion);
    giveAlgorithm(next);
    axis.start(next);
    // The states are read only after this step, in which the chain makes the change from the
    // running job to the next one.
    axis.step();
    EXPECT_EQ(job.getState(), JobState::aborted);
    EXPECT_EQ(axis.active, &next);
}

TEST(MoveVelocityJob, RunsWithoutAllocatingInTheCycle)
{
    Axis axis;
    MoveVelocityJob job(OperationMode::Velocity);
    giveRamp(job, ToHundred);
    axis.start(job);
    axis.step(); // the preparation
    // Counting starts after the first step, so what the preparation allocates is left out.
    TestSupport::AllocationCounter allocations;
    for (int cycle = 0; cycle < 200; ++cycle) {
        axis.step();
    }
    EXPECT_EQ(allocations.count(), 0U);
    // Ending steady shows that the 200 counted cycles covered both the ramp of about 100 cycles
    // and the steady run behind it.
    EXPECT_EQ(job.getState(), JobState::steady);
}

// ---------------------------------------------------------------------------------------
// An axis that others follow

TEST(MoveVelocityJob, AFollowedAxisChangesToVelocityControlOnlyFromRest)
{
    // A refusal needs three things at once: a follower, a change from Position to Velocity, and a
    // previous job that is neither halt nor idle. The first row has all three, and the other rows
    // each take one away.
    for (const CsvSwitchCase& c : {
             CsvSwitchCase{"moving positioning to CSV", true, MotionJobType::Positioning, OperationMode::Position,
                        OperationMode::Velocity, true},
             CsvSwitchCase{"halt to CSV", true, MotionJobType::Halt, OperationMode::Position, OperationMode::Velocity,
                        false},
             CsvSwitchCase{"idle to CSV", true, MotionJobType::Idle, OperationMode::Position, OperationMode::Velocity,
                        false},
             CsvSwitchCase{"moving positioning to CSP", true, MotionJobType::Positioning, OperationMode::Position,
                        OperationMode::Position, false},
             CsvSwitchCase{"CSV to CSV", true, MotionJobType::MoveVel, OperationMode::Velocity, OperationMode::Velocity,
                        false},
             CsvSwitchCase{"nobody follows", false, MotionJobType::Positioning, OperationMode::Position,
                        OperationMode::Velocity, false},
         }) {
        SCOPED_TRACE(c.name);
        RefValueChain::Axis::AxisSynchronousMotionReferenceCounter followers;
        // One registered motion is enough to make the axis count as followed.
        if (c.followed) {
            followers.registerSynchronousMotion(FollowType::Incremental);
        }
        RefValueChain::PositionInMovementRangeVerifierAdapter verifier;
        TestJob previous(c.previousType, PlcState::DiscreteMotion, c.previousMode);
        giveAlgorithm(previous);
        MoveVelocityJob job(c.jobMode);
        giveRamp(job, ToHundred);

        // A null text stands for a job that must be prepared without a refusal.
        expectPreparedOrRefusedAsMaster(
            job, previous, followers, verifier,
            c.refused ? "Axis used as master must not switch CSP -> CSV but in standstill!" : nullptr);
    }
}

// The same change as in the refused row above, but through the chain of an axis at rest, where it
// must go through.
TEST(MoveVelocityJob, AFollowedAxisAtRestMayChangeToVelocityControlInTheChain)
{
    MasterAxis axis;
    axis.followers.registerSynchronousMotion(FollowType::Absolute);
    MoveVelocityJob job(OperationMode::Velocity);
    giveRamp(job, ToHundred);
    axis.start(job);
    axis.step();
    EXPECT_TRUE(job.isPrepared());
    EXPECT_EQ(axis.active, &job);
}

// ---------------------------------------------------------------------------------------
// Built by the factory

TEST(MoveVelocityJob, FactoryBuildsItInTheModeOfItsRecord)
{
    for (OperationMode::Type mode : {OperationMode::Position, OperationMode::Velocity}) {
        SCOPED_TRACE(mode);
        Factory factory;
        // The capture has to exist before create runs, since the expected line is traced while the
        // job is built.
        Util::Trace::Capture capture(7);
        const ChangeVelocityParameters record(25.0, 100.0, 200.0, 0.0, mode);
        MotionJobIf* job = factory.create(MotionJobType::MoveVel, &record);
        ASSERT_NE(job, nullptr);
        EXPECT_EQ(job->getMotionJobType(), MotionJobType::MoveVel);
        EXPECT_EQ(job->getCsxOperationMode(), static_cast<unsigned int>(mode));
        EXPECT_TRUE(capture.contains("MoveVel uses " + std::to_string(mode)));
        auto* algorithm = dynamic_cast<ChangeVelocityAlgorithm*>(job->getMotionAlgorithm());
        ASSERT_NE(algorithm, nullptr);
        // The record's values are handed through and not computed, so exact comparison holds: 25
        // is its first number and 200 its third.
        EXPECT_EQ(algorithm->getDesiredVelocity(), 25.0);
        EXPECT_EQ(algorithm->getDecelerationThreshold(), 200.0);
    }
}

TEST(MoveVelocityJob, FactoryRefusesAnotherRecordAndLeavesTheSlotEmpty)
{
    Factory factory;
    const RefValueChain::HoldPositionParameters record;
    const Failure failure = failureOf([&] { factory.create(MotionJobType::MoveVel, &record); });
    EXPECT_EQ(failure.resultCode, 1);
    // After the refusal the slot must hold no job, not a half-built one.
    EXPECT_EQ(factory.slot.getJob(), nullptr);
}

} // namespace
