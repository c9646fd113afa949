/*
 * Steps chains of motion jobs cycle by cycle and checks which job is active, which state each job
 * ends in and when it may be deleted. The life test and the hand-over tests go through step(),
 * which either calculates the cycle or passes the active pointer on to the successor. After a
 * hand-over the new job is prepared from the old job's values, and completeHandOver() then
 * releases the old one. The remaining tests call termination, preparation, the operation mode
 * rules and the algorithm storage directly. forceState() puts a job into a start state without
 * running the steps that would lead there.
 */
#include "RefValueChain/Jobs/JobTestSupport.hpp"
#include "common/TestFileScope.hpp"

#include "RefValueChain/Axis/PositionInMovementRangeVerifierAdapter.hpp"
#include "RefValueChain/Jobs/MotionJobManagerIf.hpp"
#include "RefValueChain/Jobs/MotionJobParameter.hpp"
#include "RefValueChain/RefPosGeneratorException.hpp"
#include "Util/Exceptions.hpp"
#include "Util/TraceCapture.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>

namespace ZV_TEST_FILE_NAMESPACE {

using namespace JobTest;
using RefValueChain::MotionJobIf;
using ::testing::StrictMock;

// Stands in for the owner of the jobs so that a test can see whether a job reports itself for
// deletion. Used as a StrictMock, it turns a call without an expectation into a test failure.
class MockJobManager : public RefValueChain::MotionJobManagerIf {
public:
    MOCK_METHOD(void, markJobForDeletion, (MotionJobIf*), (override));
    MOCK_METHOD(void, deleteMotionJobsMarkedForDeletion, (), (override));
    MOCK_METHOD(void, forceTerminateSynchronousJobs, (RefValueChain::AxisIf*), (override));
    MOCK_METHOD(MotionJobIf*, createMotionJob, (RefValueChain::MotionJobParameter&), (override));
    MOCK_METHOD(MotionJobIf*, getMotionJobByHandle, (const Util::Handle<MotionJobIf>&), (const, override));
    MOCK_METHOD(Util::Handle<MotionJobIf>, getHandleOfMotionJob, (const MotionJobIf*), (const, override));
};

// One step of the job the chain runner calls active; returns whether the cycle was
// calculated.
bool step(MotionJobIf*& active, unsigned int cycle)
{
    // The address of the caller's pointer goes in, so a hand-over replaces active with the
    // successor. A false result means that nothing was calculated, and the caller steps again with
    // the same cycle number to run the new job.
    return active->performCyclicCalculationAndTraceActiveJob(cycle, &active);
}

// ---------------------------------------------------------------------------------------
// A whole life: started on the axis's idle job, prepared, executing, steady, interrupted
// by a buffered job that runs to done behind it, then a third job that ends in error.

TEST(JobLife, FromStartToDoneAbortedAndError)
{
    // The capture has to exist before the job is prepared, because the message written by
    // prepare() is looked up in it further down.
    Util::Trace::Capture trace(8, Util::Trace::Severity::debug);
    RefValueChain::PositionInMovementRangeVerifierAdapter verifier;
    TestJob idle = makeIdleJob();
    // The idle job plays the running job here, so the aborting append below has something to
    // abort.
    idle.forceState(JobState::executing);

    TestJob first;
    ScriptedAlgorithm& firstAlgorithm = giveAlgorithm(first);
    first.setConnectionToExecutingAxis(&verifier, nullptr, nullptr, nullptr);
    EXPECT_EQ(first.getState(), JobState::idle);
    EXPECT_TRUE(first.isNotUsedAndDeletable());
    EXPECT_FALSE(first.isActive());

    // An aborting append changes both jobs at once: the new one becomes scheduled, active and
    // blocked against deletion, while the running one is marked for abortion. The active pointer
    // moves later, in the next step.
    idle.appendToJobChain(&first, BufferMode::Aborting, 0.0);
    EXPECT_EQ(first.getState(), JobState::scheduledToBeExecuted);
    EXPECT_TRUE(first.isActive());
    EXPECT_FALSE(first.isNotUsedAndDeletable());
    EXPECT_EQ(idle.getState(), JobState::scheduledToBeAborted);

    // The idle job hands over at once; the runner prepares the new job from the axis.
    MotionJobIf* active = &idle;
    // Cycle 1 is used up by the hand-over without a calculation, which is why it is stepped a
    // second time after prepare().
    EXPECT_FALSE(step(active, 1));
    ASSERT_EQ(active, &first);
    // The hand-over cuts the link to the successor, so a finished job no longer reaches into the
    // chain. The idle job is deletable straight away, without completeHandOver(), because deletion
    // blocking has no effect on it.
    EXPECT_EQ(idle.getSubsequentJob(), nullptr);
    EXPECT_TRUE(idle.isNotUsedAndDeletable());
    const MovementValues axisValues(10.0, 0.0, 0.0);
    // The axis position is handed in explicitly: the scripted algorithm keeps 10.0 as its start
    // and moves on from there with each calculation.
    first.prepare(axisValues, verifier, 1, &idle);
    EXPECT_TRUE(first.isPrepared());
    EXPECT_EQ(firstAlgorithm.preparedFrom.position, 10.0);
    EXPECT_TRUE(trace.contains("<<< Prepare 2"));

    EXPECT_TRUE(step(active, 1));
    EXPECT_EQ(active, &first);
    EXPECT_EQ(first.getState(), JobState::executing);
    // One calculation moves the position by 1.0, from 10.0 to 11.0. Cycles 2 and 3 bring it to
    // 12.0 and 13.0, and 13.0 is the value the second job later starts from.
    EXPECT_EQ(first.getMovementValues().position, 11.0);
    EXPECT_EQ(first.getMovementValues().timeStamp, 1u);

    // The section reported by the algorithm decides the state after the calculation; reporting the
    // steady section turns executing into steady.
    firstAlgorithm.section = RefValueChain::DefinitionRangeSection::SteadyStateInDefinitionRange;
    EXPECT_TRUE(step(active, 2));
    EXPECT_EQ(first.getState(), JobState::steady);
    // Without a successor a steady job holds on.
    EXPECT_TRUE(step(active, 3));
    EXPECT_EQ(first.getState(), JobState::steady);

    TestJob second;
    // With this flag the job ends when it reaches the steady section, where the first job stayed
    // steady and waited for a successor.
    second.finishesWhenSteady = true;
    ScriptedAlgorithm& secondAlgorithm = giveAlgorithm(second);
    second.setConnectionToExecutingAxis(&verifier, nullptr, nullptr, nullptr);
    // The idle job is linked behind the second job before the append, so the chain is first,
    // second, idle and the second job has somewhere to hand over when it is done.
    second.setSubsequentJob(&idle);
    first.appendToJobChain(&second, BufferMode::Buffered, 0.0);
    EXPECT_EQ(first.getSubsequentJob(), &second);
    // The count is 1 although two jobs follow the first one: the idle job at the end of the chain
    // is not counted as buffered.
    EXPECT_EQ(first.getNumberOfBufferedJobs(), 1);

    // The steady job is interrupted by its buffered job within the same cycle.
    EXPECT_FALSE(step(active, 4));
    ASSERT_EQ(active, &second);
    EXPECT_EQ(first.getState(), JobState::aborted);
    EXPECT_FALSE(first.isActive());
    // It holds its place until the job after it is prepared.
    EXPECT_FALSE(first.isNotUsedAndDeletable());
    EXPECT_EQ(first.getMotionInterfaceErrorId(), Cds::MotionInterfaceResults::NoError);
    first.prepareSubsequentJob(4); // nothing linked any more
    // The aborted job is still read here, both for its movement values and as the previous job.
    // That is why it must stay undeletable up to this point.
    second.prepare(first.getMovementValues(), verifier, 4, &first);
    EXPECT_EQ(secondAlgorithm.preparedFrom.position, 13.0);
    // Lifts the deletion block. It has to come after prepare(), since from here on the old job may
    // be removed.
    first.completeHandOver();
    EXPECT_TRUE(first.isNotUsedAndDeletable());

    EXPECT_TRUE(step(active, 4));
    EXPECT_EQ(second.getState(), JobState::executing);
    secondAlgorithm.section = RefValueChain::DefinitionRangeSection::SteadyStateInDefinitionRange;
    // The cycle that reaches the steady section is still calculated and returns true. The job is
    // merely marked as scheduledToBeDone and already counts as inactive, while the active pointer
    // stays on it until the next step.
    EXPECT_TRUE(step(active, 5));
    EXPECT_EQ(second.getState(), JobState::scheduledToBeDone);
    EXPECT_TRUE(second.isActive() == false);
    const int calculationsBefore = secondAlgorithm.calculations;
    // Cycle 6 turns scheduledToBeDone into done and moves on to the idle job. The unchanged
    // calculation count shows that the algorithm was not asked again.
    EXPECT_FALSE(step(active, 6));
    EXPECT_EQ(active, &idle);
    EXPECT_EQ(second.getState(), JobState::done);
    EXPECT_EQ(secondAlgorithm.calculations, calculationsBefore);
    EXPECT_FALSE(second.isNotUsedAndDeletable());
    second.completeHandOver();
    EXPECT_TRUE(second.isNotUsedAndDeletable());

    // The third job is terminated with an error and hands itself to the manager.
    StrictMock<MockJobManager> manager;
    TestJob third;
    giveAlgorithm(third);
    third.setMotionJobManager(&manager);
    // The first hand-over left the idle job aborted, so it is set back to executing before another
    // job is appended to it.
    idle.forceState(JobState::executing);
    idle.appendToJobChain(&third, BufferMode::Aborting, 0.0);
    // Cycle 7 is stepped twice: the first step passes from the idle job to the third job, the
    // second one calculates the third job.
    EXPECT_FALSE(step(active, 7));
    EXPECT_TRUE(step(active, 7));
    EXPECT_EQ(third.getState(), JobState::executing);
    // Set just before the termination; no manager call is expected during the append and the two
    // steps above.
    EXPECT_CALL(manager, markJobForDeletion(&third));
    third.forceTerminationAndMarkForDeletion(true, Cds::MotionInterfaceResults::Type{77});
    EXPECT_EQ(third.getState(), JobState::error);
    EXPECT_EQ(third.getMotionInterfaceErrorId(), 77u);
    EXPECT_TRUE(third.isNotUsedAndDeletable());
}

// ---------------------------------------------------------------------------------------
// The step and the hand-over

TEST(JobStep, HandOverWithoutCalculating)
{
    // One start state of the active job and the state it must have after a single step with a
    // successor linked. For example, scheduledToBeDone becomes done, while error stays error.
    struct Case {
        JobState::Type state;
        JobState::Type stateAfter;
    };
    // Jobs that are finished or marked hand over in the next step; a steady job is
    // interrupted by its successor.
    const Case cases[] = {
        {JobState::scheduledToBeAborted, JobState::aborted}, {JobState::scheduledToBeDone, JobState::done},
        {JobState::done, JobState::done},                    {JobState::aborted, JobState::aborted},
        {JobState::error, JobState::error},                  {JobState::steady, JobState::aborted},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.state);
        TestJob job;
        ScriptedAlgorithm& algorithm = giveAlgorithm(job);
        // Scheduling the job is what blocks its deletion. forceState() then replaces the state but
        // leaves the block, so the check before completeHandOver() finds the job still held.
        job.setJobAsScheduledToBeExecuted();
        job.forceState(c.state);
        TestJob next;
        job.setSubsequentJob(&next);
        MotionJobIf* active = &job;
        EXPECT_FALSE(step(active, 3));
        EXPECT_EQ(active, &next);
        EXPECT_EQ(job.getSubsequentJob(), nullptr);
        EXPECT_EQ(job.getState(), c.stateAfter);
        EXPECT_EQ(algorithm.calculations, 0);
        // Released only once the chain has prepared the job after it.
        EXPECT_FALSE(job.isNotUsedAndDeletable());
        job.completeHandOver();
        EXPECT_TRUE(job.isNotUsedAndDeletable());
    }
}

// An executing job gives way in mid-movement just for a stop or error stop that is still waiting
// to run. With a positioning job behind it, or a stop that is already done, it calculates the
// cycle and stays executing.
TEST(JobStep, StopAndErrorStopInterruptARunningJob)
{
    struct Case {
        const char* name;
        MotionJobType::Type subsequentType;
        JobState::Type subsequentState;
        bool handsOver;
    };
    const Case cases[] = {
        {"error stop", MotionJobType::ErrorStop, JobState::scheduledToBeExecuted, true},
        {"stop", MotionJobType::Stop, JobState::scheduledToBeExecuted, true},
        {"stop already done", MotionJobType::Stop, JobState::done, false},
        {"positioning", MotionJobType::Positioning, JobState::scheduledToBeExecuted, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestJob job;
        ScriptedAlgorithm& algorithm = giveAlgorithm(job);
        job.setJobAsScheduledToBeExecuted();
        job.forceState(JobState::executing);
        TestJob next(c.subsequentType, PlcState::Stopping);
        // The successor's state is set directly, because the last condition for the interruption
        // is read from the successor and not from the running job.
        next.forceState(c.subsequentState);
        job.setSubsequentJob(&next);
        MotionJobIf* active = &job;
        // Handing over and calculating exclude each other, so the expected result is the inverse
        // of handsOver and the calculation count below is 0 or 1 to match.
        EXPECT_EQ(step(active, 1), !c.handsOver);
        EXPECT_EQ(active, c.handsOver ? static_cast<MotionJobIf*>(&next) : &job);
        EXPECT_EQ(job.getState(), c.handsOver ? JobState::aborted : JobState::executing);
        EXPECT_EQ(algorithm.calculations, c.handsOver ? 0 : 1);
    }
}

TEST(JobStep, SectionsOutsideTheProfileAreRefused)
{
    using Section = RefValueChain::DefinitionRangeSection;
    // None of these sections maps to a job state, so each must end in an exception instead of
    // leaving the job in a state that does not fit its profile.
    for (Section::Type section : {Section::Undefined, Section::BelowDefinitionRange, Section::AboveDefinitionRange,
                                  Section::PrepareStalled}) {
        TestJob job;
        giveAlgorithm(job).section = section;
        job.forceState(JobState::executing);
        try {
            // Called directly instead of through step(), so the exception comes straight from
            // evaluating the section.
            job.performBasicCalculationAndReturnJobForNextCycle(1);
            // Reached when nothing was thrown; without this line an accepted section would pass
            // unnoticed.
            ADD_FAILURE() << "section " << section << " accepted";
        } catch (const RefValueChain::RefPosGeneratorUnexpectedDefinitionRangeSection& e) {
            EXPECT_EQ(e.getResultCode(), 75u);
            EXPECT_STREQ(e.what(), "Cannot resolve getCurrentDefinitionRangeSection()-value");
        }
    }
}

TEST(JobStep, DismissingAJob)
{
    struct Case {
        JobState::Type state;
        JobState::Type after;
    };
    // Dismissing brings a job to its final state without a step. An idle or finished job keeps its
    // state, scheduledToBeDone still counts as success and becomes done, and the other states
    // become aborted.
    const Case cases[] = {
        {JobState::idle, JobState::idle},
        {JobState::scheduledToBeExecuted, JobState::aborted},
        {JobState::executing, JobState::aborted},
        {JobState::steady, JobState::aborted},
        {JobState::done, JobState::done},
        {JobState::aborted, JobState::aborted},
        {JobState::error, JobState::error},
        {JobState::scheduledToBeAborted, JobState::aborted},
        {JobState::scheduledToBeDone, JobState::done},
    };
    for (const Case& c : cases) {
        TestJob job;
        job.forceState(c.state);
        job.dismissJob();
        EXPECT_EQ(job.getState(), c.after) << "from " << c.state;
    }
}

// A position-controlled successor of a velocity-controlled job starts where the axis
// actually is; otherwise from the set-points of the job before it.
TEST(JobStep, SubsequentJobIsPreparedFromTheRightValues)
{
    RefValueChain::PositionInMovementRangeVerifierAdapter verifier;
    // These are the values of the axis itself. The position 7.5 differs from the job's set-point
    // 3.0, so the start position tells which source was used.
    verifier.setInitialMovementValues(MovementValues(7.5, 2.0, 0.0));
    struct Case {
        unsigned int mode;
        unsigned int subsequentMode;
        double expectedStart;
    };
    // Just the change from velocity to position takes the axis position 7.5. Torque to position
    // still starts from the set-point 3.0, so position control in the successor is not enough by
    // itself.
    const Case cases[] = {
        {OperationMode::Velocity, OperationMode::Position, 7.5},
        {OperationMode::Velocity, OperationMode::Velocity, 3.0},
        {OperationMode::Position, OperationMode::Position, 3.0},
        {OperationMode::Torque, OperationMode::Position, 3.0},
    };
    for (const Case& c : cases) {
        TestJob job(MotionJobType::MoveVel, PlcState::ContinuousMotion, c.mode);
        giveAlgorithm(job).forceMovementValues(MovementValues(3.0, 2.0, 0.0));
        job.setConnectionToExecutingAxis(&verifier, nullptr, nullptr, nullptr);
        TestJob next(MotionJobType::Positioning, PlcState::DiscreteMotion, c.subsequentMode);
        ScriptedAlgorithm& nextAlgorithm = giveAlgorithm(next);
        job.setSubsequentJob(&next);
        // The link is still in place here, as no step has handed over yet; the successor to
        // prepare is found through it.
        job.prepareSubsequentJob(9);
        EXPECT_TRUE(next.isPrepared());
        EXPECT_EQ(nextAlgorithm.preparedFrom.position, c.expectedStart) << c.mode << " -> " << c.subsequentMode;
    }
}

// ---------------------------------------------------------------------------------------
// Termination

TEST(JobTermination, ReleasesSuccessorsDownToTheIdleJob)
{
    TestJob idle = makeIdleJob();
    TestJob job;
    TestJob buffered;
    // Blocks deletion, so the checks below can tell a released job from one that is still held.
    job.setJobAsScheduledToBeExecuted();
    job.forceState(JobState::executing);
    job.setSubsequentJob(&buffered);
    buffered.setJobAsScheduledToBeExecuted();
    buffered.setSubsequentJob(&idle);

    // The last argument decides whether this job itself is released. The buffered job behind it is
    // released in any case and takes over the error state and the id 33.
    job.forceTermination(true, Cds::MotionInterfaceResults::Type{33}, false);
    EXPECT_EQ(job.getState(), JobState::error);
    EXPECT_EQ(job.getMotionInterfaceErrorId(), 33u);
    EXPECT_FALSE(job.isNotUsedAndDeletable()); // not released: still the axis's
    // The terminated job drops its successor, whereas the buffered job keeps its link to the idle
    // job, where the release stops.
    EXPECT_EQ(job.getSubsequentJob(), nullptr);
    EXPECT_EQ(buffered.getState(), JobState::error);
    EXPECT_EQ(buffered.getMotionInterfaceErrorId(), 33u);
    EXPECT_TRUE(buffered.isNotUsedAndDeletable());
    // The idle job stays linked and untouched.
    EXPECT_EQ(buffered.getSubsequentJob(), &idle);
    EXPECT_EQ(idle.getState(), JobState::idle);

    // Without the error flag a job in error keeps its error id.
    job.forceTermination(false, Cds::MotionInterfaceResults::Type{116}, true);
    // A termination without the error flag moves the job from error to aborted. Its id goes from
    // 33 to 0, and the 116 passed in does not show up as the job's error.
    EXPECT_EQ(job.getState(), JobState::aborted);
    EXPECT_EQ(job.getMotionInterfaceErrorId(), 0u);
}

// A job that reached its goal is not turned into a failure by a later termination: state and error
// id 0 stay as they are. It is still released and unlinked, and the buffered job behind it, which
// has not run, does get the error.
TEST(JobTermination, FinishedJobKeepsItsResult)
{
    for (JobState::Type finished : {JobState::done, JobState::scheduledToBeDone}) {
        TestJob job;
        job.setJobAsScheduledToBeExecuted();
        job.forceState(finished);
        TestJob buffered;
        buffered.setJobAsScheduledToBeExecuted();
        job.setSubsequentJob(&buffered);
        job.forceTermination(true, Cds::MotionInterfaceResults::Type{25}, true);
        EXPECT_EQ(job.getState(), finished);
        EXPECT_EQ(job.getMotionInterfaceErrorId(), 0u);
        EXPECT_TRUE(job.isNotUsedAndDeletable());
        EXPECT_EQ(buffered.getState(), JobState::error);
        EXPECT_EQ(job.getSubsequentJob(), nullptr);
    }
}

// The manager is optional. Without one the job is still aborted and released, and there is simply
// nobody to tell.
TEST(JobTermination, WithoutManagerNothingIsMarked)
{
    TestJob job;
    job.setJobAsScheduledToBeExecuted();
    job.forceTerminationAndMarkForDeletion(false, Cds::MotionInterfaceResults::Type{116});
    EXPECT_EQ(job.getState(), JobState::aborted);
    EXPECT_TRUE(job.isNotUsedAndDeletable());
}

// ---------------------------------------------------------------------------------------
// The CSx change rules

TEST(OperationModeRules, AbortingAndBufferedChanges)
{
    constexpr unsigned P = OperationMode::Position;
    constexpr unsigned V = OperationMode::Velocity;
    constexpr unsigned T = OperationMode::Torque;
    struct Case {
        unsigned previous;
        unsigned next;
        bool abortingAllowed;
        bool bufferedAllowed;
    };
    // Aborting is allowed within the same mode and from position to velocity. Buffering is allowed
    // for every pair except those that leave velocity, so torque to position may be buffered but
    // may not abort.
    const Case cases[] = {
        {P, P, true, true},  {P, V, true, true},  {P, T, false, true},  //
        {V, P, false, false}, {V, V, true, true}, {V, T, false, false}, //
        {T, P, false, true},  {T, V, false, true}, {T, T, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.previous << " -> " << c.next);
        // The three possible predecessors share the same mode and differ in job type, so a
        // different outcome for the same pair of modes comes from the type.
        TestJob running(MotionJobType::MoveVel, PlcState::ContinuousMotion, c.previous);
        TestJob halt(MotionJobType::Halt, PlcState::DiscreteMotion, c.previous);
        TestJob idle(MotionJobType::Idle, PlcState::Standstill, c.previous);
        TestJob newJob(MotionJobType::Relative, PlcState::DiscreteMotion, c.next);

        // Runs one of the two checks on the new job and returns the refusal text, or an empty
        // string if the change is accepted. The std::string result copies the text before the
        // exception that owns it is destroyed.
        auto refusal = [&](auto check, MotionJobIf* previous) -> std::string {
            try {
                (newJob.*check)(previous);
                return "";
            } catch (const RefValueChain::RefPosGeneratorException_OperationModeChangeNotAllowedForAxisNotInStandstill&
                         e) {
                EXPECT_EQ(e.getResultCode(), 121u);
                return e.what();
            }
        };
        using RefValueChain::MotionJobAbstract;
        const auto onAborting = &MotionJobAbstract::checkAndAdaptToOperationModeOfPreviousJobOnAborting;
        const auto onBuffered = &MotionJobAbstract::checkAndAdaptToOperationModeOfPreviousJobOnBuffered;

        EXPECT_EQ(refusal(onAborting, &running),
                  c.abortingAllowed ? "" : "For job type 3 switch CSx -> CSP not allowed!");
        // The text depends on which check refused and not on the actual pair of modes. The number
        // in it is the type of the job that was refused.
        EXPECT_EQ(refusal(onBuffered, &running), c.bufferedAllowed ? "" : "For job type 3 switch CSV -> CSx not allowed!");
        // An axis at rest may take any mode; a halt may be followed by any mode.
        EXPECT_EQ(refusal(onAborting, &idle), "");
        EXPECT_EQ(refusal(onBuffered, &idle), "");
        EXPECT_EQ(refusal(onBuffered, &halt), "");
        // Without a previous job there is no mode to change from, so both checks accept.
        EXPECT_EQ(refusal(onAborting, nullptr), "");
        EXPECT_EQ(refusal(onBuffered, nullptr), "");

        // These four questions are independent of whether the change is allowed. Going from
        // velocity to torque, for instance, is both a change from CSV and a change to CST,
        // although both checks refuse it.
        EXPECT_EQ(newJob.willOperationModeChangeToCsv(&running), c.previous != V && c.next == V);
        EXPECT_EQ(newJob.willOperationModeChangeFromCsvToCsx(&running), c.previous == V && c.next != V);
        EXPECT_EQ(newJob.willOperationModeChangeToCst(&running), c.previous != T && c.next == T);
        EXPECT_EQ(newJob.willOperationModeChangeFromCstToCsx(&running), c.previous == T && c.next != T);
    }
    TestJob job;
    // Without a previous job no change of mode is reported, even if the job has a mode of its own.
    EXPECT_FALSE(job.willOperationModeChangeToCsv(nullptr));
    EXPECT_FALSE(job.willOperationModeChangeFromCsvToCsx(nullptr));
    EXPECT_FALSE(job.willOperationModeChangeToCst(nullptr));
    EXPECT_FALSE(job.willOperationModeChangeFromCstToCsx(nullptr));
}

TEST(OperationModeRules, RefusalIsTraced)
{
    Util::Trace::Capture trace(8, Util::Trace::Severity::error);
    TestJob velocity(MotionJobType::MoveVel, PlcState::ContinuousMotion, OperationMode::Velocity);
    TestJob torque(MotionJobType::TorqueControl, PlcState::ContinuousMotion, OperationMode::Torque);
    // The refusal is both thrown and written to the trace at error level, which the capture above
    // lets through.
    EXPECT_THROW(torque.checkAndAdaptToOperationModeOfPreviousJobOnAborting(&velocity),
                 RefValueChain::RefPosGeneratorException_OperationModeChangeNotAllowedForAxisNotInStandstill);
    EXPECT_TRUE(trace.contains("For job type 14 switch CSx -> CSP not allowed!"));
}

// ---------------------------------------------------------------------------------------
// What every job does by itself

TEST(MotionJobAbstract, StartsIdleWithBufferModeSeven)
{
    TestJob job(MotionJobType::Positioning, PlcState::DiscreteMotion, OperationMode::Velocity);
    EXPECT_EQ(job.getState(), JobState::idle);
    EXPECT_EQ(job.getBufferMode(), BufferMode::AbortingWithoutTerminating);
    EXPECT_EQ(job.getTargetPlcState(), PlcState::DiscreteMotion);
    EXPECT_EQ(job.getCsxOperationMode(), OperationMode::Velocity);
    EXPECT_EQ(job.getMotionAlgorithm(), nullptr);
    EXPECT_EQ(job.getSubsequentJob(), nullptr);
    EXPECT_FALSE(job.isPrepared());
    // A job that has not been scheduled is not blocked, so one that was created but not used can
    // be removed at once.
    EXPECT_TRUE(job.isNotUsedAndDeletable());
    EXPECT_TRUE(job.hasFixedTargetPlcState());
    EXPECT_TRUE(job.isNoReactiveStopMovement());
    EXPECT_TRUE(job.isNeitherHaltNorIdle());
    EXPECT_FALSE(job.switchToDoneState());
    EXPECT_EQ(job.getIecId(), 0u);
}

TEST(MotionJobAbstract, Refusals)
{
    struct Case {
        const char* text;
        int code;
        // Wrapping the call delays it until the loop runs, so building the table does not throw.
        std::function<void()> call;
    };
    // Has no algorithm, which is what the refusals with error 101 rely on. It stands before the
    // table because the lambdas hold a reference to it.
    TestJob job;
    const Case cases[] = {
        {"Unknown plc-state in MotionJobAbstract::MotionJobAbstract()", 18,
         [] { TestJob bad(MotionJobType::Positioning, static_cast<PlcState::Type>(8)); }},
        {"Unknown plc-state in MotionJobAbstract::setTargetPlcState(state)", 18,
         [&] { job.setTargetPlcState(static_cast<PlcState::Type>(8)); }},
        {"MotionJobAbstract::setMotionAlgorithm(): motionAlgorithm is NULL", 10,
         [&] { job.setMotionAlgorithm(nullptr); }},
        {"No valid algorithm!", 101, [&] { job.getMovementValues(); }},
        {"No valid algorithm!", 101, [&] { job.forceMovementValues(MovementValues()); }},
        {"No valid algorithm!", 101, [&] { job.setPositionRelative(1.0); }},
        {"job does not define a target position", 1, [&] { job.getTargetPosition(); }},
        {"Element has no associated event ID", 50, [&] { job.getCallbackEventID(); }},
        {"Only cam jobs can handle start at master position", 129,
         [&] { job.MotionJobAbstract::notifyRequestOfStartAtMasterPosition(0.0, nullptr); }},
    };
    for (const Case& c : cases) {
        try {
            c.call();
            ADD_FAILURE() << c.text << ": not refused";
        } catch (const Util::Exception& e) {
            EXPECT_STREQ(e.what(), c.text);
            EXPECT_EQ(e.getErrorNumber(), c.code) << c.text;
        }
    }
    // The refused state 8 must not have been stored; the job still has the target state it was
    // built with.
    EXPECT_EQ(job.getTargetPlcState(), PlcState::DiscreteMotion);
    job.setTargetPlcState(PlcState::SynchronizedMotion);
    EXPECT_EQ(job.getTargetPlcState(), PlcState::SynchronizedMotion);
}

TEST(MotionJobAbstract, AlgorithmAreaHoldsOneAlgorithmDestroyedOnce)
{
    // Lives outside the block so that it outlasts the job and can still count the algorithm
    // destroyed by the job's destructor.
    int destructions = 0;
    {
        TestJob job;
        ScriptedAlgorithm& algorithm = giveAlgorithm(job, &destructions);
        EXPECT_EQ(job.getMotionAlgorithm(), &algorithm);
        try {
            // The area has room for one algorithm, so a second reservation is refused while the
            // first algorithm is still there.
            job.reserveAndGetMemoryForAlgorithm();
            ADD_FAILURE() << "second algorithm area";
        } catch (const Util::MemoryManagerException& e) {
            EXPECT_STREQ(e.what(), "Out of memory");
        }
        job.destroyAndFreeAlgorithm();
        EXPECT_EQ(destructions, 1);
        EXPECT_EQ(job.getMotionAlgorithm(), nullptr);
        // With the pointer already cleared, a repeated call does nothing and the count stays at 1.
        job.destroyAndFreeAlgorithm();
        EXPECT_EQ(destructions, 1);
        // The area is free again.
        giveAlgorithm(job, &destructions);
    }
    // A job that still holds its algorithm destroys it with itself.
    EXPECT_EQ(destructions, 2);
}

TEST(MotionJobAbstract, JobBuiltInASlotHasItsAlgorithmAreaInTheSlotBehindIt)
{
    using JobSlot = RefValueChain::MotionJobManagerIf::JobSlot;
    // The buffer needs the slot's alignment because objects are constructed directly in it. Being
    // static, it can be used in the lambda below without a capture.
    alignas(JobSlot::Alignment) static unsigned char memory[JobSlot::Size];
    // True if the area starts no earlier than the end of the job object and its full size still
    // ends inside the slot, so the algorithm neither overlaps the job nor runs past the memory.
    const auto inSlotBehind = [](const TestJob& job, const void* area) {
        const auto* bytes = static_cast<const unsigned char*>(area);
        return bytes >= reinterpret_cast<const unsigned char*>(&job) + sizeof(TestJob) &&
               bytes + RefValueChain::MotionJobAbstract::AlgorithmAreaSize <= memory + JobSlot::Size;
    };
    int destructions = 0;
    JobSlot slot(memory);
    TestJob* job = slot.construct<TestJob>();
    ScriptedAlgorithm* algorithm = &giveAlgorithm(*job, &destructions);
    EXPECT_TRUE(inSlotBehind(*job, algorithm));
    EXPECT_THROW(job->reserveAndGetMemoryForAlgorithm(), Util::MemoryManagerException);
    // The job takes its algorithm with it; the next job in the slot finds the area empty.
    slot.destroy();
    EXPECT_EQ(destructions, 1);
    // Reuses the same memory. Reserving the area works again because destroying the previous job
    // also ended its algorithm.
    job = slot.construct<TestJob>(MotionJobType::MoveVel);
    algorithm = &giveAlgorithm(*job, &destructions);
    EXPECT_TRUE(inSlotBehind(*job, algorithm));
    // This time the algorithm goes before its job, so destroying the slot afterwards must not
    // destroy it again and the count stays at 2.
    job->destroyAndFreeAlgorithm();
    EXPECT_EQ(destructions, 2);
    slot.destroy();
    EXPECT_EQ(destructions, 2);
}

TEST(MotionJobAbstract, PositionsAndCycleTimeAreTheAlgorithms)
{
    TestJob job;
    ScriptedAlgorithm& algorithm = giveAlgorithm(job);
    algorithm.forceMovementValues(MovementValues(4.0, 0.0, 0.0));
    job.setPositionAbsolute(10.0);
    EXPECT_EQ(job.getMovementValues().position, 10.0);
    // A relative move adds to the current position, 10.0 - 2.5 = 7.5, while the absolute one
    // before it replaced the 4.0.
    job.setPositionRelative(-2.5);
    EXPECT_EQ(job.getMovementValues().position, 7.5);
    job.forceMovementValues(MovementValues(1.0, 2.0, 3.0));
    // Read from the algorithm and not from the job, which shows that the job passes the values
    // through instead of keeping its own copy.
    EXPECT_EQ(algorithm.getMovementValues().velocity, 2.0);
    job.setCycleTime(0.004);
    EXPECT_EQ(algorithm.getCycleTime(), 0.004);
    EXPECT_EQ(job.getCycleTime(), 0.004);
}

TEST(MotionJobAbstract, DeletionBlocking)
{
    TestJob job;
    job.setJobAsScheduledToBeExecuted();
    EXPECT_FALSE(job.isNotUsedAndDeletable());
    job.unblockDeletion();
    EXPECT_TRUE(job.isNotUsedAndDeletable());
    // Resuming a released job blocks its deletion again, since it is back in use.
    job.continueExecuting();
    EXPECT_EQ(job.getState(), JobState::executing);
    EXPECT_FALSE(job.isNotUsedAndDeletable());

    // The idle job belongs to its axis and is never blocked.
    TestJob idle = makeIdleJob();
    // Either of these two calls would make an ordinary job undeletable; on the idle job both leave
    // it deletable.
    idle.setJobAsScheduledToBeExecuted();
    idle.blockDeletion();
    EXPECT_TRUE(idle.isNotUsedAndDeletable());
    EXPECT_FALSE(idle.isNeitherHaltNorIdle());
    EXPECT_FALSE(TestJob(MotionJobType::Halt).isNeitherHaltNorIdle());
}

// Two conditions must hold together: the job is finished and its direct successor is the idle job.
// A done job with another successor does not qualify, and neither does a steady job in front of
// the idle job.
TEST(MotionJobAbstract, ChangeToIdleJobImminent)
{
    TestJob idle = makeIdleJob();
    TestJob other;
    TestJob job;
    job.forceState(JobState::done);
    EXPECT_FALSE(job.isChangeToIdleJobImminent());
    job.setSubsequentJob(&other);
    EXPECT_FALSE(job.isChangeToIdleJobImminent());
    job.setSubsequentJob(&idle);
    EXPECT_TRUE(job.isChangeToIdleJobImminent());
    job.forceState(JobState::steady);
    EXPECT_FALSE(job.isChangeToIdleJobImminent());
}

TEST(MotionJobParameter, CarriesTypeAndRecord)
{
    // A null record is accepted and handed back as null, so whoever reads the parameters has to
    // allow for it.
    const RefValueChain::MotionJobParameter parameter(MotionJobType::Halt, nullptr);
    EXPECT_EQ(parameter.getMotionJobType(), MotionJobType::Halt);
    EXPECT_EQ(parameter.getAlgorithmParameters(), nullptr);
}

} // namespace
