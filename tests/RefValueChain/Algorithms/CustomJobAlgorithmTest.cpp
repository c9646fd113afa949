/*
 * Drives a motion algorithm whose movement is computed by PLC code, with a fake bypasser standing
 * in for that code. One cycle brings an optional master axis up to date, passes the request in an
 * event record, then takes over position, velocity and acceleration before judging the reported
 * job state. The order matters on failure: values already accepted stay in the algorithm when a
 * later value or the state is refused, and the old job state is kept. The tests set an answer, run
 * a cycle and look at both the recorded call and the resulting values.
 */
#include "RefValueChain/Algorithms/CustomJobAlgorithm.hpp"
#include "RefValueChain/Algorithms/TorqueControlParameters.hpp"
#include "RefValueChain/RefPosGeneratorException.hpp"
#include "Util/IdDistributorIf.hpp"
#include "Util/TraceCapture.hpp"
#include "common/TestFileScope.hpp"

#include "AlgorithmTestSupport.hpp"
#include "fakes/FakeAxis.hpp"
#include "fakes/FakeCustomJobPlcBypasser.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cfloat>
#include <limits>
#include <string>
#include <vector>

namespace ZV_TEST_FILE_NAMESPACE {

using namespace RefValueChain;
using namespace AlgorithmTest;
using Fakes::FakeCustomJobPlcBypasser;
using ::testing::NiceMock;
using ::testing::Return;

constexpr double Inf = std::numeric_limits<double>::infinity();
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

// The algorithm's constructor demands an ID distributor. This one hands out 0 for any request and
// keeps no count.
class NoIds : public Util::IdDistributorIf {
public:
    std::uint32_t getFreeID() override { return 0; }
    void freeID(unsigned int) override {}
    std::uint32_t getNumberOfRemainingIds() override { return 0; }
};

// The PLC code's answer to one calculation request.
struct Answer {
    double position;
    double velocity;
    double acceleration;
    // Kept as a raw number rather than as the enumeration, so that a test can report a value such
    // as 9 that has no enumerator.
    std::uint32_t jobState;
};

class CustomJobAlgorithmTest : public ::testing::Test {
protected:
    // CustomJobWithMasterTest passes the address of its own member, which is constructed only
    // after this base class. Nothing in this constructor may therefore call a method of the
    // master.
    explicit CustomJobAlgorithmTest(AxisIf* master = nullptr)
        : parameters(11U, 22U, &userData, master, Axis::PlcOpen::State::DiscreteMotion, 0U)
    {
        algorithm.setParameters(&parameters);
        // The callback reads the answer when it is called, not when it is installed, so a test can
        // change the answer between cycles. Requests other than CalculateMovement leave the record
        // as the algorithm filled it.
        bypasser.plcCode = [this](tagST_CustomJobEventParameters& record) {
            if (record.request == Cds::CustomJobPlcBypasserIf::CalculateMovement) {
                record.resultPosition = answer.position;
                record.resultVelocity = answer.velocity;
                record.resultAcceleration = answer.acceleration;
                record.jobState = answer.jobState;
            }
        };
    }

    // Runs one cycle with the PLC answering as given.
    void cycle(const Answer& plcAnswer, unsigned int timeStamp = 1)
    {
        // The answer has to be stored first, because the callback reads it while calculateMovement
        // is running.
        answer = plcAnswer;
        algorithm.calculateMovement(timeStamp);
    }

    // Only the address counts: the tests check that this pointer reaches the PLC code unchanged.
    int userData = 0;
    // The distributor and the bypasser are declared ahead of the algorithm because it is
    // constructed with both. Members are destroyed in reverse order, so they also outlive it.
    NoIds ids;
    FakeCustomJobPlcBypasser bypasser;
    CustomJobAlgorithm algorithm{ids, bypasser};
    CustomJobParameters parameters;
    Answer answer{};
};

TEST_F(CustomJobAlgorithmTest, PrepareHandsTheStartValuesToThePlcCode)
{
    // The torque of 9.0 is set beforehand so that the 0.0 expected at the end proves a reset. The
    // 7.0 given to prepare must not show up there either.
    algorithm.forceMovementValues(Physics::MovementValues(0.0, 0.0, 0.0, 9.0));
    algorithm.prepare(Physics::MovementValues(1.5, -2.5, 3.5, 7.0));

    ASSERT_EQ(bypasser.calls.size(), 1U);
    const FakeCustomJobPlcBypasser::Call& call = bypasser.calls[0];
    // Request 1 is the one sent while preparing; asking for the target state is request 3.
    EXPECT_EQ(call.request, 1U);
    EXPECT_EQ(call.userData, &userData);
    EXPECT_EQ(call.eventId, 22U);
    EXPECT_EQ(call.componentId, 11U);
    EXPECT_EQ(call.eventNumber, 0U);
    // The PLC code gets the algorithm's own event record, not a copy, so what it writes there is
    // what the algorithm reads back.
    EXPECT_EQ(call.record, &algorithm.getEventParameters());
    EXPECT_DOUBLE_EQ(call.seen.startPosition, 1.5);
    EXPECT_DOUBLE_EQ(call.seen.startVelocity, -2.5);
    EXPECT_DOUBLE_EQ(call.seen.startAcceleration, 3.5);
    EXPECT_DOUBLE_EQ(algorithm.getMovementValues().torque, 0.0);
}

TEST_F(CustomJobAlgorithmTest, TakesOverThePlcAnswerWithoutMaster)
{
    // The reported state 2 is executing, which an idle algorithm may enter directly. The 17 is the
    // time stamp expected in the result below.
    cycle({10.0, 2.0, -3.0, 2}, 17);
    ASSERT_EQ(bypasser.count(Cds::CustomJobPlcBypasserIf::CalculateMovement), 1U);
    const FakeCustomJobPlcBypasser::Call& call = bypasser.calls.back();
    EXPECT_EQ(call.userData, &userData);
    EXPECT_EQ(call.eventId, 22U);
    EXPECT_EQ(call.componentId, 11U);
    // Without a master axis the master fields are zero, and masterValid tells the PLC code not to
    // rely on them.
    EXPECT_EQ(call.seen.master, 0U);
    EXPECT_EQ(call.seen.masterValid, 0U);
    EXPECT_DOUBLE_EQ(call.seen.masterPosition, 0.0);

    const Physics::MovementValues& values = algorithm.getMovementValues();
    EXPECT_DOUBLE_EQ(values.position, 10.0);
    EXPECT_DOUBLE_EQ(values.velocity, 2.0);
    EXPECT_DOUBLE_EQ(values.acceleration, -3.0);
    EXPECT_EQ(values.timeStamp, 17U);
    EXPECT_EQ(algorithm.getJobState(), JobState::executing);
}

// One row of the numeric checks, holding the answer of the PLC code and the state expected after
// the cycle, whether it was accepted or not.
struct NumericCase {
    const char* name;
    Answer answer;
    // Empty when the answer is accepted.
    const char* message;
    // The values the algorithm holds afterwards.
    double position;
    double velocity;
    double acceleration;
};

class CustomJobNumericAnswer : public CustomJobAlgorithmTest, public ::testing::WithParamInterface<NumericCase> {};

TEST_P(CustomJobNumericAnswer, RefusesValuesThatAreNoFiniteNumbers)
{
    const NumericCase& c = GetParam();
    // The -1.0 differs from the values the table's answers carry, so a field still at -1.0
    // afterwards was not taken over.
    algorithm.forceMovementValues(Physics::MovementValues(-1.0, -1.0, -1.0));
    if (c.message == nullptr) {
        EXPECT_NO_THROW(cycle(c.answer));
    } else {
        // The capture has to exist before the cycle, since the message is traced before the
        // exception arrives here.
        Util::Trace::Capture capture(8);
        try {
            cycle(c.answer);
            // FAIL returns from the test function, so the checks further down are not reached when
            // the exception is missing.
            FAIL() << "expected code 48";
        } catch (const RefPosGeneratorInvalidFloatingValue& e) {
            EXPECT_EQ(e.getErrorNumber(), 48);
            EXPECT_STREQ(e.what(), c.message);
        }
        // The trace is looked for besides the exception, as the refusal is reported through both.
        EXPECT_TRUE(capture.contains(" not seen as numeric value"));
    }
    const Physics::MovementValues& values = algorithm.getMovementValues();
    EXPECT_DOUBLE_EQ(values.position, c.position);
    EXPECT_DOUBLE_EQ(values.velocity, c.velocity);
    EXPECT_DOUBLE_EQ(values.acceleration, c.acceleration);
}

// DBL_MAX is the largest finite double and has to pass, so the check refuses only infinities and
// NaN, not large numbers. The position is checked and stored first, then the velocity, then the
// acceleration: with {4.0, 5.0, -Inf} the algorithm ends at 4.0, 5.0 and the preset -1.0. The row
// names become parts of the test names, so they must be unique and may not contain spaces.
INSTANTIATE_TEST_SUITE_P(
    Table, CustomJobNumericAnswer,
    ::testing::Values(
        NumericCase{"Finite", {DBL_MAX, -DBL_MAX, 0.0, 2}, nullptr, DBL_MAX, -DBL_MAX, 0.0},
        NumericCase{"PositionInfinite", {Inf, 1.0, 1.0, 2}, "In CJA::calculateMovement position is no numeric value!",
                    -1.0, -1.0, -1.0},
        NumericCase{"PositionNaN", {NaN, 1.0, 1.0, 2}, "In CJA::calculateMovement position is no numeric value!", -1.0,
                    -1.0, -1.0},
        // The values checked before the failing one are already taken over.
        NumericCase{"VelocityNaN", {4.0, NaN, 1.0, 2}, "In CJA::calculateMovement velocity is no numeric value!", 4.0,
                    -1.0, -1.0},
        NumericCase{"AccelerationMinusInfinite", {4.0, 5.0, -Inf, 2},
                    "In CJA::calculateMovement acceleration is no numeric value!", 4.0, 5.0, -1.0}),
    [](const ::testing::TestParamInfo<NumericCase>& info) { return std::string(info.param.name); });

// The PLC code reports 4 for done, but the algorithm holds 3 for steady. A repeated done must not
// trace the switch again, hence the count stays at 1 after the second cycle.
TEST_F(CustomJobAlgorithmTest, DoneIsHeldAsSteady)
{
    Util::Trace::Capture capture(8);
    // From idle straight to done is allowed and kept as steady.
    cycle({0.0, 0.0, 0.0, 4});
    EXPECT_EQ(algorithm.getJobState(), JobState::steady);
    EXPECT_EQ(capture.count("Switching to steady: "), 1U);

    // Done after steady stays steady, quietly.
    cycle({0.0, 0.0, 0.0, 4});
    EXPECT_EQ(algorithm.getJobState(), JobState::steady);
    EXPECT_EQ(capture.count("Switching to steady: "), 1U);
}

struct TransitionCase {
    const char* name;
    // States the PLC code reports, cycle by cycle; the last is refused with code 92.
    std::vector<std::uint32_t> reported;
    // The text names the state that is held, not the one last reported. After {4, 7} it reads 3 ->
    // 7, because the reported 4 was kept as steady.
    const char* trace;
};

class CustomJobStateTransition : public CustomJobAlgorithmTest,
                                 public ::testing::WithParamInterface<TransitionCase> {};

TEST_P(CustomJobStateTransition, RefusedAfterTakingOverTheValues)
{
    const TransitionCase& c = GetParam();
    // Runs the states leading up to the refused one, which have to be allowed. A row with a single
    // state skips the loop and is tried from idle. The list must not be empty, because back() is
    // used below.
    for (std::size_t i = 0; i + 1 < c.reported.size(); ++i) {
        cycle({0.0, 0.0, 0.0, c.reported[i]});
    }
    const JobState::Type before = algorithm.getJobState();

    // Started after the leading cycles, so that only the refused cycle is searched.
    Util::Trace::Capture capture(8);
    try {
        // The values differ from the zeros of the leading cycles, which makes it visible that they
        // were stored although the cycle throws.
        cycle({7.0, 8.0, 9.0, c.reported.back()});
        FAIL() << "expected code 92";
    } catch (const RefPosGeneratorInvalidCustomJobStateTransition& e) {
        EXPECT_EQ(e.getErrorNumber(), 92);
        EXPECT_STREQ(e.what(), "In CJA::calculateMovement invalid job state transition");
    }
    EXPECT_TRUE(capture.contains(c.trace));
    // The state must still be the one held before the refused cycle, while the movement values
    // just below have already moved on.
    EXPECT_EQ(algorithm.getJobState(), before);
    EXPECT_DOUBLE_EQ(algorithm.getMovementValues().position, 7.0);
    EXPECT_DOUBLE_EQ(algorithm.getMovementValues().velocity, 8.0);
    EXPECT_DOUBLE_EQ(algorithm.getMovementValues().acceleration, 9.0);
}

// In ErrorStaysError the first 6 is allowed from idle and the second is refused, so an error may
// be reported only once. Executing and steady, in contrast, may be repeated from cycle to cycle.
INSTANTIATE_TEST_SUITE_P(
    Table, CustomJobStateTransition,
    ::testing::Values(TransitionCase{"IdleToScheduled", {1}, "Axis state switch 0 -> 1 not allowed"},
                      TransitionCase{"IdleToScheduledToBeDone", {8}, "Axis state switch 0 -> 8 not allowed"},
                      TransitionCase{"ExecutingBackToIdle", {2, 0}, "Axis state switch 2 -> 0 not allowed"},
                      TransitionCase{"SteadyBackToExecuting", {2, 3, 2}, "Axis state switch 3 -> 2 not allowed"},
                      TransitionCase{"AbortedToError", {5, 6}, "Axis state switch 5 -> 6 not allowed"},
                      TransitionCase{"ErrorStaysError", {6, 6}, "Axis state switch 6 -> 6 not allowed"},
                      TransitionCase{"SteadyToScheduledToBeAborted", {4, 7}, "Axis state switch 3 -> 7 not allowed"}),
    [](const ::testing::TestParamInfo<TransitionCase>& info) { return std::string(info.param.name); });

TEST_F(CustomJobAlgorithmTest, AllowedTransitionsFollowTheJobLife)
{
    // These sequences are reported by the PLC code, not read from the table row by row. In {2, 4,
    // 3, 6} the 4 is held as 3, so the following 3 is a repetition and the 6 is a step from steady
    // to error.
    const std::vector<std::vector<std::uint32_t>> lives = {
        {0, 0, 2, 2, 3, 3, 5, 5}, {2, 4, 3, 6}, {0, 6}, {2, 5}, {3, 5}};
    for (const auto& life : lives) {
        // The state carries over from cycle to cycle and aborted cannot be left again, so a new
        // algorithm starts each sequence at idle.
        CustomJobAlgorithm fresh(ids, bypasser);
        fresh.setParameters(&parameters);
        for (std::uint32_t state : life) {
            // The answer is set directly because cycle() would run the algorithm of the fixture
            // instead of the fresh one.
            answer = {0.0, 0.0, 0.0, state};
            EXPECT_NO_THROW(fresh.calculateMovement(1)) << "state " << state;
        }
    }
}

TEST(CustomJobAlgorithm, TransitionTable)
{
    // Rows: from 0 to 8; columns: to 0 to 8.
    const char* allowed[9] = {"101111100", "000000000", "001111100", "000101100", "000010000",
                              "000001000", "000000000", "000000000", "000000000"};
    for (std::uint32_t from = 0; from < 9; ++from) {
        for (std::uint32_t to = 0; to < 9; ++to) {
            EXPECT_EQ(CustomJobAlgorithm::isJobStateTransitionAllowed(static_cast<JobState::Type>(from),
                                                                      static_cast<JobState::Type>(to)),
                      allowed[from][to] == '1')
                << from << " -> " << to;
        }
    }
}

// The number 9 lies just past the states 0 to 8 of the transition table. It already fails in the
// conversion to the enumeration, with another exception type than the code 92 of a forbidden step,
// and the algorithm stays in executing.
TEST_F(CustomJobAlgorithmTest, JobStateOutsideTheEnumerationIsRefused)
{
    cycle({0.0, 0.0, 0.0, 2});
    try {
        cycle({1.0, 0.0, 0.0, 9});
        FAIL() << "expected a conversion failure";
    } catch (const Util::EnumException_BadIntToEnumConversion& e) {
        EXPECT_STREQ(e.what(), "JobState::Type type could not be converted");
    }
    EXPECT_EQ(algorithm.getJobState(), JobState::executing);
}

TEST_F(CustomJobAlgorithmTest, TargetStateComesFromThePlcCode)
{
    std::uint32_t plcState = 7;
    // Replaces the callback of the fixture. The state is captured by reference, so the later
    // change to 8 takes effect without installing it again.
    bypasser.plcCode = [&plcState](tagST_CustomJobEventParameters& record) {
        if (record.request == Cds::CustomJobPlcBypasserIf::GetTargetPlcState) {
            record.plcOpenState = plcState;
        }
    };
    EXPECT_EQ(algorithm.getTargetPlcState(), Axis::PlcOpen::State::SynchronizedMotion);
    const FakeCustomJobPlcBypasser::Call& call = bypasser.calls.back();
    EXPECT_EQ(call.request, 3U);
    EXPECT_EQ(call.userData, &userData);
    EXPECT_EQ(call.eventId, 22U);
    EXPECT_EQ(call.componentId, 11U);
    EXPECT_EQ(call.eventNumber, 0U);

    plcState = 8;
    // 7 is still a valid PLCopen state here and 8 is not, so the number from the PLC code is
    // checked and not merely cast.
    EXPECT_THROW(algorithm.getTargetPlcState(), Util::EnumException_BadIntToEnumConversion);
}

TEST(CustomJobAlgorithm, RefusesOtherRecords)
{
    NoIds ids;
    FakeCustomJobPlcBypasser bypasser;
    CustomJobAlgorithm algorithm(ids, bypasser);
    const TorqueControlParameters torque;
    // This record has the right type. It is refused only because of the request to leave at the
    // master position, which the next line sets and which is reserved for the successor.
    CustomJobParameters leaving(1U, 2U, nullptr, nullptr, Axis::PlcOpen::State::Standstill, 0U);
    askToLeaveAtMasterPosition(leaving);

    struct Case {
        const MotionAlgorithmParameters* record;
        const char* message;
    };
    // A null pointer and a record of another type are refused with the same text, so a caller
    // cannot tell them apart by the message.
    for (const Case& c : {Case{nullptr, "The passed parameters is no custom job parameter object"},
                          Case{&torque, "The passed parameters is no custom job parameter object"},
                          Case{&leaving, "Leave at master position only allowed to be set by successor!"}}) {
        expectRecordRefused(algorithm, c.record, c.message);
    }
}

// Adds a master axis that is homed and has known movement values. The defaults can be overridden
// in a test before its first cycle.
class CustomJobWithMasterTest : public CustomJobAlgorithmTest {
protected:
    CustomJobWithMasterTest() : CustomJobAlgorithmTest(&master)
    {
        master.movementValues = Physics::MovementValues(360.5, 90.0, -10.0);
        ON_CALL(master, isHomed()).WillByDefault(Return(true));
        ON_CALL(master, getPositionDifferenceInLastRealTimeCycle()).WillByDefault(Return(0.09));
    }

    NiceMock<Fakes::FakeAxis> master;
};

TEST_F(CustomJobWithMasterTest, MasterCalculatesFirstAndItsValuesReachThePlcCode)
{
    EXPECT_EQ(algorithm.getMasterAxis(), &master);
    algorithm.setCycleTime(0.002);
    // The master is brought to this cycle before the PLC code runs.
    bool masterCalculated = false;
    // The arguments show where the master gets its timing: 0.002 from setCycleTime and 33 from the
    // time stamp of the cycle. The empty call list inside the action proves the order, because a
    // PLC call made earlier would already be recorded.
    EXPECT_CALL(master, performCyclicCalculation(0.002, 33U)).WillOnce([&](double, unsigned int) {
        masterCalculated = true;
        EXPECT_TRUE(bypasser.calls.empty());
    });
    // The master values below are taken from the record as the PLC code saw it, so they must have
    // been filled in after the master's calculation.
    cycle({1.0, 0.0, 0.0, 2}, 33);
    EXPECT_TRUE(masterCalculated);

    const tagST_CustomJobEventParameters& seen = bypasser.calls.back().seen;
    EXPECT_EQ(seen.masterValid, 1U);
    EXPECT_EQ(seen.master, 1U);
    EXPECT_DOUBLE_EQ(seen.masterPositionDifferenceInLastRealTimeCycle, 0.09);
    EXPECT_DOUBLE_EQ(seen.masterPosition, 360.5);
    EXPECT_DOUBLE_EQ(seen.masterVelocity, 90.0);
    EXPECT_DOUBLE_EQ(seen.masterAcceleration, -10.0);
}

TEST_F(CustomJobWithMasterTest, MasterWithoutValidValuesStopsTheCycleBeforeThePlcCode)
{
    ON_CALL(master, areMovementValuesValid()).WillByDefault(Return(false));
    try {
        cycle({1.0, 0.0, 0.0, 2});
        FAIL() << "expected code 88";
    } catch (const RefPosGeneratorMasterMovementDataInvalid& e) {
        EXPECT_EQ(e.getErrorNumber(), 88);
        EXPECT_EQ(e.getErrorSource(), Cds::MotionInterfaceErrorSource::McCustomJob);
        EXPECT_STREQ(e.what(), "Master provides no valid position");
    }
    // The PLC code must not be asked at all, since it would otherwise compute from master values
    // that are not valid.
    EXPECT_TRUE(bypasser.calls.empty());
}

} // namespace
