/*
 * Drives a MovementValuesDeliverer with scripted mock jobs and checks which job is active, which
 * values it delivers and which calls it makes on the jobs, often in strict order. The tests link
 * jobs through their subsequent field or through startJob, then run passes: one pass hands over to
 * the next job, the following one prepares that job from its predecessor and calculates. The
 * fixture owns the state machine, bus, counters, range verifier and idle job that the deliverer
 * refers to, so a test can change these and see the effect. Tests that loop over several scenarios
 * bring the chain back to the idle job between rounds, because the jobs are locals that end with
 * the round.
 */
#include "RefValueChain/Axis/MovementValuesDeliverer.hpp"
#include "common/TestFileScope.hpp"

#include "RefValueChain/AxisException.hpp"
#include "RefValueChain/Axis/AxisStateMachine.hpp"
#include "RefValueChain/Axis/AxisSynchronousMotionReferenceCounter.hpp"
#include "RefValueChain/Axis/JobExecuteCommandRefCounter.hpp"
#include "RefValueChain/Axis/PositionInMovementRangeVerifierAdapter.hpp"
#include "RefValueChain/Jobs/JobState.hpp"
#include "RefValueChain/Jobs/MotionJobType.hpp"
#include "RefValueChain/Jobs/OperationMode.hpp"
#include "RefValueChain/RefPosGeneratorException.hpp"
#include "fakes/FakeAxis.hpp"
#include "fakes/FakeBus.hpp"
#include "fakes/FakeMotionAlgorithm.hpp"
#include "fakes/FakeMotionJob.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <vector>

namespace ZV_TEST_FILE_NAMESPACE {

using namespace RefValueChain;
using Fakes::FakeMotionAlgorithm;
using Fakes::FakeMotionJob;
using PlcState = Axis::PlcOpen::State;
using BufferMode = Axis::BufferMode;
using Physics::MovementValues;
using ::testing::_;
using ::testing::InSequence;
using ::testing::NiceMock;
using ::testing::Return;

using TestBus = Fakes::FakeBus;

// A job of the chain with what every job the factory builds has: an algorithm, a kind,
// CSP, and a movement of its own.
class TestJob : public NiceMock<FakeMotionJob> {
public:
    // Defaults written as lambdas read the fields when called, so a test steers the job by
    // assigning a field. Defaults written with Return are fixed here, and a test replaces them
    // with a later ON_CALL, since the newest matching one wins. An EXPECT_CALL without an action
    // still runs these defaults.
    explicit TestJob(MotionJobType::Type type = MotionJobType::Positioning)
    {
        // Hands out the job's own algorithm mock, so a test can script job.algorithm and the
        // deliverer sees the result.
        ON_CALL(*this, getMotionAlgorithm()).WillByDefault(Return(&algorithm));
        ON_CALL(*this, getMotionJobType()).WillByDefault(Return(type));
        ON_CALL(*this, isNoReactiveStopMovement()).WillByDefault(Return(true));
        ON_CALL(*this, getCsxOperationMode()).WillByDefault(Return(OperationMode::Position));
        ON_CALL(*this, getTargetPlcState()).WillByDefault(Return(PlcState::DiscreteMotion));
        ON_CALL(*this, isPrepared()).WillByDefault([this] { return prepared; });
        // Records where the preparation started and after which job, then adopts the start values
        // as the job's own movement. The next step therefore counts on from the predecessor's
        // position: a start of 10.0 with a step of 0.5 gives 10.5.
        ON_CALL(*this, prepare(_, _, _, _))
            .WillByDefault([this](const MovementValues& start, PositionInMovementRangeVerifierAdapter&, unsigned int,
                                  MotionJobIf* previous) {
                preparedFrom = start;
                preparedAfter = previous;
                movementValues = start;
                prepared = completesPreparation;
            });
        ON_CALL(*this, forceMovementValues(_)).WillByDefault([this](const MovementValues& v) { movementValues = v; });
        // Adds to the position and leaves velocity and acceleration alone, which lets the tests
        // tell a pure shift from a full overwrite of the values.
        ON_CALL(*this, setPositionRelative(_)).WillByDefault([this](const double& d) { movementValues.position += d; });
        ON_CALL(*this, getSubsequentJob()).WillByDefault([this] { return subsequent; });
        ON_CALL(*this, getConstReferenceToSubsequentJob()).WillByDefault([this] { return subsequent; });
        // Setter, getters and reset share the one field, so a link made by the deliverer and a
        // link assigned directly by a test look the same to both sides.
        ON_CALL(*this, setSubsequentJob(_)).WillByDefault([this](MotionJobIf* job) { subsequent = job; });
        ON_CALL(*this, resetSubsequentJob()).WillByDefault([this] { subsequent = nullptr; });
        // One step: hand over when asked to, else move by `step`.
        ON_CALL(*this, performCyclicCalculationAndTraceActiveJob(_, _))
            .WillByDefault([this](unsigned int, MotionJobIf** active) {
                // Both conditions are needed: a job asked to hand over with nothing behind it goes
                // on stepping. A hand-over returns false and leaves the position as it was, so the
                // step is not added in that pass.
                if (handOver && subsequent != nullptr) {
                    *active = subsequent;
                    // The link is cut on leaving. If a failed preparation later brings this job
                    // back, it has no successor until one is set again.
                    subsequent = nullptr;
                    if (clearsPreparedOnHandOver) {
                        prepared = false;
                    }
                    return false;
                }
                movementValues.position += step;
                return true;
            });
    }

    NiceMock<FakeMotionAlgorithm> algorithm;
    // Not owned: it points to a job that lives in the test or in the fixture.
    MotionJobIf* subsequent = nullptr;
    bool prepared = false;
    // Set to false, prepare runs and records its arguments but leaves the job unprepared, so a
    // later pass has to try again.
    bool completesPreparation = true;
    // Stays set after a hand-over, so a job that is to resume must have it cleared first.
    bool handOver = false;
    bool clearsPreparedOnHandOver = false;
    double step = 0.0;
    // Start values given to the latest prepare call. They tell whether the deliverer took them
    // from the predecessor or from the verifier.
    MovementValues preparedFrom;
    // Stays null until prepare is called, and also when prepare is called with no predecessor.
    MotionJobIf* preparedAfter = nullptr;
};

// Idle job that leaves as soon as a job is linked behind it, so a single pass is enough to get
// going. With nothing linked it steps by 0.0 and so holds its position. The base constructor runs
// first, which is why the defaults set here take precedence.
class IdleTestJob : public TestJob {
public:
    IdleTestJob() : TestJob(MotionJobType::Idle)
    {
        ON_CALL(*this, isNoReactiveStopMovement()).WillByDefault(Return(true));
        ON_CALL(*this, getTargetPlcState()).WillByDefault(Return(PlcState::Standstill));
        handOver = true;
        clearsPreparedOnHandOver = true;
    }
};

// Shared setup for the tests of one chain. The idle job is the active job at the start, and the
// tests reach into the public members to script the surroundings of the deliverer.
class DelivererTest : public ::testing::Test {
public:
    // Forces the state without a transition check. Standstill is a state in which an ordinary
    // positioning job is accepted, so a test that wants a refusal has to change something first.
    void SetUp() override { stateMachine.changeStateByEnumWithoutCheck(PlcState::Standstill); }

    // Lets the deliverer hand over from the idle job to `job` and prepare it.
    void activate(TestJob& job, unsigned int cycle = 1)
    {
        // Links the job directly and so bypasses startJob with its checks and wiring. The idle job
        // must be active when this is called. A failing ASSERT here leaves this helper but not the
        // calling test.
        idle.subsequent = &job;
        ASSERT_EQ(deliverer.processActiveJob(cycle), MotionJobCalculationState::HandedOverToSubsequentJob);
        ASSERT_EQ(deliverer.processActiveJob(cycle), MotionJobCalculationState::MovementValuesCalculated);
        ASSERT_EQ(deliverer.getActiveJob(), &job);
    }

    // The deliverer keeps working with this object, so a state forced here during a test
    // influences its next decision.
    Axis::AxisStateMachine stateMachine;
    TestBus bus;
    Axis::JobExecuteCommandRefCounter jobCounter;
    Axis::AxisSynchronousMotionReferenceCounter syncCounter;
    PositionInMovementRangeVerifierAdapter verifier;
    IdleTestJob idle;
    // Declared last because it is built from the members above; members are constructed in
    // declaration order and destroyed in reverse, so the deliverer goes first.
    MovementValuesDeliverer deliverer{stateMachine, bus, jobCounter, syncCounter, verifier, idle};
};

// ----- starting a job ---------------------------------------------------------------

struct RefusalCase {
    // Shown by SCOPED_TRACE, so a failure inside the loop names its case.
    const char* name;
    // Applied after the axis has been reset to standstill with a working bus and no range limits;
    // it needs to state just the differences from that.
    std::function<void(DelivererTest&, TestJob&)> setUp;
    unsigned expectedCode; // 0: accepted
    // Null for accepted cases, where it is not read.
    const char* expectedMessage;
};

using DelivererStartTest = DelivererTest;

// Pins which refusal wins when several apply. With the bus down and the axis disabled the result
// is 4 and not 12; disabled with a job that needs homing gives 12 and not 14. Reordering the
// checks in startJob would change the code a caller receives.
TEST_F(DelivererStartTest, RefusalTableInItsOrderAndAcceptedStops)
{
    auto state = [](PlcState::Type s) {
        return [s](DelivererTest& t, TestJob&) { t.stateMachine.changeStateByEnumWithoutCheck(s); };
    };
    // Runs two setups one after the other on the same fixture and job. Nesting it combines three
    // conditions.
    auto both = [](auto a, auto b) {
        return [a, b](DelivererTest& t, TestJob& j) {
            a(t, j);
            b(t, j);
        };
    };
    auto busDown = [](DelivererTest& t, TestJob&) { t.bus.inOperation = false; };
    auto homing = [](DelivererTest&, TestJob& j) { ON_CALL(j, checkIfJobTypeIsHoming()).WillByDefault(Return(true)); };
    auto needsHomed = [](DelivererTest&, TestJob& j) { ON_CALL(j, needsHomedAxis()).WillByDefault(Return(true)); };
    // A job that is a reactive stop gets past the state and bus checks: the table accepts it while
    // disabled with the bus down, and in error stop.
    auto reactiveStop = [](DelivererTest&, TestJob& j) {
        ON_CALL(j, isNoReactiveStopMovement()).WillByDefault(Return(false));
    };
    auto type = [](MotionJobType::Type t) {
        return [t](DelivererTest&, TestJob& j) { ON_CALL(j, getMotionJobType()).WillByDefault(Return(t)); };
    };
    // Sets a modulo period of 360.0. The upper end does not belong to the range, so a target of
    // 360.0 is refused with 5 while 359.0 is accepted.
    auto absoluteTarget = [](double target) {
        return [target](DelivererTest& t, TestJob& j) {
            t.verifier.setMovementRangeWithModuloPeriod(360.0);
            ON_CALL(j.algorithm, isAbsolutePositioning()).WillByDefault(Return(true));
            ON_CALL(j.algorithm, getTargetPosition()).WillByDefault(Return(target));
        };
    };
    // Replaces the default that returns the job's own algorithm mock.
    auto noAlgorithm = [](DelivererTest&, TestJob& j) {
        ON_CALL(j, getMotionAlgorithm()).WillByDefault(Return(nullptr));
    };
    auto nothing = [](DelivererTest&, TestJob&) {};

    // While homing, the kind of job decides: another homing job gets 36, an ordinary job 38, and
    // Stop or ErrorStop pass. Elsewhere the homed check comes before the error stop check, so an
    // unhomed axis in error stop reports 14 and not 15.
    const std::vector<RefusalCase> cases = {
        {"no algorithm", noAlgorithm, 10, "New job has no algorithm!"},
        {"absolute target outside modulo range", absoluteTarget(360.0), 5, "Absolute position outside modulo range"},
        {"absolute target inside modulo range", absoluteTarget(359.0), 0, nullptr},
        {"bus not operational", busDown, 4, "Cannot start job when bus is not operational"},
        {"bus before disabled", both(busDown, state(PlcState::Disabled)), 4,
         "Cannot start job when bus is not operational"},
        {"homing job while homing", both(state(PlcState::Homing), homing), 36,
         "Tried to append homing job to homing job"},
        {"other job while homing", state(PlcState::Homing), 38, "Cannot start job when axis is homing!"},
        {"stop while homing", both(state(PlcState::Homing), type(MotionJobType::Stop)), 0, nullptr},
        {"error stop while homing", both(state(PlcState::Homing), type(MotionJobType::ErrorStop)), 0, nullptr},
        {"homing job while disabled", both(state(PlcState::Disabled), homing), 37,
         "Homing can only be started in standstill!"},
        {"positioning while disabled", state(PlcState::Disabled), 12, "Cannot start job when axis is disabled!"},
        {"disabled before homed check", both(state(PlcState::Disabled), needsHomed), 12,
         "Cannot start job when axis is disabled!"},
        {"not homed", needsHomed, 14, "Job needs homed axis!"},
        {"homed check before error stop", both(state(PlcState::ErrorStop), needsHomed), 14, "Job needs homed axis!"},
        {"positioning in error stop", state(PlcState::ErrorStop), 15, "Cannot start job when axis is in error stop!"},
        {"hold or error stop while disabled, bus down", both(both(state(PlcState::Disabled), busDown), reactiveStop),
         0, nullptr},
        {"hold or error stop in error stop", both(state(PlcState::ErrorStop), reactiveStop), 0, nullptr},
        {"positioning in standstill", nothing, 0, nullptr},
    };

    for (const RefusalCase& c : cases) {
        SCOPED_TRACE(c.name);
        // State, bus and range belong to the fixture and would leak from one case into the next.
        // The job is new in each round and needs no reset.
        stateMachine.changeStateByEnumWithoutCheck(PlcState::Standstill);
        bus.inOperation = true;
        verifier.setMovementRangeLinearWithoutLimits();
        TestJob job;
        c.setUp(*this, job);

        // Acceptance is proved by the job arriving at the active job's appendToJobChain with mode
        // and position unchanged.
        if (c.expectedCode == 0) {
            EXPECT_CALL(idle, appendToJobChain(&job, BufferMode::Aborting, 0.0));
            EXPECT_NO_THROW(deliverer.startJob(&job, BufferMode::Aborting, 0.0));
        } else {
            // A refused job must be left untouched: no chaining, no cycle time and no connection
            // to the axis. The checks therefore have to come before the wiring in startJob.
            EXPECT_CALL(idle, appendToJobChain(_, _, _)).Times(0);
            EXPECT_CALL(job, setCycleTime(_)).Times(0);
            EXPECT_CALL(job, setConnectionToExecutingAxis(_, _, _, _)).Times(0);
            try {
                deliverer.startJob(&job, BufferMode::Aborting, 0.0);
                // Records the failure without leaving the test, so the remaining cases still run.
                ADD_FAILURE() << "accepted";
            } catch (const AxisException& e) {
                EXPECT_EQ(e.getResultCode(), c.expectedCode);
                EXPECT_EQ(e.getErrorSource(), Cds::MotionInterfaceErrorSource::UndefinedErrorSource);
                EXPECT_STREQ(e.what(), c.expectedMessage);
            }
        }
        ::testing::Mock::VerifyAndClearExpectations(&idle);
        // Holds for accepted cases too, because startJob appends to the chain and does not switch
        // the active job.
        EXPECT_EQ(deliverer.getActiveJob(), &idle);
    }
}

// The null pointer gets an exception type of its own with code 19, so a caller can tell it from a
// refusal caused by the state of the axis.
TEST_F(DelivererStartTest, NullJobIsAnInvalidReference)
{
    try {
        deliverer.startJob(nullptr, BufferMode::Aborting, 0.0);
        FAIL() << "accepted";
    } catch (const AxisException_InvalidJobReference& e) {
        EXPECT_EQ(e.getResultCode(), 19u);
        EXPECT_STREQ(e.what(), "startJob with no job");
    }
}

// Counterpart of the refusal with 14: the same kind of job passes once the homed state is set.
TEST_F(DelivererStartTest, HomedAxisAcceptsJobThatNeedsIt)
{
    TestJob job;
    ON_CALL(job, needsHomedAxis()).WillByDefault(Return(true));
    deliverer.setHomedState(true);
    EXPECT_NO_THROW(deliverer.startJob(&job, BufferMode::Buffered, 0.0));
}

// Fixes the order of the calls in startJob. The job must know its cycle time and its axis before
// appendToJobChain, because the chain may use both while it decides.
TEST_F(DelivererStartTest, WiresTheJobToTheAxisBeforeChainingIt)
{
    TestJob job;
    // Makes startJob link the job to the idle job and give the idle job Standstill as its target,
    // so the axis comes to rest when the job ends.
    ON_CALL(job, automaticSwitchToStandstillWhenFinished()).WillByDefault(Return(true));
    // Both values differ from those the deliverer is constructed with, 0 and 0.001, so passing on
    // a stale default would be noticed.
    deliverer.setIecId(17);
    deliverer.setCurrentCycleTime(0.004);
    {
        InSequence order;
        EXPECT_CALL(job, setCycleTime(0.004));
        EXPECT_CALL(job, setConnectionToExecutingAxis(&verifier, &jobCounter, &syncCounter, &stateMachine));
        EXPECT_CALL(job, setIecId(17u));
        EXPECT_CALL(idle, setTargetPlcState(PlcState::Standstill));
        EXPECT_CALL(job, setSubsequentJob(&idle));
        EXPECT_CALL(idle, appendToJobChain(&job, BufferMode::StartAtMasterPosition, 12.5));
    }
    deliverer.startJob(&job, BufferMode::StartAtMasterPosition, 12.5);
    // The job joins the chain; it becomes active only when the chain hands over.
    EXPECT_EQ(deliverer.getActiveJob(), &idle);
}

// The deliverer must neither swallow nor convert the exception, since the caller needs its exact
// type to learn that the buffer was full.
TEST_F(DelivererStartTest, RefusalByTheChainPassesToTheCaller)
{
    TestJob job;
    EXPECT_CALL(idle, appendToJobChain(&job, BufferMode::Buffered, 0.0))
        .WillOnce([](MotionJobIf*, BufferMode::Type, double) {
            throw AxisException_SaturatedBuffer("Job buffer saturated", 0);
        });
    EXPECT_THROW(deliverer.startJob(&job, BufferMode::Buffered, 0.0), AxisException_SaturatedBuffer);
}

// Does without the fixture because the expectations on the idle job have to be in place before the
// deliverer's constructor runs.
TEST(DelivererConstruction, IdleJobIsConnectedAndSecondChainSharesBusAndCounters)
{
    Axis::AxisStateMachine stateMachine;
    Axis::AxisStateMachine superimposedStateMachine;
    TestBus bus;
    Axis::JobExecuteCommandRefCounter jobCounter;
    Axis::AxisSynchronousMotionReferenceCounter syncCounter;
    PositionInMovementRangeVerifierAdapter verifier;
    PositionInMovementRangeVerifierAdapter superimposedVerifier;
    IdleTestJob idle;
    IdleTestJob superimposedIdle;

    EXPECT_CALL(idle, setConnectionToExecutingAxis(&verifier, &jobCounter, &syncCounter, &stateMachine));
    // Until setIecId is called, the idle job carries the id 0.
    EXPECT_CALL(idle, setIecId(0u));
    MovementValuesDeliverer main(stateMachine, bus, jobCounter, syncCounter, verifier, idle);

    EXPECT_CALL(superimposedIdle, setConnectionToExecutingAxis(&superimposedVerifier, &jobCounter, &syncCounter,
                                                               &superimposedStateMachine));
    // The second chain takes bus and counters from the first one but brings its own state machine,
    // verifier and idle job, so the two can be in different states on the same bus.
    MovementValuesDeliverer superimposed(main, superimposedStateMachine, superimposedVerifier, superimposedIdle);

    // Addresses are compared, not contents: a copied counter would count for one chain alone.
    EXPECT_EQ(&superimposed.getBusInst(), &bus);
    EXPECT_EQ(&superimposed.getJobExecuteCommandRefCounterInst(), &jobCounter);
    EXPECT_EQ(&superimposed.getSyncMotionRefCounterInst(), &syncCounter);
    EXPECT_EQ(main.getActiveJob(), &idle);
    EXPECT_EQ(superimposed.getActiveJob(), &superimposedIdle);
    EXPECT_FALSE(main.isHomed());
    EXPECT_DOUBLE_EQ(main.getCycleTime(), 0.001);
}

// ----- cycle time ---------------------------------------------------------------------

TEST_F(DelivererTest, CycleTimeMustBePositive)
{
    deliverer.setCurrentCycleTime(0.002);
    for (double refused : {0.0, -0.001, std::numeric_limits<double>::quiet_NaN()}) {
        SCOPED_TRACE(refused);
        try {
            deliverer.setCurrentCycleTime(refused);
            ADD_FAILURE() << "accepted";
        } catch (const RefPosGeneratorException& e) {
            EXPECT_STREQ(e.what(), "Non-positve cycle time");
            EXPECT_EQ(e.getResultCode(), 1u);
        }
        EXPECT_DOUBLE_EQ(deliverer.getCycleTime(), 0.002);
    }
    TestJob job;
    // The value that survived the refusals is also the one handed to a job started afterwards.
    EXPECT_CALL(job, setCycleTime(0.002));
    deliverer.startJob(&job, BufferMode::Aborting, 0.0);
}

// ----- passes -------------------------------------------------------------------------

TEST_F(DelivererTest, PassPreparesFromPredecessorCalculatesAndKeepsTheValues)
{
    idle.movementValues = MovementValues(10.0, 0.0, 0.0, 0.0, 3);
    // A prepared idle job goes straight to its calculation in the first pass, so its position of
    // 10.0 is still there for the hand-over.
    idle.prepared = true;
    TestJob job;
    job.step = 0.5;
    idle.subsequent = &job;

    EXPECT_EQ(deliverer.processActiveJob(4), MotionJobCalculationState::HandedOverToSubsequentJob);
    EXPECT_EQ(deliverer.getActiveJob(), &job);
    // The hand-over pass delivers no new values, so there is no movement to report.
    EXPECT_DOUBLE_EQ(deliverer.getMovementDifferenceLastCycle(), 0.0);

    // The preparation gets the predecessor and the current cycle. That is still cycle 4, as a
    // second pass may run in the same cycle after a hand-over.
    EXPECT_CALL(job, prepare(_, ::testing::Ref(verifier), 4u, &idle));
    EXPECT_EQ(deliverer.processActiveJob(4), MotionJobCalculationState::MovementValuesCalculated);
    EXPECT_DOUBLE_EQ(job.preparedFrom.position, 10.0);
    EXPECT_DOUBLE_EQ(deliverer.getLastDeliveredMovementValues().position, 10.5);
    // The difference is taken against the last delivered values, not against the job's start.
    // Nothing had been delivered yet, so it is 10.5 - 0.0 and not the step of 0.5.
    EXPECT_DOUBLE_EQ(deliverer.getMovementDifferenceLastCycle(), 10.5);

    // Once prepared, the job is not prepared again.
    EXPECT_CALL(job, prepare(_, _, _, _)).Times(0);
    EXPECT_EQ(deliverer.processActiveJob(5), MotionJobCalculationState::MovementValuesCalculated);
    EXPECT_DOUBLE_EQ(deliverer.getLastDeliveredMovementValues().position, 11.0);
    // Now there is an earlier delivery to compare with: 11.0 - 10.5 = 0.5.
    EXPECT_DOUBLE_EQ(deliverer.getMovementDifferenceLastCycle(), 0.5);
}

TEST_F(DelivererTest, IncompletePreparationIsRetriedFromTheVerifiedValues)
{
    // The two possible sources get different positions, 42.0 in the verifier and 7.0 in the idle
    // job, so the recorded start shows which one was used.
    verifier.setInitialMovementValues(MovementValues(42.0, 0.0, 0.0));
    idle.movementValues.position = 7.0;
    TestJob job;
    job.completesPreparation = false;
    idle.subsequent = &job;
    deliverer.processActiveJob(1);

    deliverer.processActiveJob(1);
    // The first attempt still starts from the predecessor.
    EXPECT_DOUBLE_EQ(job.preparedFrom.position, 7.0);
    EXPECT_FALSE(job.prepared);

    job.completesPreparation = true;
    deliverer.processActiveJob(2);
    // A retry may come cycles later, when the predecessor's values are out of date, so it starts
    // from the verifier's 42.0.
    EXPECT_DOUBLE_EQ(job.preparedFrom.position, 42.0);

    // The next job after it is prepared from it, no longer from the verifier.
    TestJob next;
    job.subsequent = &next;
    job.handOver = true;
    job.movementValues.position = 50.0;
    // The first of these passes hands over, the second prepares the next job. Both run in cycle 3.
    deliverer.processActiveJob(3);
    deliverer.processActiveJob(3);
    EXPECT_EQ(next.preparedAfter, &job);
    EXPECT_DOUBLE_EQ(next.preparedFrom.position, 50.0);
}

TEST_F(DelivererTest, ChangeFromVelocityToPositionStartsFromTheVerifiedValues)
{
    TestJob velocityJob;
    // A job in velocity mode does not control the position, so its position value is no sound
    // start for a job in position mode.
    ON_CALL(velocityJob, getCsxOperationMode()).WillByDefault(Return(OperationMode::Velocity));
    activate(velocityJob);
    velocityJob.movementValues.position = 100.0; // a set-point the drive never followed
    verifier.setInitialMovementValues(MovementValues(80.0, 0.0, 0.0));

    TestJob positionJob;
    velocityJob.subsequent = &positionJob;
    velocityJob.handOver = true;
    deliverer.processActiveJob(2);
    deliverer.processActiveJob(2);
    // The start is the verifier's 80.0. Using the predecessor's 100.0 would make the axis jump by
    // 20.0.
    EXPECT_DOUBLE_EQ(positionJob.preparedFrom.position, 80.0);
    // The predecessor is still passed on, although its values were not used as the start.
    EXPECT_EQ(positionJob.preparedAfter, &velocityJob);
}

TEST_F(DelivererTest, AJobThatHandsOverGivesBackWhatItHoldsOnlyOnceTheJobAfterItIsPreparedOrTheChainEnds)
{
    // Covers the two ways in which a hand-over can end: the next job gets prepared, or the chain
    // is terminated before that.
    for (const bool terminated : {false, true}) {
        SCOPED_TRACE(terminated);
        TestJob previous;
        activate(previous);
        TestJob next;
        previous.subsequent = &next;
        previous.handOver = true;
        // Right after the hand-over it is too early, because the next job may fail its preparation
        // and the previous one would have to run on.
        EXPECT_CALL(previous, completeHandOver()).Times(0);
        ASSERT_EQ(deliverer.processActiveJob(2), MotionJobCalculationState::HandedOverToSubsequentJob);
        ::testing::Mock::VerifyAndClearExpectations(&previous);
        if (terminated) {
            // An error before the preparation (a cam table refused in the cycle, say).
            EXPECT_CALL(previous, completeHandOver());
            deliverer.terminateActiveAndAllSubsequentJobsAndSwitchToIdleJob(true, Cds::MotionInterfaceResults::Type{88}, MovementValues{});
        } else {
            // The release sits between preparation and calculation of the next job, all within one
            // pass: earlier would be too soon for a fallback, later would hold on to things during
            // the new job's first step.
            InSequence order;
            EXPECT_CALL(next, prepare(_, _, _, _));
            EXPECT_CALL(previous, completeHandOver());
            EXPECT_CALL(next, performCyclicCalculationAndTraceActiveJob(2u, _));
            deliverer.processActiveJob(2);
        }
        ::testing::Mock::VerifyAndClearExpectations(&previous);
        // Returns to the idle job, which activate needs in the next round. It also takes the
        // deliverer off the two jobs before they go out of scope.
        deliverer.terminateActiveAndAllSubsequentJobsAndSwitchToIdleJob(false, Cds::MotionInterfaceResults::NoError, MovementValues{});
    }
}

// A job that cannot be prepared must not cost a cycle without a set-point. The deliverer ends it,
// makes the predecessor active again and calculates with it in the same pass.
TEST_F(DelivererTest, FailedPreparationEndsTheNewJobAndResumesThePredecessorInTheSameCycle)
{
    TestJob previous;
    previous.step = 1.0;
    ON_CALL(previous, automaticSwitchToStandstillWhenFinished()).WillByDefault(Return(true));
    activate(previous);
    // Taken before the hand-over, which does not step, so exactly one step is expected on top of
    // it.
    const double before = previous.movementValues.position;

    TestJob failing;
    // Throws for whatever arguments prepare receives. The deliverer reports this exception as
    // result 48 in the termination of the job.
    ON_CALL(failing, prepare(_, _, _, _)).WillByDefault([](auto&&...) {
        throw RefPosGeneratorInvalidFloatingValue("invalid value");
    });
    previous.subsequent = &failing;
    previous.handOver = true;
    ASSERT_EQ(deliverer.processActiveJob(2), MotionJobCalculationState::HandedOverToSubsequentJob);
    // The resumed job gets the idle job linked behind it. With the flag still set, it would hand
    // over to the idle job instead of moving on.
    previous.handOver = false;

    // The job before gave nothing back: it runs on holding what it held.
    EXPECT_CALL(previous, completeHandOver()).Times(0);
    {
        // The failed job is ended first, then the predecessor is linked to the idle job again, and
        // it is told to continue before it calculates. Its old link was cut by the hand-over, so
        // without the new one it would have no way to standstill.
        InSequence order;
        EXPECT_CALL(failing, forceTermination(true, Cds::MotionInterfaceResults::Type{48}, true));
        EXPECT_CALL(idle, setTargetPlcState(PlcState::Standstill));
        EXPECT_CALL(previous, setSubsequentJob(&idle));
        EXPECT_CALL(previous, continueExecuting());
        EXPECT_CALL(previous, performCyclicCalculationAndTraceActiveJob(2u, _));
    }
    EXPECT_EQ(deliverer.processActiveJob(2), MotionJobCalculationState::MovementValuesCalculated);
    EXPECT_EQ(deliverer.getActiveJob(), &previous);
    EXPECT_EQ(previous.subsequent, &idle);
    // One step of 1.0 in the cycle of the failure, so the motion goes on without a gap.
    EXPECT_DOUBLE_EQ(deliverer.getLastDeliveredMovementValues().position, before + 1.0);
}

// A predecessor that does not switch to standstill by itself gets no idle job linked behind it.
// The rest of the recovery is the same, here with result 1 from the general exception.
TEST_F(DelivererTest, FailedPreparationWithoutStandstillSwitchLeavesThePredecessorsLinkAlone)
{
    TestJob previous;
    activate(previous);
    TestJob failing;
    ON_CALL(failing, prepare(_, _, _, _)).WillByDefault([](auto&&...) {
        throw RefPosGeneratorException("trajectory");
    });
    previous.subsequent = &failing;
    previous.handOver = true;
    deliverer.processActiveJob(2);
    previous.handOver = false;

    EXPECT_CALL(previous, setSubsequentJob(_)).Times(0);
    EXPECT_CALL(failing, forceTermination(true, Cds::MotionInterfaceResults::Type{1}, true));
    EXPECT_CALL(previous, continueExecuting());
    EXPECT_EQ(deliverer.processActiveJob(2), MotionJobCalculationState::MovementValuesCalculated);
    EXPECT_EQ(deliverer.getActiveJob(), &previous);
}

// These two exceptions do not trigger the fallback to the predecessor. The deliverer lets them
// through and leaves it to the caller to terminate the job.
TEST_F(DelivererTest, OtherPreparationFailuresPassToTheCaller)
{
    TestJob camJob;
    idle.subsequent = &camJob;
    deliverer.processActiveJob(1);
    ON_CALL(camJob, prepare(_, _, _, _)).WillByDefault([](auto&&...) {
        throw RefPosGeneratorException_XValuesNotStrictlyMonotonic("x values");
    });
    EXPECT_CALL(camJob, forceTermination(_, _, _)).Times(0);
    EXPECT_THROW(deliverer.processActiveJob(1), RefPosGeneratorException_XValuesNotStrictlyMonotonic);
    // The job stays active and unprepared, which is why the next pass below calls prepare again
    // and meets the second exception.
    EXPECT_EQ(deliverer.getActiveJob(), &camJob);

    ON_CALL(camJob, prepare(_, _, _, _)).WillByDefault([](auto&&...) {
        throw AxisException_InvalidBufferMode("buffer", 0);
    });
    EXPECT_THROW(deliverer.processActiveJob(1), AxisException_InvalidBufferMode);
}

// ----- positions ----------------------------------------------------------------------

TEST_F(DelivererTest, PositionShiftsReachActiveJobAndPredecessor)
{
    TestJob previous;
    activate(previous);
    TestJob next;
    previous.subsequent = &next;
    previous.handOver = true;
    // As long as the active job is unprepared, the deliverer keeps its predecessor as the source
    // of start values. Shifts must reach both, or a later preparation would start in the old
    // coordinates.
    next.completesPreparation = false;
    deliverer.processActiveJob(2);
    deliverer.processActiveJob(2); // next not yet prepared: previous stays predecessor
    previous.movementValues.position = 10.0;
    next.movementValues.position = 20.0;

    // The same offset goes to both: 20.0 becomes 25.0 and 10.0 becomes 15.0.
    deliverer.setRelativePosition(5.0);
    EXPECT_DOUBLE_EQ(next.movementValues.position, 25.0);
    EXPECT_DOUBLE_EQ(previous.movementValues.position, 15.0);

    // An absolute position is turned into an offset from the active job: 0.0 - 25.0 = -25.0. The
    // predecessor moves by that offset to -10.0 and keeps its distance of 10.0.
    deliverer.setCurrentPosition(0.0);
    EXPECT_DOUBLE_EQ(next.movementValues.position, 0.0);
    EXPECT_DOUBLE_EQ(previous.movementValues.position, -10.0);

    // The active job can forbid a position set by the user; the request is then dropped without an
    // exception.
    ON_CALL(next, isUserSetPositionAllowed()).WillByDefault(Return(false));
    deliverer.performUserSetPositionOnActiveJob(30.0);
    EXPECT_DOUBLE_EQ(next.movementValues.position, 0.0);
    ON_CALL(next, isUserSetPositionAllowed()).WillByDefault(Return(true));
    // Once allowed, the offset is 30.0 - 0.0. It takes the predecessor along from -10.0 to 20.0,
    // which the last check of this test relies on.
    deliverer.performUserSetPositionOnActiveJob(30.0);
    EXPECT_DOUBLE_EQ(next.movementValues.position, 30.0);

    // The shift of the active job alone.
    deliverer.applySetPositionOnActiveJob(1.0);
    EXPECT_DOUBLE_EQ(next.movementValues.position, 31.0);
    EXPECT_DOUBLE_EQ(previous.movementValues.position, 20.0);
}

// Fusing values works in two ways. A prepared job is shifted in position at once, while for an
// unprepared job the values are held and added to its start values when it is prepared.
TEST_F(DelivererTest, FusionShiftsAPreparedJobOrTheStartValuesOfAnUnpreparedOne)
{
    TestJob job;
    activate(job);
    job.movementValues = MovementValues(10.0, 1.0, 0.5);
    deliverer.fuseMovementValuesIntoCurrentMovement(MovementValues(3.0, 2.0, 1.0));
    // Just the position is added, 10.0 + 3.0. The velocity stays at 1.0, as the running job
    // determines it itself.
    EXPECT_DOUBLE_EQ(job.movementValues.position, 13.0);
    EXPECT_DOUBLE_EQ(job.movementValues.velocity, 1.0);

    TestJob next;
    job.subsequent = &next;
    job.handOver = true;
    deliverer.processActiveJob(2); // next is active and unprepared, job the predecessor
    deliverer.fuseMovementValuesIntoCurrentMovement(MovementValues(3.0, 2.0, 1.0));
    // Held for the preparation; the job before keeps its own values.
    EXPECT_EQ(deliverer.takeFusionOutcome(), RefValueChain::MovementValuesDeliverer::Fusion::Awaiting);
    EXPECT_DOUBLE_EQ(job.movementValues.position, 13.0);
    EXPECT_DOUBLE_EQ(job.movementValues.velocity, 1.0);
    // The preparation adds the held values to the predecessor's in full: position 13.0 + 3.0 =
    // 16.0, velocity 1.0 + 2.0 = 3.0, acceleration 0.5 + 1.0 = 1.5.
    deliverer.processActiveJob(2);
    EXPECT_DOUBLE_EQ(next.preparedFrom.position, 16.0);
    EXPECT_DOUBLE_EQ(next.preparedFrom.velocity, 3.0);
    EXPECT_DOUBLE_EQ(next.preparedFrom.acceleration, 1.5);
    // Asking while the values were still held did not discard them. Once Taken has been reported
    // it is used up, so the next query gives None.
    EXPECT_EQ(deliverer.takeFusionOutcome(), RefValueChain::MovementValuesDeliverer::Fusion::Taken);
    EXPECT_EQ(deliverer.takeFusionOutcome(), RefValueChain::MovementValuesDeliverer::Fusion::None);
}

// ----- terminations -------------------------------------------------------------------

TEST_F(DelivererTest, TerminationLetsTheIdleJobHoldTheValues)
{
    // With keepMotion false, velocity and acceleration are set to zero while position and torque
    // are kept. With true, all four are taken over.
    for (bool keepMotion : {false, true}) {
        SCOPED_TRACE(keepMotion);
        TestJob job;
        activate(job);
        const MovementValues values(5.0, 2.0, 1.0, 0.3, 9);
        {
            // The idle job adapts to the mode of the outgoing job and receives the values before
            // that job is ended, so there is a job ready to hold the axis when the old one goes.
            // Deletion is unblocked last.
            InSequence order;
            EXPECT_CALL(idle, checkAndAdaptToOperationModeOfPreviousJobOnAborting(&job));
            EXPECT_CALL(idle, forceMovementValues(_));
            EXPECT_CALL(job, forceTermination(keepMotion, Cds::MotionInterfaceResults::Type{35}, true));
            EXPECT_CALL(job, unblockDeletion());
        }
        deliverer.terminateActiveAndAllSubsequentJobsAndSwitchToIdleJob(keepMotion, Cds::MotionInterfaceResults::Type{35},
                                                                         values);
        EXPECT_EQ(deliverer.getActiveJob(), &idle);
        EXPECT_DOUBLE_EQ(idle.movementValues.position, 5.0);
        EXPECT_DOUBLE_EQ(idle.movementValues.velocity, keepMotion ? 2.0 : 0.0);
        EXPECT_DOUBLE_EQ(idle.movementValues.acceleration, keepMotion ? 1.0 : 0.0);
        EXPECT_DOUBLE_EQ(idle.movementValues.torque, 0.3);
        // The last delivered values follow as well, so they agree with what the idle job now
        // holds.
        EXPECT_DOUBLE_EQ(deliverer.getLastDeliveredMovementValues().velocity, keepMotion ? 2.0 : 0.0);
        ::testing::Mock::VerifyAndClearExpectations(&idle);

        // The next job starts from the idle job.
        TestJob next;
        // Shows that the terminated job is no longer kept as predecessor; the new job is prepared
        // after the idle job.
        activate(next);
        EXPECT_EQ(next.preparedAfter, &idle);
        deliverer.terminateActiveAndAllSubsequentJobsAndSwitchToIdleJob(true, {}, MovementValues{});
    }
}

TEST_F(DelivererTest, PrepareForDeletionMarksTheActiveJobWithCode28)
{
    TestJob job;
    activate(job);
    // Both positions start away from zero, so the final 0.0 shows that the idle job was really
    // reset.
    job.movementValues.position = 3.0;
    idle.movementValues.position = 3.0;
    {
        // Unblocking comes before the mark: the job is free to be deleted by the time it is told
        // that it will be.
        InSequence order;
        EXPECT_CALL(job, unblockDeletion());
        EXPECT_CALL(job, forceTerminationAndMarkForDeletion(true, Cds::MotionInterfaceResults::Type{28}));
    }
    deliverer.prepareForDeletion();
    EXPECT_EQ(deliverer.getActiveJob(), &idle);
    EXPECT_DOUBLE_EQ(idle.movementValues.position, 0.0);
}

// Aborting an idle chain does nothing. The idle job has to stay available, as the chain falls back
// to it.
TEST_F(DelivererTest, AbortReachesOnlyARealJob)
{
    EXPECT_CALL(idle, abortJob()).Times(0);
    deliverer.abortActiveJob();
    TestJob job;
    activate(job);
    EXPECT_CALL(job, abortJob());
    deliverer.abortActiveJob();
}

// The error stop can already be running or still wait behind the active job. In both places it is
// switched to done and the chain goes to the idle job.
TEST_F(DelivererTest, ErrorStopIsFinishedWhetherActiveOrNext)
{
    for (bool errorStopIsActive : {true, false}) {
        SCOPED_TRACE(errorStopIsActive);
        TestJob errorStop(MotionJobType::ErrorStop);
        // A true result tells the deliverer that the job accepted the switch; without it the chain
        // stays as it is.
        ON_CALL(errorStop, switchToDoneState()).WillByDefault(Return(true));
        TestJob running;
        TestJob& active = errorStopIsActive ? errorStop : running;
        activate(active);
        if (!errorStopIsActive) {
            running.subsequent = &errorStop;
        }
        active.movementValues = MovementValues(12.0, 3.0, 0.0);
        {
            // The switch to done comes first because the rest depends on its result. The idle job
            // is then prepared from the active job before that job is ended, so the position
            // passes on without a jump.
            InSequence order;
            EXPECT_CALL(errorStop, switchToDoneState());
            // The predecessor is the active job even when the error stop is the one behind it,
            // since the active job holds the current values.
            EXPECT_CALL(idle, prepare(_, ::testing::Ref(verifier), 0u, &active));
            // The active job ends without an error and with NoError, as a reset is a regular end.
            EXPECT_CALL(active, forceTermination(false, Cds::MotionInterfaceResults::NoError, false));
            EXPECT_CALL(idle, resetSubsequentJob());
            EXPECT_CALL(idle, setTargetPlcState(PlcState::Standstill));
        }
        deliverer.setErrorStopJobToDoneAndActivateIdleJob();
        EXPECT_EQ(deliverer.getActiveJob(), &idle);
        EXPECT_DOUBLE_EQ(idle.preparedFrom.position, 12.0);
        ::testing::Mock::VerifyAndClearExpectations(&idle);
    }
}

// An error stop that refuses the switch keeps the chain unchanged. The active job is not asked at
// all because it is of another kind.
TEST_F(DelivererTest, NothingHappensWithoutAnErrorStopThatCanBeDone)
{
    TestJob plcErrorStop(MotionJobType::ErrorStop); // refuses the switch to done
    TestJob job;
    activate(job);
    job.subsequent = &plcErrorStop;
    EXPECT_CALL(job, switchToDoneState()).Times(0);
    EXPECT_CALL(plcErrorStop, switchToDoneState()).WillOnce(Return(false));
    EXPECT_CALL(job, forceTermination(_, _, _)).Times(0);
    deliverer.setErrorStopJobToDoneAndActivateIdleJob();
    EXPECT_EQ(deliverer.getActiveJob(), &job);
}

TEST_F(DelivererTest, AfterTheErrorStopTheNextJobStartsWhereTheIdleJobHoldsTheAxis)
{
    TestJob errorStop(MotionJobType::ErrorStop);
    ON_CALL(errorStop, switchToDoneState()).WillByDefault(Return(true));
    activate(errorStop);
    errorStop.movementValues.position = 12.0;
    deliverer.setErrorStopJobToDoneAndActivateIdleJob();
    idle.prepared = true;

    // While the axis follows its drive the idle job takes the feedback.
    deliverer.setMovementValues(MovementValues(15.0, 0.0, 0.0));
    TestJob next;
    activate(next, 7);
    EXPECT_EQ(next.preparedAfter, &idle);
    // The position given to the idle job in between counts, not the 12.0 at which the error stop
    // ended.
    EXPECT_DOUBLE_EQ(next.preparedFrom.position, 15.0);
}

TEST_F(DelivererTest, ForcedTerminationsSwitchToTheIdleJob)
{
    TestJob job;
    activate(job);
    job.movementValues.position = 4.0;
    // The idle job is prepared from the ended job, with cycle 0, and so takes over its position of
    // 4.0.
    EXPECT_CALL(idle, prepare(_, _, 0u, &job));
    EXPECT_CALL(job, forceTermination(true, Cds::MotionInterfaceResults::Type{15}, false));
    deliverer.forceTerminateAllJobs(true, Cds::MotionInterfaceResults::Type{15});
    EXPECT_EQ(deliverer.getActiveJob(), &idle);
    EXPECT_DOUBLE_EQ(idle.movementValues.position, 4.0);

    TestJob other;
    activate(other);
    // This variant also marks the job for deletion. It takes the position from its argument, 8.0,
    // rather than from the job.
    EXPECT_CALL(other, forceTerminationAndMarkForDeletion(false, Cds::MotionInterfaceResults::Type{116}));
    deliverer.terminateAndMarkForDeletionAllJobsAndSwitchToIdleJob(false, Cds::MotionInterfaceResults::Type{116},
                                                                   MovementValues(8.0, 0.0, 0.0));
    EXPECT_EQ(deliverer.getActiveJob(), &idle);
    EXPECT_DOUBLE_EQ(idle.movementValues.position, 8.0);
}

TEST_F(DelivererTest, IdleTakeOverUnblocksTheJobAndCanSwitchBackToPositioning)
{
    TestJob job;
    activate(job);
    EXPECT_CALL(job, unblockDeletion());
    // The null pointer says that there is no previous job whose operation mode should be adopted,
    // which brings the idle job back to positioning.
    EXPECT_CALL(idle, checkAndAdaptToOperationModeOfPreviousJobOnAborting(nullptr));
    deliverer.setIdleJobAsActiveJobUnblockActiveJobForDeletionAndSwitchBackToPositioning();
    EXPECT_EQ(deliverer.getActiveJob(), &idle);

    // With the idle job already active there is no job to release, and the idle job itself must
    // not be unblocked.
    EXPECT_CALL(idle, unblockDeletion()).Times(0);
    deliverer.setIdleJobAsActiveJobUnblockActiveJobForDeletion();
}

// ----- immediate change and subsequent job --------------------------------------------

TEST_F(DelivererTest, ImmediateChangeMakesThePreparedSubsequentJobActive)
{
    TestJob slaveJob;
    idle.subsequent = &slaveJob;
    {
        InSequence order;
        EXPECT_CALL(idle, prepareSubsequentJob(9u));
        EXPECT_CALL(idle, resetSubsequentJob());
        EXPECT_CALL(idle, removePreparedFlag());
    }
    deliverer.immediatePrepareAndChangeToSubsequentJob(9);
    EXPECT_EQ(deliverer.getActiveJob(), &slaveJob);

    // The predecessor is now the new job: a job after it starts from its values.
    slaveJob.prepared = true;
    slaveJob.movementValues.position = 6.0;
    TestJob next;
    slaveJob.subsequent = &next;
    slaveJob.handOver = true;
    deliverer.processActiveJob(10);
    deliverer.processActiveJob(10);
    EXPECT_EQ(next.preparedAfter, &slaveJob);
}

// The check for a subsequent job comes before anything is changed, so the idle job stays active
// and is not asked to prepare.
TEST_F(DelivererTest, ImmediateChangeWithoutSubsequentJobIsRefused)
{
    EXPECT_CALL(idle, prepareSubsequentJob(_)).Times(0);
    EXPECT_THROW(deliverer.immediatePrepareAndChangeToSubsequentJob(1), AxisException_InvalidJobReference);
    EXPECT_EQ(deliverer.getActiveJob(), &idle);
}

// The idle job behind the active one means that nothing is buffered, so it is refused just like a
// null link, with the same message and code.
TEST_F(DelivererTest, SubsequentJobMustBeARealJob)
{
    TestJob job;
    activate(job);
    for (MotionJobIf* subsequent : {static_cast<MotionJobIf*>(nullptr), static_cast<MotionJobIf*>(&idle)}) {
        job.subsequent = subsequent;
        try {
            deliverer.getSubsequentJob();
            ADD_FAILURE() << "accepted";
        } catch (const AxisException_InvalidJobReference& e) {
            EXPECT_STREQ(e.what(), "Subsequent job is IdleJob");
            EXPECT_EQ(e.getResultCode(), 19u);
        }
    }
    TestJob buffered;
    job.subsequent = &buffered;
    EXPECT_EQ(deliverer.getSubsequentJob(), &buffered);
}

// ----- PLCopen state of the chain -----------------------------------------------------

TEST_F(DelivererTest, TargetStateWhileTheLastJobIsAboutToBeDone)
{
    TestJob job;
    activate(job);
    TestJob buffered;

    struct Case {
        const char* name;
        JobState::Type jobState;
        MotionJobIf* subsequent;
        // The state of the axis matters too: with the idle job next, DiscreteMotion gives
        // Standstill, but Stopping gives the job's own target, DiscreteMotion.
        PlcState::Type axisState;
        PlcState::Type expected;
        // True just where the idle job itself is linked behind. A null link gives false, even
        // though the reported target state is Standstill.
        bool idleOrAboutToBeIdle;
    };
    const std::vector<Case> cases = {
        {"executing", JobState::executing, &idle, PlcState::DiscreteMotion, PlcState::DiscreteMotion, false},
        {"about to be done, idle follows", JobState::scheduledToBeDone, &idle, PlcState::DiscreteMotion,
         PlcState::Standstill, true},
        {"about to be done, idle follows, stopping", JobState::scheduledToBeDone, &idle, PlcState::Stopping,
         PlcState::DiscreteMotion, true},
        {"about to be done, nothing follows", JobState::scheduledToBeDone, nullptr, PlcState::Stopping,
         PlcState::Standstill, false},
        {"about to be done, a job follows", JobState::scheduledToBeDone, &buffered, PlcState::DiscreteMotion,
         PlcState::DiscreteMotion, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ON_CALL(job, getState()).WillByDefault(Return(c.jobState));
        job.subsequent = c.subsequent;
        stateMachine.changeStateByEnumWithoutCheck(c.axisState);
        EXPECT_EQ(deliverer.getTargetPlcOpenState(), c.expected);
        EXPECT_EQ(deliverer.isIdleOrAboutToBeIdle(), c.idleOrAboutToBeIdle);
        // This query depends on the active job's state alone and not on what follows, so its
        // expected value comes from the job state.
        EXPECT_EQ(deliverer.isNotIdleAndAboutToBeDone(), c.jobState == JobState::scheduledToBeDone);
    }
}

// An idle job in the state scheduledToBeDone still counts as idle and not as a job about to be
// done. Its own target state is reported, here Disabled.
TEST_F(DelivererTest, IdleChainReportsTheIdleJobsState)
{
    ON_CALL(idle, getState()).WillByDefault(Return(JobState::scheduledToBeDone));
    ON_CALL(idle, getTargetPlcState()).WillByDefault(Return(PlcState::Disabled));
    EXPECT_TRUE(deliverer.isIdleOrAboutToBeIdle());
    EXPECT_FALSE(deliverer.isNotIdleAndAboutToBeDone());
    EXPECT_EQ(deliverer.getTargetPlcOpenState(), PlcState::Disabled);
    EXPECT_EQ(deliverer.getTargetPlcStateOfActiveJob(), PlcState::Disabled);
}

TEST_F(DelivererTest, JobQueriesOfTheChain)
{
    TestJob velocityJob;
    ON_CALL(velocityJob, getCsxOperationMode()).WillByDefault(Return(OperationMode::Velocity));
    // The argument is the previous job. A velocity job followed by the idle job does not count as
    // such a change, although the idle job is in position mode.
    EXPECT_FALSE(deliverer.willChangeFromCSVToCSP(&velocityJob)); // the idle job is active

    TestJob job;
    activate(job);
    // True needs both sides: the previous job in velocity mode and a real active job in position
    // mode. The next line has position mode on both sides and gives false.
    EXPECT_TRUE(deliverer.willChangeFromCSVToCSP(&velocityJob));
    EXPECT_FALSE(deliverer.willChangeFromCSVToCSP(&job));

    TestJob stop(MotionJobType::Stop);
    stateMachine.changeStateByEnumWithoutCheck(PlcState::Homing);
    // Needs the axis to be homing and the given job not to be a stop; the checks below remove one
    // condition at a time.
    EXPECT_TRUE(deliverer.isNoErrorJobExecutingWhileHoming(&job));
    EXPECT_FALSE(deliverer.isNoErrorJobExecutingWhileHoming(&stop));
    stateMachine.changeStateByEnumWithoutCheck(PlcState::Standstill);
    EXPECT_FALSE(deliverer.isNoErrorJobExecutingWhileHoming(&job));

    ON_CALL(job, getNumberOfBufferedJobs()).WillByDefault(Return(1));
    EXPECT_EQ(deliverer.getNumberOfBufferedJobs(), 1);
}

// ----- one job in one chain ---------------------------------------------------------

// A job that is scheduled, running or buffered in a chain, this one or another, stays
// blocked from deletion until it leaves it.
TEST_F(DelivererStartTest, AJobInAnyChainIsRefusedWith19AndNothingChanges)
{
    TestJob running;
    activate(running);
    // The null entry selects the fresh job below, which has never been in this chain. It covers a
    // job held by another chain, while the first entry is the active job itself.
    for (TestJob* job : {&running, static_cast<TestJob*>(nullptr)}) {
        TestJob other;
        TestJob& started = job != nullptr ? *job : other;
        // The block on deletion is the sign of membership that startJob goes by, which is how it
        // notices a job of another chain that it cannot see itself.
        started.deletionBlocked = true;
        EXPECT_CALL(started, setConnectionToExecutingAxis(_, _, _, _)).Times(0);
        EXPECT_CALL(started, setCycleTime(_)).Times(0);
        // The active job is the one that would take the new job into the chain, so the expectation
        // sits there.
        EXPECT_CALL(running, appendToJobChain(_, _, _)).Times(0);
        try {
            deliverer.startJob(&started, BufferMode::Aborting, 0.0);
            ADD_FAILURE() << "accepted";
        } catch (const AxisException_InvalidJobReference& e) {
            EXPECT_EQ(e.getResultCode(), 19U);
            EXPECT_STREQ(e.what(), "Job is already active or buffered on an axis");
        }
        EXPECT_EQ(deliverer.getActiveJob(), &running);
        ::testing::Mock::VerifyAndClearExpectations(&started);
        ::testing::Mock::VerifyAndClearExpectations(&running);
    }
}

// The chain's own checks need the job wired to the axis; a job they refuse keeps no
// reference to it, nor a link to its idle job.
TEST_F(DelivererStartTest, AJobTheChainRefusesIsConnectedToNoAxis)
{
    TestJob running;
    activate(running);
    TestJob halt(MotionJobType::Halt);
    ON_CALL(halt, automaticSwitchToStandstillWhenFinished()).WillByDefault(Return(true));
    // The refusal comes from the active job's append, at a point where the new job is already
    // connected and linked to the idle job.
    ON_CALL(running, appendToJobChain(_, _, _)).WillByDefault([](auto&&...) {
        throw AxisException_SaturatedBuffer("Job buffer saturated", 0);
    });
    // Records the idle job's target state from a value other than Standstill, so both a change and
    // its reversal become visible.
    PlcState::Type idleTarget = PlcState::Disabled;
    ON_CALL(idle, setTargetPlcState(_)).WillByDefault([&idleTarget](PlcState::Type s) { idleTarget = s; });
    ON_CALL(idle, getTargetPlcState()).WillByDefault([&idleTarget] { return idleTarget; });
    {
        InSequence order;
        EXPECT_CALL(halt, setConnectionToExecutingAxis(&verifier, &jobCounter, &syncCounter, &stateMachine));
        // Passing four null pointers undoes the connection, so the caller can discard the job or
        // start it elsewhere.
        EXPECT_CALL(halt, setConnectionToExecutingAxis(nullptr, nullptr, nullptr, nullptr));
    }
    EXPECT_THROW(deliverer.startJob(&halt, BufferMode::Buffered, 0.0), AxisException_SaturatedBuffer);
    EXPECT_EQ(halt.subsequent, nullptr);
    // The target had been set to Standstill for the refused job and must be put back, or the idle
    // job would report a state that no accepted job asked for.
    EXPECT_EQ(idleTarget, PlcState::Disabled);
}

// ----- a deleted master ---------------------------------------------------------------

TEST_F(DelivererTest, ABufferedJobFollowingADeletedMasterLeavesTheChainWith25)
{
    NiceMock<Fakes::FakeAxis> master;
    NiceMock<Fakes::FakeAxis> otherMaster;
    TestJob running(MotionJobType::Halt);
    ON_CALL(running, automaticSwitchToStandstillWhenFinished()).WillByDefault(Return(true));
    activate(running);
    TestJob follower(MotionJobType::Gear);
    // The master is found through the job's algorithm, so the follower is recognised by the axis
    // it refers to and not by its job type.
    ON_CALL(follower.algorithm, getMasterAxis()).WillByDefault(Return(&master));
    running.subsequent = &follower;

    EXPECT_CALL(follower, forceTermination(_, _, _)).Times(0);
    // The result tells whether the active job follows the given master. It is false here and the
    // buffered job stays, because it follows a different axis.
    EXPECT_FALSE(deliverer.terminateBufferedJobsFollowing(otherMaster, Cds::MotionInterfaceResults::Type{25}));
    ::testing::Mock::VerifyAndClearExpectations(&follower);

    // Ended with an error and code 25. It never ran, so the active job goes on undisturbed.
    EXPECT_CALL(follower, forceTermination(true, Cds::MotionInterfaceResults::Type{25}, true));
    EXPECT_FALSE(deliverer.terminateBufferedJobsFollowing(master, Cds::MotionInterfaceResults::Type{25}));
    EXPECT_EQ(deliverer.getActiveJob(), &running);
    // The halt goes on to standstill, as if nothing had been buffered behind it.
    EXPECT_EQ(running.subsequent, &idle);

    // An active follower is its axis's to stop.
    ON_CALL(running.algorithm, getMasterAxis()).WillByDefault(Return(&master));
    EXPECT_CALL(running, forceTermination(_, _, _)).Times(0);
    // The true result is the signal to the caller, who has to stop the axis; the active job is
    // left running here.
    EXPECT_TRUE(deliverer.terminateBufferedJobsFollowing(master, Cds::MotionInterfaceResults::Type{25}));
}

// ----- jobs left behind -----------------------------------------------------------------

// A job behind an error stop (which ends without its followers) or behind a job that only
// leaves the chain would stay blocked from deletion for good: it is ended and released.
TEST_F(DelivererTest, JobsTheChainLeavesBehindAreReleased)
{
    struct Case {
        const char* name;
        // One way of leaving the chain; all four end with the idle job active.
        std::function<void(MovementValuesDeliverer&)> leave;
        // Together with the result, what the job left behind is told: a regular end with 0 for the
        // reset and the lost bus, an error with the given code for the other two.
        bool withError;
        unsigned result;
    };
    const std::vector<Case> cases = {
        {"reset of the error stop", [](MovementValuesDeliverer& d) { d.setErrorStopJobToDoneAndActivateIdleJob(); },
         false, 0},
        {"bus lost", [](MovementValuesDeliverer& d) { d.setIdleJobAsActiveJobUnblockActiveJobForDeletion(); }, false,
         0},
        {"termination",
         [](MovementValuesDeliverer& d) {
             d.terminateActiveAndAllSubsequentJobsAndSwitchToIdleJob(true, Cds::MotionInterfaceResults::Type{35},
                                                                     MovementValues());
         },
         true, 35},
        {"deletion of the axis", [](MovementValuesDeliverer& d) { d.prepareForDeletion(); }, true, 28},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestJob errorStop(MotionJobType::ErrorStop);
        ON_CALL(errorStop, switchToDoneState()).WillByDefault(Return(true));
        activate(errorStop);
        TestJob behind(MotionJobType::Stop);
        // Set by hand because the job is linked directly and not through startJob.
        behind.deletionBlocked = true;
        errorStop.subsequent = &behind;
        // Lifts the block as part of the termination, so the check below fails if the deliverer
        // drops the job without ending it.
        EXPECT_CALL(behind, forceTermination(c.withError, Cds::MotionInterfaceResults::Type{c.result}, true))
            .WillOnce([&behind](bool, Cds::MotionInterfaceResults::Type, bool) { behind.deletionBlocked = false; });
        c.leave(deliverer);
        EXPECT_EQ(deliverer.getActiveJob(), &idle);
        EXPECT_FALSE(behind.deletionBlocked);
        ::testing::Mock::VerifyAndClearExpectations(&behind);
    }
}

// A job still reached from the chain is not left behind: the idle job still holds it.
TEST_F(DelivererTest, AJobTheIdleJobStillHoldsIsNotReleased)
{
    TestJob scheduled;
    scheduled.deletionBlocked = true;
    idle.subsequent = &scheduled;
    EXPECT_CALL(scheduled, forceTermination(_, _, _)).Times(0);
    deliverer.setIdleJobAsActiveJobUnblockActiveJobForDeletion();
    EXPECT_EQ(idle.subsequent, &scheduled);
}

} // namespace
