/*
 * Exercises how a motion job is appended behind a running one, and what that does to the states
 * and links of the jobs already chained. Each test builds a small chain of TestJob objects by
 * hand, usually active, perhaps buffered, then idle, forces the active job into a state and calls
 * appendToJobChain or setSubsequentJob. It then reads back states, successor pointers, buffer mode
 * and deletability, or the number and text of the exception. The recurring rule is that a refused
 * append leaves the chain exactly as it was. Setup order matters, because setSubsequentJob itself
 * checks the PLC state transition.
 */
#include "RefValueChain/Jobs/JobTestSupport.hpp"
#include "common/TestFileScope.hpp"

#include "RefValueChain/Axis/AxisStateMachine.hpp"
#include "RefValueChain/AxisException.hpp"
#include "RefValueChain/RefPosGeneratorException.hpp"
#include "Util/Exceptions.hpp"
#include "Util/TraceCapture.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace ZV_TEST_FILE_NAMESPACE {

using namespace JobTest;

// ---------------------------------------------------------------------------------------
// The buffer-mode table: every mode against an active job in each state that matters,
// with and without a buffered job.

enum class Buffered { None, Plain, Stop };
// BehindActive means the new job becomes the direct successor of the active one; BehindBuffered
// means it lands one place further back. Refused expects an exception with the row's code, Ignored
// a normal return; both expect an unchanged chain.
enum class Outcome { BehindActive, BehindBuffered, Refused, Ignored };

// One row describes the chain before the call, the appended job and the result. The loop in
// BufferModeTable reads it, so a new field also needs a check there.
struct ChainCase {
    const char* name;
    // Kept as a plain number so that rows can also pass values above 7, such as 8 and 255.
    std::uint32_t mode;
    MotionJobType::Type activeType;
    JobState::Type activeState;
    Buffered buffered;
    MotionJobType::Type newType;
    Outcome outcome;
    int code;                       // Refused only
    JobState::Type activeStateAfter; // linked outcomes
    // Compared only when the row has a buffered job; in rows with Buffered::None the idle given
    // here is just a filler.
    JobState::Type bufferedStateAfter;
};

constexpr auto Pos = MotionJobType::Positioning;
constexpr auto Cam = MotionJobType::Cam;

// Gives a job the PLC state that fits its type. The state must fit, because linking two jobs
// checks the transition between their target states and would throw during setup if the pair were
// forbidden.
PlcState::Type targetOf(MotionJobType::Type type)
{
    switch (type) {
    case MotionJobType::MoveVel:
        return PlcState::ContinuousMotion;
    case MotionJobType::Stop:
        return PlcState::Stopping;
    case MotionJobType::Cam:
        return PlcState::SynchronizedMotion;
    default:
        return PlcState::DiscreteMotion;
    }
}

// Row order is name, mode, active type and state, buffered job, new type, outcome, code, then the
// two states afterwards. For example, "0 on steady with buffered" expects the active job to go
// from steady to scheduledToBeAborted, the buffered one to aborted, and the new job to sit
// directly behind the active one.
const ChainCase chainCases[] = {
    // Aborting: the active job is marked to hand over (unless in error); a buffered job
    // is terminated as aborted and released; a buffered stop job refuses.
    {"0 on executing", 0, Pos, JobState::executing, Buffered::None, Pos, Outcome::BehindActive, 0,
     JobState::scheduledToBeAborted, JobState::idle},
    {"0 on scheduled", 0, Pos, JobState::scheduledToBeExecuted, Buffered::None, Pos, Outcome::BehindActive, 0,
     JobState::scheduledToBeAborted, JobState::idle},
    {"0 on steady with buffered", 0, Pos, JobState::steady, Buffered::Plain, Pos, Outcome::BehindActive, 0,
     JobState::scheduledToBeAborted, JobState::aborted},
    {"0 on error with buffered", 0, Pos, JobState::error, Buffered::Plain, Pos, Outcome::BehindActive, 0,
     JobState::error, JobState::aborted},
    {"0 with buffered stop", 0, Pos, JobState::executing, Buffered::Stop, Pos, Outcome::Refused, 13,
     JobState::executing, JobState::scheduledToBeExecuted},
    // Buffered: behind the last job of the chain; one buffered job at most.
    {"1 on executing", 1, Pos, JobState::executing, Buffered::None, Pos, Outcome::BehindActive, 0, JobState::executing,
     JobState::idle},
    {"1 on steady with buffered", 1, Pos, JobState::steady, Buffered::Plain, Pos, Outcome::Refused, 16,
     JobState::steady, JobState::scheduledToBeExecuted},
    {"1 on error with buffered", 1, Pos, JobState::error, Buffered::Plain, Pos, Outcome::Refused, 16, JobState::error,
     JobState::scheduledToBeExecuted},
    {"1 on scheduledToBeAborted with successor", 1, Pos, JobState::scheduledToBeAborted, Buffered::Plain, Pos,
     Outcome::BehindBuffered, 0, JobState::scheduledToBeAborted, JobState::scheduledToBeExecuted},
    {"1 on aborted with successor", 1, Pos, JobState::aborted, Buffered::Plain, Pos, Outcome::BehindBuffered, 0,
     JobState::aborted, JobState::scheduledToBeExecuted},
    // Blending: as buffered, and the end job is prepared again for the joint velocity.
    {"2 on executing", 2, Pos, JobState::executing, Buffered::None, Pos, Outcome::BehindActive, 0, JobState::executing,
     JobState::idle},
    {"3 on executing", 3, Pos, JobState::executing, Buffered::None, MotionJobType::MoveVel, Outcome::BehindActive, 0,
     JobState::executing, JobState::idle},
    {"4 on steady", 4, MotionJobType::Relative, JobState::steady, Buffered::None, Pos, Outcome::BehindActive, 0,
     JobState::steady, JobState::idle},
    {"5 on executing additive", 5, MotionJobType::Additive, JobState::executing, Buffered::None, Pos,
     Outcome::BehindActive, 0, JobState::executing, JobState::idle},
    {"2 with buffered", 2, Pos, JobState::executing, Buffered::Plain, Pos, Outcome::Refused, 16, JobState::executing,
     JobState::scheduledToBeExecuted},
    {"3 behind a velocity job", 3, MotionJobType::MoveVel, JobState::executing, Buffered::None, Pos, Outcome::Refused,
     84, JobState::executing, JobState::idle},
    {"4 with a halt job", 4, Pos, JobState::executing, Buffered::None, MotionJobType::Halt, Outcome::Refused, 82,
     JobState::executing, JobState::idle},
    // Start at master position: only a cam accepts it; its buffered job is terminated.
    {"6 on cam with buffered", 6, Cam, JobState::executing, Buffered::Plain, Pos, Outcome::BehindActive, 0,
     JobState::executing, JobState::aborted},
    {"6 on steady cam", 6, Cam, JobState::steady, Buffered::None, Pos, Outcome::BehindActive, 0, JobState::steady,
     JobState::idle},
    {"6 on positioning", 6, Pos, JobState::executing, Buffered::Plain, Pos, Outcome::Refused, 129, JobState::executing,
     JobState::scheduledToBeExecuted},
    // Aborting without marking the active job: it keeps its state; a buffered job it had
    // is terminated and released instead of being left scheduled outside every chain.
    {"7 on executing with buffered", 7, Pos, JobState::executing, Buffered::Plain, Pos, Outcome::BehindActive, 0,
     JobState::executing, JobState::aborted},
    {"7 on steady", 7, Pos, JobState::steady, Buffered::None, Pos, Outcome::BehindActive, 0, JobState::steady,
     JobState::idle},
    {"7 on scheduledToBeAborted with successor", 7, Pos, JobState::scheduledToBeAborted, Buffered::Plain, Pos,
     Outcome::BehindActive, 0, JobState::scheduledToBeAborted, JobState::aborted},
    // Above 7 nothing happens.
    {"8", 8, Pos, JobState::executing, Buffered::Plain, Pos, Outcome::Ignored, 0, JobState::executing,
     JobState::scheduledToBeExecuted},
    {"255", 255, Pos, JobState::executing, Buffered::None, Pos, Outcome::Ignored, 0, JobState::executing,
     JobState::idle},
};

// Runs each row on fresh jobs, so that no state or link carries over from one row to the next.
// Refused and ignored rows share one block of checks and leave the iteration early; the linked
// outcomes are checked after it.
TEST(JobChain, BufferModeTable)
{
    for (const ChainCase& c : chainCases) {
        SCOPED_TRACE(c.name);
        TestJob idle = makeIdleJob();
        TestJob active(c.activeType, targetOf(c.activeType));
        active.setIecId(4);
        // The job is scheduled the regular way first, and only then forced into the row's state.
        active.setJobAsScheduledToBeExecuted();
        active.forceState(c.activeState);
        const MotionJobType::Type bufferedType = c.buffered == Buffered::Stop ? MotionJobType::Stop : Pos;
        TestJob buffered(bufferedType, targetOf(bufferedType));
        if (c.buffered == Buffered::None) {
            // The axis links its idle job only behind a job that may be followed by
            // Standstill.
            if (RefValueChain::Axis::AxisStateMachine::isStateChangeAllowed(active.getTargetPlcState(),
                                                                            PlcState::Standstill)) {
                // A MoveVel job targets ContinuousMotion, from which Standstill is forbidden, so
                // in the row "3 behind a velocity job" the active job stays without a successor.
                // Linking the idle job there would throw before the call under test.
                active.setSubsequentJob(&idle);
            }
        } else {
            // Builds active, buffered, idle. The buffered job is scheduled as well, because
            // refused rows later expect to find it in scheduledToBeExecuted.
            active.setSubsequentJob(&buffered);
            buffered.setSubsequentJob(&idle);
            buffered.setJobAsScheduledToBeExecuted();
        }
        TestJob newJob(c.newType, targetOf(c.newType));
        const auto mode = static_cast<BufferMode::Type>(c.mode);
        // Remembered because the successor differs by row: the buffered job, the idle job or none.
        // A refusal must leave exactly this pointer in place.
        MotionJobIf* const chainBefore = active.getSubsequentJob();

        // An empty optional stands for "no exception", which keeps it apart from an exception that
        // carries the number 0.
        std::optional<int> refusedWith;
        try {
            active.appendToJobChain(&newJob, mode, 12.5);
        } catch (const Util::Exception& e) {
            // Caught through the base class, so refusals of different exception types can be
            // compared by number alone.
            refusedWith = e.getErrorNumber();
        }

        if (c.outcome == Outcome::Refused || c.outcome == Outcome::Ignored) {
            if (c.outcome == Outcome::Refused) {
                // An empty optional never equals a code, so a row that should be refused but was
                // accepted fails here.
                EXPECT_EQ(refusedWith, c.code);
            } else {
                EXPECT_FALSE(refusedWith.has_value());
            }
            // Nothing changed.
            EXPECT_EQ(active.getState(), c.activeState);
            EXPECT_EQ(active.getSubsequentJob(), chainBefore);
            EXPECT_EQ(newJob.getState(), JobState::idle);
            // This is the mode a job shows before it is appended. Finding it unchanged proves that
            // the requested mode was not stored ahead of the refusal.
            EXPECT_EQ(newJob.getBufferMode(), BufferMode::AbortingWithoutTerminating);
            // The refused job must stay free, so that its owner can delete it or start it again.
            EXPECT_TRUE(newJob.isNotUsedAndDeletable());
            if (c.buffered != Buffered::None) {
                EXPECT_EQ(buffered.getState(), JobState::scheduledToBeExecuted);
                EXPECT_FALSE(buffered.isNotUsedAndDeletable());
                EXPECT_EQ(buffered.getSubsequentJob(), &idle);
            }
            continue;
        }

        // The message is evaluated only when the assertion fails, and then the optional holds a
        // value, so dereferencing it is valid. A failure here ends the whole test, not just this
        // row.
        ASSERT_FALSE(refusedWith.has_value()) << "refused with " << *refusedWith;
        EXPECT_EQ(newJob.getState(), JobState::scheduledToBeExecuted);
        EXPECT_EQ(newJob.getBufferMode(), mode);
        EXPECT_FALSE(newJob.isNotUsedAndDeletable());
        EXPECT_EQ(active.getState(), c.activeStateAfter);
        if (c.outcome == Outcome::BehindActive) {
            EXPECT_EQ(active.getSubsequentJob(), &newJob);
        } else {
            // The new job goes to the end: active, buffered, new. This happens in the mode 1 rows
            // whose active job is already aborted or scheduledToBeAborted, where the buffered job
            // is about to take over.
            EXPECT_EQ(active.getSubsequentJob(), &buffered);
            EXPECT_EQ(buffered.getSubsequentJob(), &newJob);
        }
        if (c.buffered != Buffered::None) {
            EXPECT_EQ(buffered.getState(), c.bufferedStateAfter);
            // In this table a buffered job ends either as aborted, and is then out of the chain,
            // or still scheduled within it, so its state alone decides what else to expect.
            const bool terminated = c.bufferedStateAfter == JobState::aborted;
            // A job that left the chain can be deleted; one still in it cannot.
            EXPECT_EQ(buffered.isNotUsedAndDeletable(), terminated);
            if (terminated) {
                // Being displaced by another job is not a fault, so the aborted job must not
                // report an error id.
                EXPECT_EQ(buffered.getMotionInterfaceErrorId(), Cds::MotionInterfaceResults::NoError);
            }
        }
        // Modes 2 to 5 are the blending ones. The active job must have been asked to blend exactly
        // once and with the mode passed in; the size is asserted first because front() on an empty
        // container is undefined.
        if (c.mode >= 2 && c.mode <= 5) {
            ASSERT_EQ(active.blendingModes.size(), 1u);
            EXPECT_EQ(active.blendingModes.front(), mode);
        }
        // The third argument of appendToJobChain must reach the active job unchanged.
        if (c.mode == 6) {
            EXPECT_EQ(active.requestedMasterStartPosition, 12.5);
        }
    }
}

// The refusals that depend on the new job itself.
TEST(JobChain, NewJobThatMayNotBeBufferedOrCarriesAMasterOffset)
{
    // The two flags are copied into the new job's members of the same names. A code of 0 means
    // that the append succeeds.
    struct Case {
        std::uint32_t mode;
        bool allowedToBeBuffered;
        bool preventsBuffering;
        int code;
    };
    // Code 17 belongs to a new job that does not allow buffering, 172 to one that prevents it
    // while otherwise allowing it. The last row sets both flags against the job and still expects
    // success, since mode 0 does not wait behind the active job.
    const Case cases[] = {
        {1, false, false, 17}, {2, false, false, 17}, {1, true, true, 172}, {6, true, true, 172},
        // Aborting takes both.
        {0, false, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        TestJob idle = makeIdleJob();
        // Mode 6 needs a cam as the active job. A positioning job would refuse it with 129, and
        // the 172 under test would not be reached.
        TestJob active(c.mode == 6 ? Cam : Pos, targetOf(c.mode == 6 ? Cam : Pos));
        active.forceState(JobState::executing);
        active.setSubsequentJob(&idle);
        TestJob newJob;
        newJob.allowedToBeBuffered = c.allowedToBeBuffered;
        newJob.preventsBuffering = c.preventsBuffering;
        int code = 0;
        try {
            active.appendToJobChain(&newJob, static_cast<BufferMode::Type>(c.mode), 0.0);
        } catch (const RefValueChain::AxisException& e) {
            // Only AxisException is caught, so a refusal of another type escapes and fails the
            // test.
            code = static_cast<int>(e.getResultCode());
            EXPECT_EQ(e.getErrorSource(), Cds::MotionInterfaceErrorSource::UndefinedErrorSource);
        }
        EXPECT_EQ(code, c.code);
        // Checks both directions at once: the new job is linked when the code is 0, and not linked
        // when there was a refusal.
        EXPECT_EQ(active.getSubsequentJob() == &newJob, c.code == 0);
    }
}

// Pins the exact wording, which the number checks of the table leave open. Each row sets up just
// enough of a chain to trigger one refusal.
TEST(JobChain, RefusalTextsOfTheChain)
{
    struct Case {
        std::uint32_t mode;
        Buffered buffered;
        const char* text;
    };
    const Case cases[] = {
        {0, Buffered::Stop, "Can't append job if stop job is subsequent job"},
        {1, Buffered::Plain, "Job buffer saturated"},
        {6, Buffered::None, "Only cam jobs can handle start at master position"},
    };
    for (const Case& c : cases) {
        TestJob idle = makeIdleJob();
        TestJob active;
        active.forceState(JobState::executing);
        TestJob buffered(c.buffered == Buffered::Stop ? MotionJobType::Stop : Pos,
                         c.buffered == Buffered::Stop ? PlcState::Stopping : PlcState::DiscreteMotion);
        // The successor selects the refusal: a buffered stop job for mode 0, a plain buffered job
        // for mode 1. For mode 6 the idle job is enough, since it is the active job's type that is
        // refused.
        active.setSubsequentJob(c.buffered == Buffered::None ? &idle : &buffered);
        TestJob newJob;
        try {
            active.appendToJobChain(&newJob, static_cast<BufferMode::Type>(c.mode), 0.0);
            ADD_FAILURE() << "mode " << c.mode << " accepted";
        } catch (const Util::Exception& e) {
            EXPECT_STREQ(e.what(), c.text);
        }
    }
}

// A start refused by the last check (the PLCopen transition between the two jobs) leaves
// the buffered job scheduled in the chain and the active job as it was.
TEST(JobChain, RefusedStartChangesNothing)
{
    // Both modes terminate the buffered job when they succeed. They are therefore the ones where a
    // late refusal could leave a half-changed chain behind.
    for (std::uint32_t mode : {0u, 7u}) {
        SCOPED_TRACE(mode);
        // Created before the append so that the message written during the refusal is captured.
        Util::Trace::Capture trace(8, Util::Trace::Severity::fatal);
        TestJob idle = makeIdleJob();
        TestJob active;
        active.setJobAsScheduledToBeExecuted();
        active.forceState(JobState::executing);
        TestJob buffered;
        active.setSubsequentJob(&buffered);
        buffered.setSubsequentJob(&idle);
        buffered.setJobAsScheduledToBeExecuted();
        // DiscreteMotion may not be followed by Homing.
        TestJob homing(MotionJobType::ControllerBasedHomingDigitalInput, PlcState::Homing);

        try {
            active.appendToJobChain(&homing, static_cast<BufferMode::Type>(mode), 0.0);
            ADD_FAILURE() << "accepted";
        } catch (const Util::StateMachineExceptionInvalidStateTransition& e) {
            EXPECT_STREQ(e.what(), "Append to job chain would result in invalid state transition");
        }
        // The trace names the states by number: 5 is DiscreteMotion, the active job's target, and
        // 4 is Homing.
        EXPECT_TRUE(trace.contains("Transition 5 to 4 forbidden"));

        EXPECT_EQ(active.getState(), JobState::executing);
        EXPECT_EQ(active.getSubsequentJob(), &buffered);
        EXPECT_EQ(buffered.getState(), JobState::scheduledToBeExecuted);
        // Had the buffered job been released before the transition check, it would show as
        // deletable here although the chain still points to it.
        EXPECT_FALSE(buffered.isNotUsedAndDeletable());
        EXPECT_EQ(buffered.getSubsequentJob(), &idle);
        EXPECT_EQ(homing.getState(), JobState::idle);
    }
}

// A CSx change refused on aborting changes nothing either.
TEST(JobChain, RefusedOperationModeChangeChangesNothing)
{
    TestJob idle = makeIdleJob();
    // The active and the buffered job share the Velocity operation mode, so linking them needs no
    // change. Only the positioning job appended later brings one.
    TestJob velocity(MotionJobType::MoveVel, PlcState::ContinuousMotion, OperationMode::Velocity);
    velocity.forceState(JobState::executing);
    TestJob buffered(MotionJobType::MoveVel, PlcState::ContinuousMotion, OperationMode::Velocity);
    velocity.setSubsequentJob(&buffered);
    buffered.setJobAsScheduledToBeExecuted();
    TestJob positioning;
    try {
        velocity.appendToJobChain(&positioning, BufferMode::Aborting, 0.0);
        ADD_FAILURE() << "accepted";
    } catch (const RefValueChain::RefPosGeneratorException_OperationModeChangeNotAllowedForAxisNotInStandstill& e) {
        EXPECT_EQ(e.getResultCode(), 121u);
    }
    // The active job must not be left in scheduledToBeAborted, as it would then give way for a
    // successor that was never linked.
    EXPECT_EQ(velocity.getState(), JobState::executing);
    EXPECT_EQ(velocity.getSubsequentJob(), &buffered);
    EXPECT_EQ(buffered.getState(), JobState::scheduledToBeExecuted);
}

// A forbidden transition is refused by setSubsequentJob itself; a job without a fixed
// target state (as the stop jobs) is never refused.
TEST(JobChain, SubsequentJobMustBeAReachablePlcState)
{
    Util::Trace::Capture trace(8, Util::Trace::Severity::fatal);
    TestJob velocity(MotionJobType::MoveVel, PlcState::ContinuousMotion);
    TestJob standstill(MotionJobType::Idle, PlcState::Standstill);
    EXPECT_THROW(velocity.setSubsequentJob(&standstill), Util::StateMachineExceptionInvalidStateTransition);
    // The check runs before the pointer is stored, so a refused link leaves no successor behind.
    EXPECT_EQ(velocity.getSubsequentJob(), nullptr);
    EXPECT_TRUE(trace.contains("Transition 6 to 2 forbidden"));

    // Targets Standstill just like the job refused above, but reports that this target is not
    // fixed. That it can be linked shows that the flag, not the target state, decides.
    struct Floating : TestJob {
        Floating() : TestJob(MotionJobType::Stop, PlcState::Standstill) {}
        bool hasFixedTargetPlcState() const override { return false; }
    } floating;
    velocity.setSubsequentJob(&floating);
    EXPECT_EQ(velocity.getSubsequentJob(), &floating);
}

// Grows one chain step by step. The steps depend on each other, because links and the forced state
// of the active job carry over to the later checks.
TEST(JobChain, CountingBufferedJobsAndTheEndOfTheChain)
{
    TestJob idle = makeIdleJob();
    TestJob active;
    TestJob second;
    TestJob third;
    active.forceState(JobState::executing);

    EXPECT_EQ(active.getNumberOfBufferedJobs(), 0);
    EXPECT_EQ(active.searchEndOfJobChain(), &active);
    // The idle job closes a chain without belonging to it: it is not counted as buffered, and the
    // search stops at the job before it.
    active.setSubsequentJob(&idle);
    EXPECT_EQ(active.getNumberOfBufferedJobs(), 0);
    EXPECT_EQ(active.searchEndOfJobChain(), &active);

    active.setSubsequentJob(&second);
    second.setSubsequentJob(&idle);
    EXPECT_EQ(active.getNumberOfBufferedJobs(), 1);
    EXPECT_EQ(active.searchEndOfJobChain(), &second);
    // A job about to hand over does not count its successor.
    for (JobState::Type handingOver : {JobState::aborted, JobState::scheduledToBeAborted}) {
        // In these states the successor is as good as active, so the one buffer place counts as
        // free. This is why mode 1 can still append behind it in the table above.
        active.forceState(handingOver);
        EXPECT_EQ(active.getNumberOfBufferedJobs(), 0);
    }
    // The idle job never counts its successor either.
    idle.setSubsequentJob(&second);
    // second still pointed to idle, and idle now points to second; without this reset the two
    // would form a ring.
    second.resetSubsequentJob();
    EXPECT_EQ(idle.getNumberOfBufferedJobs(), 0);

    // A third job is never accepted.
    second.setSubsequentJob(&third);
    third.setSubsequentJob(&idle);
    // The chain is now active, second, third, idle, and active is still scheduledToBeAborted from
    // the loop. The search throws instead of returning third as the end.
    EXPECT_THROW(active.searchEndOfJobChain(), RefValueChain::AxisException_SaturatedBuffer);
}

// The idle job does not move, so there is no velocity to blend from. The new job is linked and
// scheduled as usual, but no blending request may reach the idle job.
TEST(JobChain, BlendingBehindTheIdleJobDoesNothing)
{
    TestJob idle = makeIdleJob();
    idle.forceState(JobState::executing);
    TestJob newJob;
    idle.appendToJobChain(&newJob, BufferMode::BlendingHigh, 0.0);
    EXPECT_EQ(idle.getSubsequentJob(), &newJob);
    EXPECT_EQ(newJob.getState(), JobState::scheduledToBeExecuted);
    EXPECT_TRUE(idle.blendingModes.empty());
}

// An error raised by the pair of jobs is reported under the type of the job already running, not
// under that of the job being appended.
TEST(JobChain, BlendingRefusalsNameTheFirstJobsSource)
{
    TestJob halt(MotionJobType::Halt);
    TestJob velocity(MotionJobType::MoveVel, PlcState::ContinuousMotion);
    TestJob positioning;
    // Holds references, so both rows work on the same three jobs: positioning is the active job in
    // the first row and the appended one in the second.
    struct Case {
        TestJob& first;
        TestJob& second;
        int code;
        Cds::MotionInterfaceErrorSource::Type source;
    };
    const Case cases[] = {
        {positioning, halt, 82, Cds::MotionInterfaceErrorSource::convertMotionJobToErrorSourceEnum(Pos)},
        {velocity, positioning, 84,
         Cds::MotionInterfaceErrorSource::convertMotionJobToErrorSourceEnum(MotionJobType::MoveVel)},
    };
    for (const Case& c : cases) {
        c.first.forceState(JobState::executing);
        try {
            c.first.appendToJobChain(&c.second, BufferMode::BlendingLow, 0.0);
            ADD_FAILURE() << "accepted";
        } catch (const RefValueChain::AxisException& e) {
            EXPECT_EQ(static_cast<int>(e.getResultCode()), c.code);
            EXPECT_EQ(e.getErrorSource(), c.source);
        }
    }
}

} // namespace
