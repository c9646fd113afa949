/*
 * Checks the torque job on its own and on a small test axis: how its ramp moves in a cycle, which
 * jobs it accepts as successors, when a followed axis may change to it, and how the factory builds
 * it. The tests build an algorithm in the job's own memory, start the job on the axis and step the
 * cycles by hand, comparing torque, section and job state after them. Refusals are caught and
 * compared by result code and text, with -1 standing for a call that was not refused. Table cases
 * get a fresh axis or job, because an accepted successor changes the state of the job before it.
 */
#include "RefValueChain/Jobs/TorqueControlJob.hpp"

#include "RefValueChain/Algorithms/TorqueControlAlgorithm.hpp"
#include "RefValueChain/Algorithms/TorqueControlParameters.hpp"
#include "RefValueChain/Jobs/ContinuousJobTestSupport.hpp"
#include "RefValueChain/Jobs/StopJob.hpp"
#include "common/AllocationCounter.hpp"
#include "common/TestFileScope.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <new>
#include <ostream>
#include <vector>

namespace ZV_TEST_FILE_NAMESPACE {

using namespace ContinuousJobTest;
using RefValueChain::DefinitionRangeSection;
using RefValueChain::TorqueControlAlgorithm;
using RefValueChain::TorqueControlJob;
using RefValueChain::TorqueControlParameters;

// Checked while compiling: a torque job that outgrows the slot stops the build here, before a test
// could construct one in too little memory.
static_assert(JobSlot::fits<TorqueControlJob>);

// Gives the job a ramp in its own reserved memory. The reference returned points into the job, so
// it must not be used once the job is gone. The parameters are set before the job takes the
// algorithm.
TorqueControlAlgorithm& giveTorqueRamp(TorqueControlJob& job, const TorqueControlParameters& parameters,
                                       double cycleTime = CycleTime)
{
    auto* algorithm = ::new (job.reserveAndGetMemoryForAlgorithm()) TorqueControlAlgorithm();
    algorithm->setParameters(&parameters);
    job.setMotionAlgorithm(algorithm);
    job.setCycleTime(cycleTime);
    return *algorithm;
}

// ---------------------------------------------------------------------------------------
// The ramp, cycle by cycle

struct RampCase {
    const char* name;
    double startTorque;
    double desiredTorque;
    double torqueRamp; // per second
    double cycleTime;
    // Counted from 1: the first cycle whose torque equals desiredTorque.
    int cycleReachingTarget;
    // Also counted from 1. It is one later than cycleReachingTarget when whole steps land on the
    // target, and the same cycle when a step is cut at the target or there is nothing left to
    // ramp.
    int firstSteadyCycle;
};

// GoogleTest prints a parameter through this operator; without it a failure would show the bytes
// of the struct.
std::ostream& operator<<(std::ostream& out, const RampCase& c)
{
    return out << c.name;
}

class TorqueControlJobRamp : public ::testing::TestWithParam<RampCase> {};

TEST_P(TorqueControlJobRamp, ReachesTheTargetInItsCycleAndReportsSteadyFromTheSectionAfterIt)
{
    const RampCase& c = GetParam();
    Axis axis;
    // The ramp starts from the values of the job before it, so the start torque is forced into the
    // idle job before the torque job is started.
    axis.idle.forceMovementValues(MovementValues(12.5, 0.0, 0.0, c.startTorque));
    TorqueControlJob job;
    const TorqueControlAlgorithm& ramp = giveTorqueRamp(job, TorqueControlParameters(c.desiredTorque, c.torqueRamp),
                                                        c.cycleTime);
    axis.start(job);

    // Two cycles beyond the first steady one show that the job stays steady and the torque stays
    // at the target.
    const int lastCycle = c.firstSteadyCycle + 2;
    for (int cycle = 1; cycle <= lastCycle; ++cycle) {
        SCOPED_TRACE(cycle);
        const MovementValues values = axis.step();
        ASSERT_EQ(axis.active, &job);
        if (cycle < c.cycleReachingTarget) {
            EXPECT_NE(values.torque, c.desiredTorque);
        } else {
            EXPECT_DOUBLE_EQ(values.torque, c.desiredTorque);
        }
        // Section and job state are derived from the same cycle number: the job must turn steady
        // in the very cycle in which its algorithm reports the steady section.
        const bool steady = cycle >= c.firstSteadyCycle;
        EXPECT_EQ(ramp.getCurrentDefinitionRangeSection(),
                  steady ? DefinitionRangeSection::SteadyStateInDefinitionRange
                         : DefinitionRangeSection::InDefinitionRange);
        EXPECT_EQ(job.getState(), steady ? JobState::steady : JobState::executing);
        // The torque ramp leaves position and velocity where they were.
        EXPECT_EQ(values.position, 12.5);
        EXPECT_EQ(values.velocity, 0.0);
    }
}

// Example of the cut step: from 0 towards -2.5 the torque goes to -1, then -2, and the third step
// would reach -3, so it is cut at -2.5 and cycle 3 is steady already. The lambda takes the test
// names from the cases, so these must be unique and made of letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Examples, TorqueControlJobRamp,
    ::testing::Values(
        // Ten steps of 1 reach 10 in the tenth cycle; only the eleventh finds the target.
        RampCase{"Up0To10At1000PerSecondIn1ms", 0.0, 10.0, 1000.0, 0.001, 10, 11},
        RampCase{"Down10To0At1000PerSecondIn1ms", 10.0, 0.0, 1000.0, 0.001, 10, 11},
        RampCase{"SameStepFromHalfTheRampInTwiceTheCycle", 0.0, 10.0, 500.0, 0.002, 10, 11},
        // A step that passes the target is cut at it and is steady at once.
        RampCase{"OvershootingStepIsCutAtTheTarget", 0.0, -2.5, 1000.0, 0.001, 3, 3},
        // No ramp: the first step jumps to the target.
        RampCase{"RampZeroJumpsAtOnce", 0.0, 10.0, 0.0, 0.001, 1, 1},
        RampCase{"StartAtTheTarget", 4.0, 4.0, 1000.0, 0.001, 1, 1}),
    [](const ::testing::TestParamInfo<RampCase>& info) { return std::string(info.param.name); });

TEST(TorqueControlJob, RampsWithoutAllocatingInTheCycle)
{
    Axis axis;
    TorqueControlJob job;
    giveTorqueRamp(job, TorqueControlParameters(10.0, 1000.0));
    axis.start(job);
    axis.step(); // the preparation
    // Counting starts after the first step, so the preparation may allocate. The twenty cycles
    // counted cover the rest of the ramp, nine steps of 1, and the steady cycles after it.
    TestSupport::AllocationCounter allocations;
    for (int cycle = 0; cycle < 20; ++cycle) {
        axis.step();
    }
    EXPECT_EQ(allocations.count(), 0U);
    EXPECT_EQ(job.getState(), JobState::steady);
}

// ---------------------------------------------------------------------------------------
// The kind of job

TEST(TorqueControlJob, PropertiesOfTheTorqueKind)
{
    // No algorithm is given to the job: these answers must come from the kind of job alone and
    // hold before it has a ramp.
    TorqueControlJob job;
    EXPECT_EQ(job.getMotionJobType(), MotionJobType::TorqueControl);
    EXPECT_EQ(job.getTargetPlcState(), PlcState::ContinuousMotion);
    EXPECT_EQ(job.getCsxOperationMode(), OperationMode::Torque);
    EXPECT_TRUE(job.hasFixedTargetPlcState());
    EXPECT_TRUE(job.isAllowedToBeBuffered());
    EXPECT_FALSE(job.hasTargetPosition());
    EXPECT_FALSE(job.automaticSwitchToStandstillWhenFinished());
}

TEST(TorqueControlJob, HandsTheStallTorqueToItsAlgorithm)
{
    TorqueControlJob job;
    // Without an algorithm there is nothing to hand the value to, and the call is refused with a
    // code of its own.
    EXPECT_EQ(failureOf([&] { job.setContinuousStallTorqueOfDrive(1.0); }).resultCode, 101);

    giveTorqueRamp(job, TorqueControlParameters(100.0, 1000.0));
    // The desired torque is compared with 30 times the stall torque: 100 / 4 = 25 passes, while
    // 100 / 3 is about 33.3 and is refused.
    EXPECT_EQ(failureOf([&] { job.setContinuousStallTorqueOfDrive(4.0); }).resultCode, -1);
    const Failure refused = failureOf([&] { job.setContinuousStallTorqueOfDrive(3.0); });
    EXPECT_EQ(refused.resultCode, 128);
    EXPECT_EQ(refused.text, "Required torque exceeds stall torque by a factor more then 30!");
}

// ---------------------------------------------------------------------------------------
// Who may follow a torque job

struct SuccessorCase {
    MotionJobType::Type type;
    bool accepted;
};

TEST(TorqueControlJob, OnlyIdleTorqueAndStopJobsMayFollowIt)
{
    for (const SuccessorCase& c :
         {SuccessorCase{MotionJobType::Idle, true}, SuccessorCase{MotionJobType::TorqueControl, true},
          SuccessorCase{MotionJobType::Stop, true}, SuccessorCase{MotionJobType::MoveVel, false},
          SuccessorCase{MotionJobType::Halt, false}, SuccessorCase{MotionJobType::Positioning, false},
          SuccessorCase{MotionJobType::Absolute, false}, SuccessorCase{MotionJobType::Gear, false},
          SuccessorCase{MotionJobType::Custom, false},
          // An error stop that the PLC starts itself; the axis's own error reaction ends
          // the chain first (see the coordinator test below).
          SuccessorCase{MotionJobType::ErrorStop, false}}) {
        SCOPED_TRACE(c.type);
        // A fresh axis and job for each kind, because an accepted successor leaves the job
        // scheduled to be aborted and would spoil the next case.
        Axis axis;
        TorqueControlJob job;
        giveTorqueRamp(job, TorqueControlParameters(10.0, 1000.0));
        axis.start(job);
        axis.step();
        ASSERT_EQ(job.getState(), JobState::executing);

        // Same mode, so that only the kind decides.
        TestJob next(c.type, PlcState::ContinuousMotion, OperationMode::Torque);
        giveAlgorithm(next);
        // Both outcomes are taken as a Failure, so one table serves accepted and refused kinds.
        const Failure failure = failureOf([&] { job.appendToJobChain(&next, BufferMode::Aborting, 0.0); });
        if (c.accepted) {
            EXPECT_EQ(failure.resultCode, -1) << failure.text;
            EXPECT_EQ(job.getSubsequentJob(), &next);
            EXPECT_EQ(job.getState(), JobState::scheduledToBeAborted);
            EXPECT_EQ(next.getState(), JobState::scheduledToBeExecuted);
        } else {
            // A refusal must leave no trace: the running job keeps executing without a successor,
            // and the refused job stays idle and could be started elsewhere.
            EXPECT_EQ(failure.resultCode, 126);
            EXPECT_EQ(failure.text, "TorqueControlJob::appendToJobChain");
            EXPECT_EQ(job.getSubsequentJob(), nullptr);
            EXPECT_EQ(job.getState(), JobState::executing);
            EXPECT_EQ(next.getState(), JobState::idle);
        }
    }
}

TEST(TorqueControlJob, AStopJobTakesOverAndRunsInTheTorqueMode)
{
    Axis axis;
    TorqueControlJob job;
    giveTorqueRamp(job, TorqueControlParameters(10.0, 1000.0));
    axis.start(job);
    axis.step();

    RefValueChain::StopJob stop;
    // The stop is set up for the position mode on purpose; the last check shows that it takes over
    // the torque mode of the job it follows.
    giveRamp(stop, ChangeVelocityParameters(0.0, 1000.0, 1000.0, 0.0, OperationMode::Position));
    axis.start(stop);
    EXPECT_EQ(job.getSubsequentJob(), &stop);
    EXPECT_EQ(stop.getCsxOperationMode(), OperationMode::Torque);
}

TEST(TorqueControlJob, AMissingJobIsRefusedByTheChain)
{
    TorqueControlJob job;
    // The text is the one of the common chain, so a null pointer must get there without being read
    // for its kind first.
    EXPECT_EQ(failureOf([&] { job.appendToJobChain(nullptr, BufferMode::Aborting, 0.0); }).text,
              "No job to append to the job chain");
}

// ---------------------------------------------------------------------------------------
// An axis that others follow

struct MasterCase {
    const char* name;
    bool followed;
    MotionJobType::Type previousType;
    unsigned int previousMode;
    // True when the preparation must fail with the text for a master axis.
    bool refused;
};

TEST(TorqueControlJob, AFollowedAxisChangesToTorqueControlOnlyFromRest)
{
    for (const MasterCase& c : {
             MasterCase{"idle job", true, MotionJobType::Idle, OperationMode::Position, false},
             // Unlike a change to velocity control, a halt does not count as rest.
             MasterCase{"halt", true, MotionJobType::Halt, OperationMode::Position, true},
             MasterCase{"moving positioning", true, MotionJobType::Positioning, OperationMode::Position, true},
             MasterCase{"velocity control", true, MotionJobType::MoveVel, OperationMode::Velocity, true},
             MasterCase{"torque control already", true, MotionJobType::TorqueControl, OperationMode::Torque, false},
             MasterCase{"nobody follows", false, MotionJobType::Positioning, OperationMode::Position, false},
         }) {
        SCOPED_TRACE(c.name);
        RefValueChain::Axis::AxisSynchronousMotionReferenceCounter followers;
        if (c.followed) {
            // One registered follower is what makes the axis a master; without it the job before
            // does not matter, as the last case shows.
            followers.registerSynchronousMotion(FollowType::Absolute);
        }
        RefValueChain::PositionInMovementRangeVerifierAdapter verifier;
        TestJob previous(c.previousType, PlcState::ContinuousMotion, c.previousMode);
        giveAlgorithm(previous);
        TorqueControlJob job;
        giveTorqueRamp(job, TorqueControlParameters(10.0, 1000.0));

        // A null text stands for a preparation that must succeed.
        expectPreparedOrRefusedAsMaster(
            job, previous, followers, verifier,
            c.refused ? "Axis used as master must not switch to CST but in standstill!" : nullptr);
    }
}

// ---------------------------------------------------------------------------------------
// Built by the factory

TEST(TorqueControlJob, FactoryBuildsItWithATorqueAlgorithmInItsSlot)
{
    Factory factory;
    const TorqueControlParameters record(7.0, 50.0);
    MotionJobIf* job = factory.create(MotionJobType::TorqueControl, &record);
    ASSERT_NE(job, nullptr);
    EXPECT_EQ(job->getMotionJobType(), MotionJobType::TorqueControl);
    EXPECT_EQ(job->getCsxOperationMode(), OperationMode::Torque);
    // The factory returns just the interface, so the cast proves that the algorithm built into the
    // slot is the torque kind before its parameters are compared with the record.
    auto* algorithm = dynamic_cast<TorqueControlAlgorithm*>(job->getMotionAlgorithm());
    ASSERT_NE(algorithm, nullptr);
    EXPECT_EQ(algorithm->getParameters().getDesiredTorque(), 7.0);
    EXPECT_EQ(algorithm->getParameters().getTorqueRamp(), 50.0);
}

TEST(TorqueControlJob, FactoryRefusesAnotherRecordAndLeavesTheSlotEmpty)
{
    Factory factory;
    // A record of the wrong class for the kind asked for. The factory must find this out before a
    // job is left in the slot, which the empty slot shows.
    const ChangeVelocityParameters record(1.0, 10.0, 10.0, 0.0, OperationMode::Position);
    const Failure failure = failureOf([&] { factory.create(MotionJobType::TorqueControl, &record); });
    EXPECT_EQ(failure.resultCode, 1);
    EXPECT_EQ(factory.slot.getJob(), nullptr);
}

} // namespace
