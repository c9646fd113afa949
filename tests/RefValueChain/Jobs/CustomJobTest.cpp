/*
 * Tests a motion job whose movement, job state and target PLC state come from PLC code, which a
 * callback in the factory's fake bypasser plays here. A helper struct ties the parts together: the
 * factory builds the job from a record, the axis starts and steps it, and the posts it makes are
 * answered from a struct that the test changes between steps. Most tests therefore set the
 * answers, step the axis, and then read the job's values and state or the recorded calls. Further
 * tests cover refused answers, following a mocked master, and preparation that fails.
 */
#include "RefValueChain/Jobs/CustomJob.hpp"

#include "RefValueChain/Algorithms/CustomJobAlgorithm.hpp"
#include "RefValueChain/Algorithms/CustomJobParameters.hpp"
#include "RefValueChain/Jobs/ContinuousJobTestSupport.hpp"
#include "Util/Exceptions.hpp"
#include "Util/TraceCapture.hpp"
#include "common/AllocationCounter.hpp"
#include "common/TestFileScope.hpp"
#include "fakes/FakeAxis.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <ostream>

namespace ZV_TEST_FILE_NAMESPACE {

using namespace ContinuousJobTest;
using ::testing::_;
using ::testing::NiceMock;
using ::testing::Return;
using RefValueChain::CustomJob;
using RefValueChain::CustomJobAlgorithm;
using RefValueChain::CustomJobParameters;
using Request = Cds::CustomJobPlcBypasserIf::Request;

// Checked while compiling: a CustomJob that outgrows what the job slot accepts breaks the build
// here instead of failing in a running test.
static_assert(JobSlot::fits<CustomJob>);

constexpr std::uint32_t ComponentId = 0x77;
constexpr std::uint32_t EventId = 5;
constexpr double Infinity = std::numeric_limits<double>::infinity();
constexpr double NotANumber = std::numeric_limits<double>::quiet_NaN();

// What the PLC code answers.
struct PlcAnswers {
    double position = 0.0;
    double velocity = 0.0;
    double acceleration = 0.0;
    std::uint32_t jobState = JobState::executing;
    std::uint32_t plcOpenState = PlcState::DiscreteMotion;
};

// A custom job built by the factory, on an axis, with PLC code that answers from `plc`
// inside every post.
struct CustomJobRun {
    // The callback and the job pointer both refer to this very object and its factory, so a run
    // has to stay where it was built: a copy would still be answered from the original's plc.
    explicit CustomJobRun(RefValueChain::AxisIf* master = nullptr, unsigned int mode = OperationMode::Position,
                          PlcState::Type target = PlcState::DiscreteMotion)
        : record(ComponentId, EventId, &userData, master, target, mode)
    {
        factory.customJobBypasser.plcCode = [this](tagST_CustomJobEventParameters& shared) { play(shared); };
        job = dynamic_cast<CustomJob*>(factory.create(MotionJobType::Custom, &record));
    }

    // Plays the PLC code for one post: it looks at the request and writes just the fields that
    // belong to it. Prepare falls into the default branch, so the shared data keeps what the job
    // put there.
    void play(tagST_CustomJobEventParameters& shared)
    {
        switch (shared.request) {
        case Request::CalculateMovement:
            shared.resultPosition = plc.position;
            shared.resultVelocity = plc.velocity;
            shared.resultAcceleration = plc.acceleration;
            shared.jobState = plc.jobState;
            break;
        case Request::GetTargetPlcState:
            shared.plcOpenState = plc.plcOpenState;
            break;
        default:
            break;
        }
    }

    // Starts the job and lets it calculate its first cycle with the given answers.
    void startAndStep(const PlcAnswers& answers)
    {
        // The answers are set between start and step: a post made during start still gets the
        // earlier ones, normally the defaults, and the calculation in the step gets the new ones.
        axis.start(*job);
        plc = answers;
        axis.step();
    }

    int userData = 0;
    // Members are destroyed in reverse order, so the axis goes before the factory that holds the
    // job, and the factory before this record, whose address it was given. Keep that order when
    // adding members.
    CustomJobParameters record;
    Factory factory;
    MasterAxis axis;
    PlcAnswers plc;
    CustomJob* job = nullptr;
};

// ---------------------------------------------------------------------------------------
// Driven by the PLC code

TEST(CustomJob, TheAxisMovesAsThePlcCodeCalculatesCycleByCycle)
{
    CustomJobRun run;
    ASSERT_NE(run.job, nullptr);
    // Must come before start: the job takes over from the idle job, whose position 3.0 is then
    // expected as startPosition in the Prepare call.
    run.axis.idle.forceMovementValues(MovementValues(3.0, 0.0, 0.0));
    run.axis.start(*run.job);

    const std::uint32_t reported[] = {JobState::executing, JobState::executing, JobState::steady, JobState::steady};
    for (int cycle = 1; cycle <= 4; ++cycle) {
        SCOPED_TRACE(cycle);
        // Runs through 3.5, 4.0, 4.5 and 5.0. Multiples of 0.5 are exact in binary, which lets the
        // checks below compare doubles with EXPECT_EQ.
        run.plc.position = 3.0 + 0.5 * cycle;
        run.plc.velocity = 500.0;
        run.plc.acceleration = cycle < 3 ? 100.0 : 0.0;
        run.plc.jobState = reported[cycle - 1];
        const MovementValues values = run.axis.step();
        EXPECT_EQ(values.position, 3.0 + 0.5 * cycle);
        EXPECT_EQ(values.velocity, 500.0);
        EXPECT_EQ(values.acceleration, cycle < 3 ? 100.0 : 0.0);
        EXPECT_EQ(run.job->getState(), reported[cycle - 1]);
    }

    const auto& calls = run.factory.customJobBypasser.calls;
    ASSERT_EQ(calls.size(), 5U);
    EXPECT_EQ(calls[0].request, Request::Prepare);
    // The PLC code is told where the job starts.
    EXPECT_EQ(calls[0].seen.startPosition, 3.0);
    for (const auto& call : calls) {
        EXPECT_EQ(call.userData, &run.userData);
        EXPECT_EQ(call.eventId, EventId);
        EXPECT_EQ(call.componentId, ComponentId);
        EXPECT_EQ(call.eventNumber, 0);
        EXPECT_EQ(call.record, calls[0].record);
        // No master: its fields stay zero.
        EXPECT_EQ(call.seen.masterValid, 0);
        EXPECT_EQ(call.seen.masterPosition, 0.0);
    }
    EXPECT_EQ(run.factory.customJobBypasser.count(Request::CalculateMovement), 4U);
}

TEST(CustomJob, CalculatesWithoutAllocatingInTheCycle)
{
    CustomJobRun run;
    // One full cycle runs before the counter exists, so what the job allocates for its start is
    // not measured.
    run.startAndStep(PlcAnswers{1.0, 0.0, 0.0, JobState::executing, PlcState::DiscreteMotion});
    // The fake records every request; room for them is made outside the measurement.
    run.factory.customJobBypasser.calls.reserve(200);
    TestSupport::AllocationCounter allocations;
    // Each pass asks for one calculation and one target state, so the 50 passes add about 100
    // calls, well inside the room for 200; a regrowing list would be counted as if the job had
    // allocated.
    for (int cycle = 0; cycle < 50; ++cycle) {
        run.plc.position += 0.1;
        run.axis.step();
        run.job->getTargetPlcState();
    }
    EXPECT_EQ(allocations.count(), 0U);
}

struct TargetStateCase {
    std::uint32_t answer;
    PlcState::Type seenByAxis;
    bool synchronous;
};

TEST(CustomJob, TheAxisShowsTheStateThePlcCodeAsksForWithDisabledAsStandstill)
{
    CustomJobRun run;
    EXPECT_FALSE(run.job->hasFixedTargetPlcState());
    for (const TargetStateCase& c :
         {TargetStateCase{PlcState::ErrorStop, PlcState::ErrorStop, false},
          TargetStateCase{PlcState::Disabled, PlcState::Standstill, false},
          TargetStateCase{PlcState::Standstill, PlcState::Standstill, false},
          TargetStateCase{PlcState::DiscreteMotion, PlcState::DiscreteMotion, false},
          TargetStateCase{PlcState::ContinuousMotion, PlcState::ContinuousMotion, false},
          TargetStateCase{PlcState::SynchronizedMotion, PlcState::SynchronizedMotion, true}}) {
        SCOPED_TRACE(c.answer);
        // No step lies between the answer and the query: the job must ask the PLC code again each
        // time instead of keeping the first answer.
        run.plc.plcOpenState = c.answer;
        EXPECT_EQ(run.job->getTargetPlcState(), c.seenByAxis);
        EXPECT_EQ(run.job->isSynchronousMovement(), c.synchronous);
    }
    // 8 converts to no PLC state, and the query throws instead of handing an undefined enum value
    // to the axis.
    run.plc.plcOpenState = 8;
    EXPECT_THROW(run.job->getTargetPlcState(), Util::EnumException_BadIntToEnumConversion);
}

// ---------------------------------------------------------------------------------------
// What the PLC code may not answer

struct NumericCase {
    // Also becomes the suffix of the test name, so it must be unique in the suite and hold only
    // letters, digits and underscores.
    const char* name;
    double position;
    double velocity;
    double acceleration;
    const char* refusal; // null: accepted
    MovementValues taken;
};

std::ostream& operator<<(std::ostream& out, const NumericCase& c)
{
    return out << c.name;
}

class CustomJobNumericCheck : public ::testing::TestWithParam<NumericCase> {};

// The first cycle leaves 1, 2, 3 in the job, the second answers with the row's numbers. The job
// takes position, velocity and acceleration one after the other and stops at the first that is not
// finite. For the row with a NaN velocity, 4.0 is stored, the NaN is refused, and velocity and
// acceleration stay 2.0 and 3.0. Undoing the stored position would break this test.
TEST_P(CustomJobNumericCheck, RefusesNoNumberAndKeepsWhatPassedBeforeIt)
{
    const NumericCase& c = GetParam();
    CustomJobRun run;
    run.startAndStep(PlcAnswers{1.0, 2.0, 3.0, JobState::executing, PlcState::DiscreteMotion});

    run.plc.position = c.position;
    run.plc.velocity = c.velocity;
    run.plc.acceleration = c.acceleration;
    // Differs from the first cycle's state, so the state read afterwards tells whether the cycle
    // ran to its end.
    run.plc.jobState = JobState::steady;
    const Failure failure = failureOf([&] { run.axis.step(); });

    const MovementValues& values = run.job->getMovementValues();
    EXPECT_EQ(values.position, c.taken.position);
    EXPECT_EQ(values.velocity, c.taken.velocity);
    EXPECT_EQ(values.acceleration, c.taken.acceleration);
    if (c.refusal != nullptr) {
        EXPECT_EQ(failure.resultCode, 48);
        EXPECT_EQ(failure.text, c.refusal);
        // The cycle was not finished: the job keeps the state of the cycle before.
        EXPECT_EQ(run.job->getState(), JobState::executing);
    } else {
        // -1 stands for a call that raised no failure.
        EXPECT_EQ(failure.resultCode, -1) << failure.text;
        EXPECT_EQ(run.job->getState(), JobState::steady);
    }
}

// The largest finite double. The row using it shows that the check only tells numbers from
// non-numbers and sets no limit on magnitude.
constexpr double Largest = 1.7976931348623157e+308;

INSTANTIATE_TEST_SUITE_P(
    Answers, CustomJobNumericCheck,
    ::testing::Values(
        NumericCase{"PositionPlusInfinity", Infinity, 5.0, 6.0, "In CJA::calculateMovement position is no numeric value!",
                    MovementValues(1.0, 2.0, 3.0)},
        NumericCase{"PositionNaN", NotANumber, 5.0, 6.0, "In CJA::calculateMovement position is no numeric value!",
                    MovementValues(1.0, 2.0, 3.0)},
        NumericCase{"VelocityNaNAfterAValidPosition", 4.0, NotANumber, 6.0,
                    "In CJA::calculateMovement velocity is no numeric value!", MovementValues(4.0, 2.0, 3.0)},
        NumericCase{"AccelerationMinusInfinity", 4.0, 5.0, -Infinity,
                    "In CJA::calculateMovement acceleration is no numeric value!", MovementValues(4.0, 5.0, 3.0)},
        NumericCase{"LargestMagnitudesAreNumbers", Largest, -Largest, 0.0, nullptr,
                    MovementValues(Largest, -Largest, 0.0)}),
    [](const ::testing::TestParamInfo<NumericCase>& info) { return std::string(info.param.name); });

// The job states a custom job may go to from each state it can be in. "done" is kept as
// "steady"; scheduledToBeExecuted (1) is never reachable.
struct TransitionRow {
    std::uint32_t previous;
    // Indexed by the number of the next state, 0 to 8; nonzero means that the job accepts the
    // change.
    std::uint32_t allowed[9];
};

TEST(CustomJob, JobStateTransitionsFollowTheTableAndRefusalsKeepTheState)
{
    // Each row is one starting state: from steady, columns 3 to 6 are accepted and the rest
    // refused. The row for aborted leaves one way out, column 5, and the row for error none, so
    // even reporting error again is refused.
    const TransitionRow rows[] = {
        //              0  1  2  3  4  5  6  7  8
        {JobState::idle, {1, 0, 1, 1, 1, 1, 1, 0, 0}},
        {JobState::executing, {0, 0, 1, 1, 1, 1, 1, 0, 0}},
        {JobState::steady, {0, 0, 0, 1, 1, 1, 1, 0, 0}},
        {JobState::aborted, {0, 0, 0, 0, 0, 1, 0, 0, 0}},
        {JobState::error, {0, 0, 0, 0, 0, 0, 0, 0, 0}},
    };
    for (const TransitionRow& row : rows) {
        for (std::uint32_t next = 0; next <= 8; ++next) {
            SCOPED_TRACE(::testing::Message() << row.previous << " -> " << next);
            // A new job for each of the 45 pairs, since the state left by one pair would decide
            // what the next may do.
            CustomJobRun run;
            run.startAndStep(PlcAnswers{1.0, 0.0, 0.0, row.previous, PlcState::DiscreteMotion});
            ASSERT_EQ(run.job->getState(), row.previous);

            run.plc = PlcAnswers{2.0, 0.0, 0.0, next, PlcState::DiscreteMotion};
            const Failure failure = failureOf([&] { run.axis.step(); });
            if (row.allowed[next] != 0) {
                EXPECT_EQ(failure.resultCode, -1) << failure.text;
                EXPECT_EQ(run.job->getState(), next == JobState::done ? JobState::steady : next);
            } else {
                EXPECT_EQ(failure.resultCode, 92);
                EXPECT_EQ(failure.text, "In CJA::calculateMovement invalid job state transition");
                EXPECT_EQ(run.job->getState(), row.previous);
            }
            // The values are taken over before the state is checked.
            EXPECT_EQ(run.job->getMovementValues().position, 2.0);
        }
    }
}

TEST(CustomJob, AJobStateThatIsNoJobStateIsRefused)
{
    CustomJobRun run;
    run.startAndStep(PlcAnswers{1.0, 0.0, 0.0, JobState::executing, PlcState::DiscreteMotion});
    // 9 lies beyond the table's 0 to 8. It already fails on conversion to a job state, so the
    // error is the conversion exception and not result code 92.
    run.plc.jobState = 9;
    EXPECT_THROW(run.axis.step(), Util::EnumException_BadIntToEnumConversion);
    EXPECT_EQ(run.job->getState(), JobState::executing);
}

TEST(CustomJob, DoneIsKeptAsSteadyAndTracedOnlyWhenItChangesTheState)
{
    Util::Trace::Capture capture(8);
    CustomJobRun run;
    run.startAndStep(PlcAnswers{1.0, 0.0, 0.0, JobState::done, PlcState::DiscreteMotion});
    EXPECT_EQ(run.job->getState(), JobState::steady);
    EXPECT_EQ(capture.count("Switching to steady: "), 1U);

    // The answer is still done, but the job is already steady: nothing changes, so the trace count
    // stays at 1. Tracing by answer instead of by change would add an entry in each such cycle.
    run.axis.step();
    EXPECT_EQ(run.job->getState(), JobState::steady);
    EXPECT_EQ(capture.count("Switching to steady: "), 1U);
}

// ---------------------------------------------------------------------------------------
// Following a master

TEST(CustomJob, FollowsAMasterThatCalculatesFirstAndRegistersAsItsFollower)
{
    NiceMock<Fakes::FakeAxis> master;
    master.movementValues = MovementValues(5.0, 3.0, 1.0);
    ON_CALL(master, getPositionDifferenceInLastRealTimeCycle()).WillByDefault(Return(0.003));
    ON_CALL(master, isHomed()).WillByDefault(Return(true));
    EXPECT_CALL(master, registerSynchronousMotion(FollowType::Absolute)).Times(1);
    CustomJobRun run(&master);

    // The axis runner has calculated one cycle when it was built.
    EXPECT_CALL(master, performCyclicCalculation(0.001, 2U)).Times(1);
    run.startAndStep(PlcAnswers{1.0, 0.0, 0.0, JobState::executing, PlcState::SynchronizedMotion});
    // This refers into the list of calls. It has to be read before isSynchronousMovement below,
    // since that query makes another post, and a growing list may move its elements.
    const tagST_CustomJobEventParameters& seen = run.factory.customJobBypasser.calls.back().seen;
    EXPECT_EQ(seen.request, Request::CalculateMovement);
    EXPECT_EQ(seen.masterValid, 1);
    EXPECT_EQ(seen.master, 1);
    EXPECT_EQ(seen.masterPosition, 5.0);
    EXPECT_EQ(seen.masterVelocity, 3.0);
    EXPECT_EQ(seen.masterAcceleration, 1.0);
    EXPECT_EQ(seen.masterPositionDifferenceInLastRealTimeCycle, 0.003);
    EXPECT_TRUE(run.job->isSynchronousMovement());
    ::testing::Mock::VerifyAndClearExpectations(&master);

    // Ending the job withdraws the registration once.
    EXPECT_CALL(master, deregisterSynchronousMotion(FollowType::Absolute)).Times(1);
    // The second abort must find the registration already withdrawn; another deregistration would
    // exceed Times(1).
    run.job->abortJob();
    run.job->abortJob();
    ::testing::Mock::VerifyAndClearExpectations(&master);
}

TEST(CustomJob, AMasterWithoutValidValuesStopsTheCalculation)
{
    NiceMock<Fakes::FakeAxis> master;
    CustomJobRun run(&master);
    // The first cycle succeeds with valid master values, so the failure below comes from the
    // change and not from the start.
    run.startAndStep(PlcAnswers{1.0, 0.0, 0.0, JobState::executing, PlcState::SynchronizedMotion});
    ON_CALL(master, areMovementValuesValid()).WillByDefault(Return(false));
    const std::size_t calculations = run.factory.customJobBypasser.count(Request::CalculateMovement);
    const Failure failure = failureOf([&] { run.axis.step(); });
    EXPECT_EQ(failure.resultCode, 88);
    EXPECT_EQ(failure.text, "Master provides no valid position");
    // The PLC code is not asked without its master's values.
    EXPECT_EQ(run.factory.customJobBypasser.count(Request::CalculateMovement), calculations);
}

TEST(CustomJob, IsRefusedWhileItsMasterIsHomingAndStaysInError)
{
    NiceMock<Fakes::FakeAxis> master;
    ON_CALL(master, getCurrentStateEnum()).WillByDefault(Return(PlcState::Homing));
    EXPECT_CALL(master, registerSynchronousMotion(_)).Times(0);
    CustomJobRun run(&master);
    // start itself goes through; the refusal comes out of the first step, which is why only the
    // step is wrapped in failureOf.
    run.axis.start(*run.job);
    const Failure failure = failureOf([&] { run.axis.step(); });
    EXPECT_EQ(failure.resultCode, 96);
    EXPECT_EQ(failure.text, "Cannot start Custom Job when master axis is currently homing");
    EXPECT_EQ(run.job->getState(), JobState::error);
    EXPECT_FALSE(run.job->isPrepared());
    // The PLC code was not asked to prepare.
    EXPECT_EQ(run.factory.customJobBypasser.count(Request::Prepare), 0U);
}

TEST(CustomJob, AFollowedAxisChangesToVelocityControlOnlyFromRest)
{
    // The first row is refused, and each of the others changes one condition. The refusal needs a
    // follower, a preceding positioning job and a change from position to velocity mode: a halt
    // before it, a job that stays in position mode, or an axis without followers lets the job
    // pass.
    for (const CsvSwitchCase& c : {
             CsvSwitchCase{"moving positioning to CSV", true, MotionJobType::Positioning, OperationMode::Position,
                        OperationMode::Velocity, true},
             CsvSwitchCase{"halt to CSV", true, MotionJobType::Halt, OperationMode::Position, OperationMode::Velocity,
                        false},
             CsvSwitchCase{"moving positioning to CSP", true, MotionJobType::Positioning, OperationMode::Position,
                        OperationMode::Position, false},
             CsvSwitchCase{"nobody follows", false, MotionJobType::Positioning, OperationMode::Position,
                        OperationMode::Velocity, false},
         }) {
        SCOPED_TRACE(c.name);
        CustomJobRun run(nullptr, c.jobMode);
        if (c.followed) {
            run.axis.followers.registerSynchronousMotion(FollowType::Absolute);
        }
        TestJob previous(c.previousType, PlcState::DiscreteMotion, c.previousMode);
        giveAlgorithm(previous);

        expectPreparedOrRefusedAsMaster(
            *run.job, previous, run.axis.followers, run.axis.verifier,
            c.refused ? "Axis used as master must not switch CSP -> CSV but in standstill!" : nullptr);
        // The PLC code is asked to prepare only a job that may start.
        EXPECT_EQ(run.factory.customJobBypasser.count(Request::Prepare), c.refused ? 0U : 1U);
    }
}

// ---------------------------------------------------------------------------------------
// The kind of job and its algorithm

TEST(CustomJob, PropertiesOfTheCustomKind)
{
    CustomJobRun run(nullptr, OperationMode::Velocity, PlcState::ContinuousMotion);
    CustomJob& job = *run.job;
    EXPECT_EQ(job.getMotionJobType(), MotionJobType::Custom);
    EXPECT_EQ(job.getCsxOperationMode(), OperationMode::Velocity);
    // The state the record names is the one fixed at construction.
    EXPECT_EQ(job.SynchronizedMotionJob::getTargetPlcState(), PlcState::ContinuousMotion);
    EXPECT_FALSE(job.hasFixedTargetPlcState());
    EXPECT_FALSE(job.isUserSetPositionAllowed());
    EXPECT_NE(job.getCustomJobAlgorithm(), nullptr);
    EXPECT_EQ(job.getMotionAlgorithm(), job.getCustomJobAlgorithm());
}

TEST(CustomJob, RefusesAMissingAlgorithm)
{
    CustomJob job(PlcState::DiscreteMotion, OperationMode::Position);
    Failure failure = failureOf([&] { job.setMotionAlgorithm(nullptr); });
    EXPECT_EQ(failure.resultCode, 10);
    EXPECT_EQ(failure.text, "motionAlgorithm NULL");

    ScriptedAlgorithm other;
    // An algorithm of another type is treated like null: the same code, and nothing is stored.
    EXPECT_EQ(failureOf([&] { job.setMotionAlgorithm(&other); }).resultCode, 10);
    EXPECT_EQ(job.getCustomJobAlgorithm(), nullptr);

    RefValueChain::PositionInMovementRangeVerifierAdapter verifier;
    failure = failureOf([&] { job.prepare(MovementValues(), verifier, 1, nullptr); });
    EXPECT_EQ(failure.resultCode, 10);
    EXPECT_EQ(failure.text, "customJobAlgorithm NULL");
    // Without an algorithm the job falls back to the state fixed at construction.
    EXPECT_EQ(job.getTargetPlcState(), PlcState::DiscreteMotion);
    EXPECT_FALSE(job.isSynchronousMovement());
}

TEST(CustomJob, FactoryRefusesAnotherRecordAndLeavesTheSlotEmpty)
{
    Factory factory;
    // A record for a different kind of job. The factory throws, and the empty slot shows that no
    // half-built job stays behind.
    const ChangeVelocityParameters record(1.0, 10.0, 10.0, 0.0, OperationMode::Position);
    const Failure failure = failureOf([&] { factory.create(MotionJobType::Custom, &record); });
    EXPECT_EQ(failure.resultCode, 1);
    EXPECT_EQ(factory.slot.getJob(), nullptr);
}

} // namespace
