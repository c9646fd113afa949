#include "RefValueChain/Axis/CoordinateAxisMotionCoordinator.hpp"

#include "AxisContextTestSupport.hpp"
#include "RefValueChain/Algorithms/ChangeVelocityParameters.hpp"
#include "RefValueChain/AxisException.hpp"
#include "RefValueChain/Axis/AxisSynchronousMotionReferenceCounter.hpp"
#include "RefValueChain/Axis/JobExecuteCommandRefCounter.hpp"
#include "RefValueChain/Jobs/JobState.hpp"
#include "RefValueChain/Jobs/MotionJobType.hpp"
#include "RefValueChain/Jobs/OperationMode.hpp"
#include "RefValueChain/Jobs/PositioningJobTestSupport.hpp"
#include "RefValueChain/RefPosGeneratorException.hpp"
#include "Util/TraceCapture.hpp"
#include "common/AllocationCounter.hpp"
#include "common/TestFileScope.hpp"
#include "fakes/FakeAxis.hpp"
#include "fakes/FakeMotionAlgorithm.hpp"
#include "fakes/FakeMotionJob.hpp"
#include "fakes/FakeRefValueChainFacade.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

namespace ZV_TEST_FILE_NAMESPACE {

using ::testing::_;
using ::testing::NiceMock;
using ::testing::Return;
using RefValueChain::CoordinateAxisMotionCoordinator;
using RefValueChain::JobState;
using RefValueChain::MotionJobType;
using RefValueChain::MovementValuesDeliverer;
using RefValueChain::OperationMode;
using RefValueChain::PositionInMovementRangeVerifierAdapter;
using RefValueChain::Physics::MovementValues;
using PlcState = RefValueChain::Axis::PlcOpen::State;
using BufferMode = RefValueChain::Axis::BufferMode;
using Result = Cds::MotionInterfaceResults::Type;
using Source = Cds::MotionInterfaceErrorSource::Type;

// A job that moves by `step` per cycle, or hands over to itself `handOvers` times first.
class ScriptedJob : public NiceMock<Fakes::FakeMotionJob> {
public:
    ScriptedJob(MotionJobType::Type type, PlcState::Type target, unsigned int mode = OperationMode::Position)
    {
        ON_CALL(*this, getMotionAlgorithm()).WillByDefault(Return(&algorithm));
        ON_CALL(*this, isNoReactiveStopMovement()).WillByDefault(Return(true));
        ON_CALL(*this, getMotionJobType()).WillByDefault(Return(type));
        ON_CALL(*this, getCsxOperationMode()).WillByDefault(Return(mode));
        ON_CALL(*this, getTargetPlcState()).WillByDefault(Return(target));
        ON_CALL(*this, isPrepared()).WillByDefault(Return(true));
        ON_CALL(*this, getState()).WillByDefault([this] { return state; });
        ON_CALL(*this, isUserSetPositionAllowed()).WillByDefault([this] { return userSetPositionAllowed; });
        ON_CALL(*this, forceMovementValues(_)).WillByDefault([this](const MovementValues& v) { movementValues = v; });
        ON_CALL(*this, setPositionRelative(_)).WillByDefault([this](const double& d) { movementValues.position += d; });
        ON_CALL(*this, performCyclicCalculationAndTraceActiveJob(_, _))
            .WillByDefault([this](unsigned int, RefValueChain::MotionJobIf** active) {
                *active = this;
                ++calculations;
                if (handOvers > 0) {
                    --handOvers;
                    return false;
                }
                movementValues.position += step;
                return true;
            });
    }

    NiceMock<Fakes::FakeMotionAlgorithm> algorithm;
    JobState::Type state = JobState::executing;
    bool userSetPositionAllowed = true;
    double step = 0.0;
    int handOvers = 0;
    int calculations = 0;
};

class CoordinateAxisMotionCoordinatorTest : public ::testing::Test {
protected:
    CoordinateAxisMotionCoordinatorTest() : context(&bus, contextVerifier), verifier(new PositionInMovementRangeVerifierAdapter())
    {
        auto* syncCounter = new RefValueChain::Axis::AxisSynchronousMotionReferenceCounter();
        auto* jobCounter = new RefValueChain::Axis::JobExecuteCommandRefCounter();
        auto* deliverer = new MovementValuesDeliverer(*context.getAxisStateMachine(), bus, *jobCounter, *syncCounter,
                                                      *verifier, mainIdleJob);
        coordinator = std::make_unique<CoordinateAxisMotionCoordinator>(facade, context, verifier, syncCounter,
                                                                         jobCounter, deliverer);
        context.forceState(PlcState::Standstill);
    }

    // The axis reports its reference values, as in position control.
    void seeReferenceValues(unsigned int cycle = 0)
    {
        verifier->setWhatMovementIsSeen(RefValueChain::MovementValuesSeenByAxis::Type(1),
                                        RefValueChain::MovementValuesSeenByDrive::Type(1), cycle);
    }

    void cycle() { coordinator->performCyclicCalculationByActiveCommunication(0.001, ++cycleCounter); }

    double mainPosition() const { return coordinator->getMainDeliverer().getMovementValues().position; }
    double superimposedPosition() const { return coordinator->getSuperimposedMovementValues().position; }

    // A cam on the master whose view, the axis's own generator, runs a phasing job that
    // moves the phase shift by phasingStep per cycle. The cam's own calculation, which
    // updates the view, is played by the test.
    void startCamWithRunningPhasing(ScriptedJob& cam, ScriptedJob& phasing, double phasingStep)
    {
        ON_CALL(cam.algorithm, getMasterAxis()).WillByDefault(Return(&master));
        coordinator->startJob(&cam, BufferMode::Aborting, 0.0);
        coordinator->getInternalGenerator().connectToMaster(&master, cycleCounter, 1.0, 0.0);
        cycle();
        phasing.step = phasingStep;
        coordinator->startPhasingJob(&phasing, &master);
        coordinator->getInternalGenerator().updateCycle(0.001, cycleCounter + 1);
        cycle();
    }

    AxisTestSupport::TestBus bus;
    PositionInMovementRangeVerifierAdapter contextVerifier;
    NiceMock<AxisTestSupport::TestAxisInternalContext> context;
    RefValueChain::IdleJob mainIdleJob;
    NiceMock<Fakes::FakeAxis> master;
    NiceMock<Fakes::FakeRefValueChainFacade> facade;
    PositionInMovementRangeVerifierAdapter* verifier;
    std::unique_ptr<CoordinateAxisMotionCoordinator> coordinator;
    unsigned int cycleCounter = 0;
};

// ---------------------------------------------------------------------------------------
// Modulo split

struct ModuloCase {
    double period;
};

class ModuloSplit : public CoordinateAxisMotionCoordinatorTest, public ::testing::WithParamInterface<ModuloCase> {};

TEST_P(ModuloSplit, WrappedPositionIsSharedInProportionToWhatEachChainMoved)
{
    seeReferenceValues();
    ScriptedJob mainJob(MotionJobType::Absolute, PlcState::DiscreteMotion);
    ScriptedJob superimposedJob(MotionJobType::Superimpose, PlcState::DiscreteMotion);
    mainJob.movementValues.position = 350.0;
    coordinator->startJob(&mainJob, BufferMode::Aborting, 0.0);
    coordinator->startSuperimposedJob(&superimposedJob);
    cycle(); // both jobs take over, at 350 and 0, on a linear axis

    verifier->setMovementRangeWithModuloPeriod(GetParam().period);
    coordinator->resetModuloOverflowOccuredInThisCycleFlag();
    mainJob.step = 8.0;
    superimposedJob.step = 4.0;
    cycle();

    // The chains are set through a shift from 358, which costs the last digits.
    constexpr double tolerance = 1e-12;
    EXPECT_DOUBLE_EQ(coordinator->getVerifiedMovementValuesForAxis().position, 2.0);
    EXPECT_NEAR(mainPosition(), 8.0 / 12.0 * 2.0, tolerance);
    EXPECT_NEAR(superimposedPosition(), 4.0 / 12.0 * 2.0, tolerance);
    EXPECT_NEAR(mainPosition() + superimposedPosition(), 2.0, tolerance);
}

INSTANTIATE_TEST_SUITE_P(Periods, ModuloSplit, ::testing::Values(ModuloCase{12.0}, ModuloCase{360.0}));

TEST_F(CoordinateAxisMotionCoordinatorTest, WrapInCycleWithoutMovementSetsBothChainsToZero)
{
    seeReferenceValues();
    ScriptedJob mainJob(MotionJobType::Absolute, PlcState::DiscreteMotion);
    mainJob.movementValues.position = 360.0;
    coordinator->startJob(&mainJob, BufferMode::Aborting, 0.0);
    cycle();
    verifier->setMovementRangeWithModuloPeriod(360.0);
    coordinator->resetModuloOverflowOccuredInThisCycleFlag();
    cycle();

    EXPECT_DOUBLE_EQ(coordinator->getVerifiedMovementValuesForAxis().position, 0.0);
    EXPECT_DOUBLE_EQ(mainPosition(), 0.0);
    EXPECT_DOUBLE_EQ(superimposedPosition(), 0.0);
}

// A move a rounding below 0 (closer to 0 than the tolerance of the split, but not than the
// spacing of doubles at the period) wraps to the period's end less it: the main chain holds
// that position, so that the next cycle, without a movement, reports none (with the chain at
// 0 it reported a step back by the period).
TEST_F(CoordinateAxisMotionCoordinatorTest, WrapOfAMoveTooSmallToShareLeavesTheMainChainOnTheVerifiedPosition)
{
    seeReferenceValues();
    ScriptedJob mainJob(MotionJobType::Absolute, PlcState::DiscreteMotion);
    coordinator->startJob(&mainJob, BufferMode::Aborting, 0.0);
    verifier->setMovementRangeWithModuloPeriod(0.01);
    cycle();
    coordinator->resetModuloOverflowOccuredInThisCycleFlag();
    mainJob.step = -1e-17;
    cycle();

    const double verified = coordinator->getVerifiedMovementValuesForAxis().position;
    EXPECT_EQ(verified, 0.01 - 1e-17);
    // (Set through a shift from -1e-17, which costs the last digits.)
    constexpr double rounding = 1e-16;
    EXPECT_NEAR(mainPosition() + superimposedPosition(), verified, rounding);
    mainJob.step = 0.0;
    cycle();
    EXPECT_NEAR(coordinator->getVerifiedMovementValuesForAxis().position, verified, rounding);
    EXPECT_NEAR(coordinator->getPositionChangeSeenByAxis(), 0.0, rounding);
}

// ---------------------------------------------------------------------------------------
// Eleven passes

struct PassCase {
    bool superimposed;
    int handOversOfJob; // the idle job's hand-over takes one pass as well
    bool throws;
};

class PassBound : public CoordinateAxisMotionCoordinatorTest, public ::testing::WithParamInterface<PassCase> {};

TEST_P(PassBound, ChainThatStillHandsOverAfterElevenPassesIsRefused)
{
    Util::Trace::Capture trace(8);
    ScriptedJob job(GetParam().superimposed ? MotionJobType::Superimpose : MotionJobType::Absolute,
                    PlcState::DiscreteMotion);
    job.handOvers = GetParam().handOversOfJob;
    if (GetParam().superimposed) {
        coordinator->startSuperimposedJob(&job);
    } else {
        coordinator->startJob(&job, BufferMode::Aborting, 0.0);
    }

    if (GetParam().throws) {
        try {
            cycle();
            FAIL() << "no exception";
        } catch (const RefValueChain::AxisException_InvalidJobReference& failure) {
            EXPECT_STREQ(failure.what(), "job calculation does not end in two cycles");
            EXPECT_EQ(failure.getResultCode(), Result{19});
        }
        EXPECT_TRUE(trace.contains("calculateMainMovementValues took too long"));
    } else {
        EXPECT_NO_THROW(cycle());
        EXPECT_FALSE(trace.contains("calculateMainMovementValues took too long"));
    }
    EXPECT_EQ(job.calculations, 10); // the idle job's pass and ten of the job's
}

INSTANTIATE_TEST_SUITE_P(Chains, PassBound,
                         ::testing::Values(PassCase{false, 9, false}, PassCase{false, 10, true},
                                           PassCase{true, 9, false}, PassCase{true, 10, true}));

// ---------------------------------------------------------------------------------------
// PLCopen state

struct StateCase {
    const char* name;
    bool mainJob;
    bool superimposedJob;
    PlcState::Type stateBefore;
    PlcState::Type expected;
};

class StateChange : public CoordinateAxisMotionCoordinatorTest, public ::testing::WithParamInterface<StateCase> {};

TEST_P(StateChange, AxisTakesTheStateOfTheJobThatLeads)
{
    ScriptedJob mainJob(MotionJobType::MoveVel, PlcState::ContinuousMotion);
    ScriptedJob superimposedJob(MotionJobType::Superimpose, PlcState::DiscreteMotion);
    if (GetParam().mainJob) {
        coordinator->startJob(&mainJob, BufferMode::Aborting, 0.0);
    }
    if (GetParam().superimposedJob) {
        coordinator->startSuperimposedJob(&superimposedJob);
    }
    context.forceState(GetParam().stateBefore);
    cycle();
    EXPECT_EQ(context.getCurrentStateEnum(), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Jobs, StateChange,
    ::testing::Values(StateCase{"MainJob", true, false, PlcState::Standstill, PlcState::ContinuousMotion},
                      StateCase{"SuperimposedOnIdleMain", false, true, PlcState::Standstill, PlcState::DiscreteMotion},
                      StateCase{"MainWinsOverSuperimposed", true, true, PlcState::Standstill,
                                PlcState::ContinuousMotion},
                      StateCase{"IdleKeepsStandstill", false, false, PlcState::Standstill, PlcState::Standstill},
                      StateCase{"ErrorStopIsKept", true, true, PlcState::ErrorStop, PlcState::ErrorStop}),
    [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------
// Limits on the sum

struct LimitCase {
    const char* name;
    bool homed;
    PlcState::Type state;
    bool throws;
};

class LimitsOnSum : public CoordinateAxisMotionCoordinatorTest, public ::testing::WithParamInterface<LimitCase> {};

TEST_P(LimitsOnSum, SumLeavingTheRangeBreaksTheLimitsOnlyWhenHomedAndNotInErrorStop)
{
    seeReferenceValues();
    verifier->setMovementRangeLinearWithLimits(-100.0, 100.0);
    coordinator->setHomedState(GetParam().homed);
    ScriptedJob mainJob(MotionJobType::Absolute, PlcState::DiscreteMotion);
    ScriptedJob superimposedJob(MotionJobType::Superimpose, PlcState::DiscreteMotion);
    mainJob.movementValues.position = 90.0;
    coordinator->startJob(&mainJob, BufferMode::Aborting, 0.0);
    coordinator->startSuperimposedJob(&superimposedJob);
    cycle();
    context.forceState(GetParam().state);

    // The main chain alone stays inside (95); with the superimposed 10 the axis does not.
    mainJob.step = 5.0;
    superimposedJob.step = 10.0;
    if (GetParam().throws) {
        try {
            cycle();
            FAIL() << "no exception";
        } catch (const RefValueChain::RefPosGeneratorLimitsBroken& failure) {
            EXPECT_STREQ(failure.what(), "Last movement values invalid");
            EXPECT_EQ(failure.getResultCode(), Result{75});
        }
    } else {
        EXPECT_NO_THROW(cycle());
    }
    EXPECT_EQ(coordinator->islimitbroken(), GetParam().throws);
    EXPECT_DOUBLE_EQ(verifier->getVerifiedMovementValuesForAxis().position, 105.0);
}

INSTANTIATE_TEST_SUITE_P(Cases, LimitsOnSum,
                         ::testing::Values(LimitCase{"Homed", true, PlcState::DiscreteMotion, true},
                                           LimitCase{"NotHomed", false, PlcState::DiscreteMotion, false},
                                           LimitCase{"InErrorStop", true, PlcState::ErrorStop, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(CoordinateAxisMotionCoordinatorTest, RecalculationClearsLimitBrokenAndRestartsFromTheLastGoodValues)
{
    seeReferenceValues();
    verifier->setMovementRangeLinearWithLimits(-100.0, 100.0);
    coordinator->setHomedState(true);
    ScriptedJob mainJob(MotionJobType::Absolute, PlcState::DiscreteMotion);
    mainJob.movementValues.position = 90.0;
    coordinator->startJob(&mainJob, BufferMode::Aborting, 0.0);
    cycle();
    mainJob.step = 20.0;
    EXPECT_THROW(cycle(), RefValueChain::RefPosGeneratorLimitsBroken);

    const MovementValues lastGood(90.0, 0.0, 0.0);
    coordinator->terminateJobChainAndAddErrorJob(lastGood, Result{75}, Source{18});
    coordinator->recalculateLastCycleByActiveCommunication(0.001, cycleCounter);
    EXPECT_FALSE(coordinator->islimitbroken());
    EXPECT_EQ(coordinator->getActiveJob(), &coordinator->getDefaultErrorStopJob());
    EXPECT_EQ(context.getCurrentStateEnum(), PlcState::ErrorStop);
    EXPECT_DOUBLE_EQ(verifier->getVerifiedMovementValuesForAxis().position, 90.0);
}

// ---------------------------------------------------------------------------------------
// Superimposed offset

TEST_F(CoordinateAxisMotionCoordinatorTest, RelativeSetPositionMovesTheOffsetIntoTheMainChainOnce)
{
    seeReferenceValues();
    ScriptedJob mainJob(MotionJobType::Absolute, PlcState::DiscreteMotion);
    ScriptedJob superimposedJob(MotionJobType::Superimpose, PlcState::DiscreteMotion);
    mainJob.movementValues.position = 10.0;
    mainJob.userSetPositionAllowed = false;
    superimposedJob.step = 5.0;
    coordinator->startJob(&mainJob, BufferMode::Aborting, 0.0);
    coordinator->startSuperimposedJob(&superimposedJob);
    cycle();
    ASSERT_DOUBLE_EQ(verifier->getVerifiedMovementValuesForAxis().position, 15.0);

    coordinator->setRelativePosition(0.0);

    EXPECT_DOUBLE_EQ(mainPosition(), 15.0);
    EXPECT_DOUBLE_EQ(superimposedPosition(), 0.0);
    EXPECT_DOUBLE_EQ(verifier->getVerifiedMovementValuesForAxis().position, 15.0);
}

TEST_F(CoordinateAxisMotionCoordinatorTest, OffsetGoesToMainChainWhenMainJobIsDone)
{
    ScriptedJob mainJob(MotionJobType::Absolute, PlcState::DiscreteMotion);
    ScriptedJob superimposedJob(MotionJobType::Superimpose, PlcState::DiscreteMotion);
    mainJob.movementValues.position = 10.0;
    superimposedJob.step = 5.0;
    coordinator->startJob(&mainJob, BufferMode::Aborting, 0.0);
    coordinator->startSuperimposedJob(&superimposedJob);
    cycle();
    superimposedJob.step = 0.0;
    mainJob.state = JobState::done;
    cycle();

    EXPECT_DOUBLE_EQ(mainPosition(), 15.0);
    EXPECT_DOUBLE_EQ(superimposedPosition(), 0.0);
    EXPECT_DOUBLE_EQ(coordinator->getSuperimposedCoveredDistance(), 5.0);
}

TEST_F(CoordinateAxisMotionCoordinatorTest, AbortingJobFoldsTheSuperimposedMotionIntoTheMainChain)
{
    ScriptedJob mainJob(MotionJobType::Absolute, PlcState::DiscreteMotion);
    ScriptedJob superimposedJob(MotionJobType::Superimpose, PlcState::DiscreteMotion);
    ScriptedJob nextJob(MotionJobType::Absolute, PlcState::DiscreteMotion);
    mainJob.movementValues.position = 10.0;
    superimposedJob.step = 5.0;
    coordinator->startJob(&mainJob, BufferMode::Aborting, 0.0);
    coordinator->startSuperimposedJob(&superimposedJob);
    cycle();

    EXPECT_CALL(mainJob, appendToJobChain(&nextJob, BufferMode::Aborting, 0.0));
    coordinator->startJob(&nextJob, BufferMode::Aborting, 0.0);
    EXPECT_TRUE(coordinator->isFusePending());
    EXPECT_CALL(superimposedJob, abortJob());
    superimposedJob.step = 0.0; // aborted: it stays where the fusion put it
    cycle();

    EXPECT_FALSE(coordinator->isFusePending());
    EXPECT_DOUBLE_EQ(mainPosition(), 15.0);
    EXPECT_DOUBLE_EQ(superimposedPosition(), 0.0);
}

// ---------------------------------------------------------------------------------------
// Refusals

TEST_F(CoordinateAxisMotionCoordinatorTest, AdditiveJobIsRefusedWhileSuperimposingAndTheLockIsFree)
{
    ScriptedJob superimposedJob(MotionJobType::Superimpose, PlcState::DiscreteMotion);
    ScriptedJob additive(MotionJobType::Additive, PlcState::DiscreteMotion);
    coordinator->startSuperimposedJob(&superimposedJob);
    try {
        coordinator->startJob(&additive, BufferMode::Aborting, 0.0);
        FAIL() << "no exception";
    } catch (const RefValueChain::AxisException& failure) {
        EXPECT_EQ(failure.getResultCode(), Result{68});
    }
    EXPECT_EQ(mainIdleJob.getSubsequentJob(), nullptr);
    EXPECT_TRUE(AxisTestSupport::isLockFreeForOtherTasks(context));
}

struct SuperimposedRefusal {
    const char* name;
    PlcState::Type state;
    unsigned int mainMode;
    int result;
};

class SuperimposedRefused : public CoordinateAxisMotionCoordinatorTest,
                            public ::testing::WithParamInterface<SuperimposedRefusal> {};

TEST_P(SuperimposedRefused, WithItsCodeAndTheLockGivenBack)
{
    ScriptedJob mainJob(MotionJobType::MoveVel, PlcState::ContinuousMotion, GetParam().mainMode);
    coordinator->startJob(&mainJob, BufferMode::Aborting, 0.0);
    cycle();
    context.forceState(GetParam().state);
    ScriptedJob superimposedJob(MotionJobType::Superimpose, PlcState::DiscreteMotion);
    try {
        coordinator->startSuperimposedJob(&superimposedJob);
        FAIL() << "no exception";
    } catch (const RefValueChain::AxisException& failure) {
        EXPECT_EQ(failure.getResultCode(), Result(GetParam().result));
    }
    EXPECT_EQ(coordinator->getSuperimposedJob(), &coordinator->getSuperimposedDeliverer().getIdleJob());
    EXPECT_TRUE(AxisTestSupport::isLockFreeForOtherTasks(context));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SuperimposedRefused,
    ::testing::Values(SuperimposedRefusal{"Disabled", PlcState::Disabled, OperationMode::Position, 12},
                      SuperimposedRefusal{"ErrorStop", PlcState::ErrorStop, OperationMode::Position, 15},
                      SuperimposedRefusal{"Stopping", PlcState::Stopping, OperationMode::Position, 13},
                      SuperimposedRefusal{"Homing", PlcState::Homing, OperationMode::Position, 38},
                      SuperimposedRefusal{"Velocity", PlcState::ContinuousMotion, OperationMode::Velocity, 125},
                      SuperimposedRefusal{"Torque", PlcState::ContinuousMotion, OperationMode::Torque, 127}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(CoordinateAxisMotionCoordinatorTest, ErrorStopRampIsCheckedAndKept)
{
    EXPECT_DOUBLE_EQ(coordinator->getErrorStopDeceleration(), 36000.0);
    EXPECT_DOUBLE_EQ(coordinator->getErrorStopJerk(), 0.0);
    try {
        coordinator->setErrorStopRamp(0.0, 1.0);
        FAIL() << "no exception";
    } catch (const RefValueChain::AxisException& failure) {
        EXPECT_EQ(failure.getResultCode(), Result{8});
    }
    try {
        coordinator->setErrorStopRamp(100.0, -1.0);
        FAIL() << "no exception";
    } catch (const RefValueChain::AxisException& failure) {
        EXPECT_EQ(failure.getResultCode(), Result{6});
    }
    coordinator->setErrorStopRamp(100.0, 0.0);
    EXPECT_DOUBLE_EQ(coordinator->getErrorStopDeceleration(), 100.0);
    EXPECT_DOUBLE_EQ(coordinator->getErrorStopJerk(), 0.0);

    // A ramp that is no finite positive number would never bring the axis to rest, and the
    // axis could never be reset.
    const double denormal = std::numeric_limits<double>::denorm_min();
    const double infinity = std::numeric_limits<double>::infinity();
    struct Refused {
        double deceleration;
        double jerk;
        unsigned int result;
    };
    for (const Refused& r : {Refused{infinity, 0.0, 8}, Refused{denormal, 0.0, 8}, Refused{100.0, infinity, 6},
                             Refused{100.0, denormal, 6}}) {
        try {
            coordinator->setErrorStopRamp(r.deceleration, r.jerk);
            ADD_FAILURE() << "accepted " << r.deceleration << " " << r.jerk;
        } catch (const RefValueChain::AxisException& failure) {
            EXPECT_EQ(failure.getResultCode(), Result{r.result});
        }
    }
    EXPECT_DOUBLE_EQ(coordinator->getErrorStopDeceleration(), 100.0);
}

TEST_F(CoordinateAxisMotionCoordinatorTest, MovementLimitsChangeOnlyWhenDisabledAndWithoutFollowers)
{
    try {
        coordinator->activateMovementLimits(RefValueChain::MovementLimitType::Modulo, 0.0, 360.0);
        FAIL() << "no exception";
    } catch (const RefValueChain::AxisException& failure) {
        EXPECT_EQ(failure.getResultCode(), Result{24});
    }
    context.forceState(PlcState::Disabled);
    coordinator->registerSynchronousMotion(RefValueChain::Axis::FollowType::Incremental);
    try {
        coordinator->activateMovementLimits(RefValueChain::MovementLimitType::Modulo, 0.0, 360.0);
        FAIL() << "no exception";
    } catch (const RefValueChain::AxisException& failure) {
        EXPECT_EQ(failure.getResultCode(), Result{95});
    }
    coordinator->deregisterSynchronousMotion(RefValueChain::Axis::FollowType::Incremental);
    coordinator->setHomedState(true);
    coordinator->activateMovementLimits(RefValueChain::MovementLimitType::Modulo, 0.0, 360.0);
    EXPECT_TRUE(coordinator->isModulo());
    EXPECT_DOUBLE_EQ(coordinator->getModuloPeriod(), 360.0);
    EXPECT_FALSE(coordinator->isHomed());
    EXPECT_TRUE(AxisTestSupport::isLockFreeForOtherTasks(context));
}

TEST_F(CoordinateAxisMotionCoordinatorTest, PhasingNeedsTheCamOfTheSameMaster)
{
    ScriptedJob phasing(MotionJobType::Phasing, PlcState::SynchronizedMotion);
    EXPECT_THROW(coordinator->startPhasingJob(&phasing, nullptr), RefValueChain::AxisException_NoCamInJobOnSlaveAxis);

    ScriptedJob cam(MotionJobType::Cam, PlcState::SynchronizedMotion);
    NiceMock<Fakes::FakeAxis> otherMaster;
    ON_CALL(cam.algorithm, getMasterAxis()).WillByDefault(Return(&master));
    coordinator->startJob(&cam, BufferMode::Aborting, 0.0);
    cycle();
    EXPECT_THROW(coordinator->startPhasingJob(&phasing, &otherMaster), RefValueChain::AxisException_InvalidMasterAddress);
    coordinator->startPhasingJob(&phasing, &master);
    // The phasing job waits in the phasing chain of the axis's own generator.
    EXPECT_EQ(coordinator->getCurrentGenerator(), &coordinator->getInternalGenerator());
    EXPECT_EQ(coordinator->getInternalGenerator().getPhasingCalculator().getIdleJob().getSubsequentJob(), &phasing);
    EXPECT_TRUE(AxisTestSupport::isLockFreeForOtherTasks(context));
}

TEST_F(CoordinateAxisMotionCoordinatorTest, PhaseShiftIsThatOfTheInternalGenerator)
{
    ScriptedJob cam(MotionJobType::Cam, PlcState::SynchronizedMotion);
    ScriptedJob phasing(MotionJobType::Phasing, PlcState::SynchronizedMotion);
    startCamWithRunningPhasing(cam, phasing, 2.5);

    EXPECT_TRUE(coordinator->isMasterAsSeenBySlaveGeneratorActive());
    EXPECT_TRUE(coordinator->getInternalGenerator().isPhasingActive());
    EXPECT_DOUBLE_EQ(coordinator->getAbsolutePhaseShift(), 2.5);
}

TEST_F(CoordinateAxisMotionCoordinatorTest, PhasingEndsWithTheCam)
{
    ScriptedJob cam(MotionJobType::Cam, PlcState::SynchronizedMotion);
    ScriptedJob phasing(MotionJobType::Phasing, PlcState::SynchronizedMotion);
    startCamWithRunningPhasing(cam, phasing, 2.5);

    // The cam hands over to another job.
    ScriptedJob next(MotionJobType::Absolute, PlcState::DiscreteMotion);
    ON_CALL(cam, performCyclicCalculationAndTraceActiveJob(_, _))
        .WillByDefault([&next](unsigned int, RefValueChain::MotionJobIf** active) {
            *active = &next;
            return false;
        });
    // The PLC sees the phasing end with its result.
    EXPECT_CALL(phasing, forceTermination(true, Result{143}, true));
    cycle();
    EXPECT_FALSE(coordinator->getInternalGenerator().isPhasingActive());
    EXPECT_DOUBLE_EQ(coordinator->getAbsolutePhaseShift(), 0.0);
}

TEST_F(CoordinateAxisMotionCoordinatorTest, DisconnectingTheGeneratorEndsItsPhasingWith143)
{
    ScriptedJob cam(MotionJobType::Cam, PlcState::SynchronizedMotion);
    ScriptedJob phasing(MotionJobType::Phasing, PlcState::SynchronizedMotion);
    startCamWithRunningPhasing(cam, phasing, 1.0);

    EXPECT_CALL(phasing, forceTermination(true, Result{143}, true));
    coordinator->disconnectMasterAsSeenBySlaveGeneratorFromMaster();
    EXPECT_FALSE(coordinator->isMasterAsSeenBySlaveGeneratorActive());
}

TEST_F(CoordinateAxisMotionCoordinatorTest, CycleTimeReachesTheChainsAndTheGenerator)
{
    ON_CALL(facade, getCurrentCycleTime()).WillByDefault(Return(0.002));
    coordinator->updateCycleTime();
    EXPECT_DOUBLE_EQ(coordinator->getMainDeliverer().getCycleTime(), 0.002);
    EXPECT_DOUBLE_EQ(coordinator->getSuperimposedDeliverer().getCycleTime(), 0.002);
    EXPECT_DOUBLE_EQ(coordinator->getInternalGenerator().getPhasingCalculator().getCycleTime(), 0.002);
}

// ---------------------------------------------------------------------------------------
// Termination and error stop

TEST_F(CoordinateAxisMotionCoordinatorTest, ErrorEndsMainJobsWithItsCodeAndTheOthersWith15)
{
    ScriptedJob mainJob(MotionJobType::Cam, PlcState::SynchronizedMotion);
    ScriptedJob phasing(MotionJobType::Phasing, PlcState::SynchronizedMotion);
    ScriptedJob superimposedJob(MotionJobType::Superimpose, PlcState::DiscreteMotion);
    startCamWithRunningPhasing(mainJob, phasing, 1.0);
    coordinator->startSuperimposedJob(&superimposedJob);
    cycle();

    EXPECT_CALL(mainJob, forceTermination(true, Result{35}, true));
    EXPECT_CALL(superimposedJob, forceTermination(true, Result{15}, true));
    EXPECT_CALL(phasing, forceTermination(true, Result{15}, true));
    bus.inOperation = false;
    coordinator->terminateJobChainAndAddErrorJob(MovementValues(3.0, 0.0, 0.0), Result{35}, Source{13});

    EXPECT_FALSE(coordinator->isActiveJobDifferentToIdleJob());
    EXPECT_EQ(mainIdleJob.getSubsequentJob(), nullptr); // no error stop without an operating bus
    EXPECT_TRUE(coordinator->isFusePending());
    EXPECT_FALSE(coordinator->getInternalGenerator().isPhasingActive());
}

TEST_F(CoordinateAxisMotionCoordinatorTest, ErrorStopBringsTheAxisToRestInErrorStopWithoutAllocating)
{
    seeReferenceValues();
    coordinator->setErrorStopRamp(1000.0, 0.0);
    cycle();
    coordinator->terminateJobChainAndAddErrorJob(MovementValues(0.0, 100.0, 0.0), Result{35}, Source{13});

    TestSupport::AllocationCounter allocations;
    for (int i = 0; i < 200; ++i) {
        cycle();
    }
    EXPECT_EQ(allocations.count(), 0u);
    EXPECT_EQ(context.getCurrentStateEnum(), PlcState::ErrorStop);
    EXPECT_EQ(coordinator->getActiveJob(), &coordinator->getDefaultErrorStopJob());
    EXPECT_DOUBLE_EQ(verifier->getVerifiedMovementValuesForAxis().velocity, 0.0);
    // 100 per second stopped at 1000 per second squared: 5 units.
    EXPECT_NEAR(verifier->getVerifiedMovementValuesForAxis().position, 5.0, 0.01);
    EXPECT_FALSE(coordinator->isMasterAsSeenBySlaveGeneratorActive());
    EXPECT_DOUBLE_EQ(coordinator->getAbsolutePhaseShift(), 0.0);
}

// The axis demo's move from rest to rest, stretched to whole cycles (k = 0.99995): its
// positions move at 49.9975 units/s while it hands out 50. A second into it either an axis
// error (the error stop takes over from the axis's values) or a velocity job to 40 or 60
// units/s (the change to cyclic velocity folds the chain's values into the old job, from
// which the new one starts) takes over. (Starting 0.0025 units/s too fast breaks the jerk
// when the next job slows down, too slow when it speeds up.)
enum class TakerOfAStretchedMove { AxisError, SlowerVelocityJob, FasterVelocityJob };

class AxisTakingOverFromAStretchedMove : public CoordinateAxisMotionCoordinatorTest,
                                         public ::testing::WithParamInterface<TakerOfAStretchedMove> {};

TEST_P(AxisTakingOverFromAStretchedMove, TheJobGoesOnFromThePositionsWithinTheJerk)
{
    // The positions' third differences across the seam within the jerk; allowance 1e-9 of it
    // plus the rounding of the positions (32 ulp over three cycles).
    constexpr double Jerk = 5000.0;
    constexpr double Cycle = 0.001;
    seeReferenceValues();
    coordinator->setErrorStopRamp(500.0, Jerk);
    PositioningJobTest::JobBuilder jobs;
    const auto move = PositioningJobTest::record(true, 1000.0, 50.0, 500.0, Jerk);
    const double velocity = GetParam() == TakerOfAStretchedMove::SlowerVelocityJob ? 40.0 : 60.0;
    const RefValueChain::ChangeVelocityParameters velocityJob(velocity, 500.0, 500.0, Jerk, OperationMode::Velocity);
    RefValueChain::MotionJobIf* job = jobs.build(MotionJobType::Relative, move);
    coordinator->startJob(job, BufferMode::Aborting, 0.0);
    std::vector<double> positions;
    for (int i = 0; i < 1000; ++i) {
        cycle();
        positions.push_back(mainPosition());
    }
    ASSERT_EQ(job->getState(), JobState::executing);
    if (GetParam() == TakerOfAStretchedMove::AxisError) {
        coordinator->terminateJobChainAndAddErrorJob(verifier->getVerifiedMovementValuesForAxis(), Result{35},
                                                     Source{13});
    } else {
        coordinator->startJob(jobs.build(MotionJobType::MoveVel, velocityJob), BufferMode::Aborting, 0.0);
    }
    for (int i = 0; i < 3; ++i) {
        cycle();
        positions.push_back(mainPosition());
    }
    ASSERT_NE(coordinator->getActiveJob(), job);
    const double rounding = 32.0 * positions.back() * std::numeric_limits<double>::epsilon();
    for (std::size_t i = positions.size() - 4; i < positions.size(); ++i) {
        const double d3 = (positions[i] - 3.0 * positions[i - 1] + 3.0 * positions[i - 2] - positions[i - 3]) /
                          (Cycle * Cycle * Cycle);
        EXPECT_LE(std::fabs(d3), Jerk * (1.0 + 1e-9) + rounding / (Cycle * Cycle * Cycle)) << "cycle " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Takers, AxisTakingOverFromAStretchedMove,
                         ::testing::Values(TakerOfAStretchedMove::AxisError, TakerOfAStretchedMove::SlowerVelocityJob,
                                           TakerOfAStretchedMove::FasterVelocityJob));

// What takes the axis over from outside its chain (a multi-axis group) reads the motion of
// its positions: during the axis demo's stretched move k 50 = 49.9975 units/s (and a
// correction) where the axis reports 50, also after a new position; a velocity set otherwise (a reset) as it is.
TEST_F(CoordinateAxisMotionCoordinatorTest, TheMotionOfThePositionsIsTheStretchedMovesOwnUntilSetOtherwise)
{
    seeReferenceValues();
    PositioningJobTest::JobBuilder jobs;
    const auto move = PositioningJobTest::record(true, 1000.0, 50.0, 500.0, 5000.0);
    RefValueChain::MotionJobIf* job = jobs.build(MotionJobType::Relative, move);
    coordinator->startJob(job, BufferMode::Aborting, 0.0);
    for (int i = 0; i < 1000; ++i) {
        cycle();
    }
    ASSERT_EQ(job->getState(), JobState::executing);
    const MovementValues reported = verifier->getVerifiedMovementValuesForAxis();
    const MovementValues ofPositions = coordinator->getVerifiedMovementValuesOfPositions();
    EXPECT_EQ(reported.velocity, 50.0);
    EXPECT_EQ(ofPositions.velocity, job->getMovementValuesOfPositions().velocity);
    EXPECT_NEAR(ofPositions.velocity, 49.9975, 1e-4);
    EXPECT_EQ(ofPositions.position, reported.position);

    coordinator->setRelativePosition(5.0);
    EXPECT_EQ(coordinator->getVerifiedMovementValuesOfPositions().position,
              verifier->getVerifiedMovementValuesForAxis().position);
    EXPECT_EQ(coordinator->getVerifiedMovementValuesOfPositions().velocity, ofPositions.velocity);

    coordinator->resetVelocityAndAcceleration();
    EXPECT_EQ(coordinator->getVerifiedMovementValuesOfPositions().velocity, 0.0);
    EXPECT_EQ(coordinator->getVerifiedMovementValuesOfPositions().acceleration, 0.0);
}

// ---------------------------------------------------------------------------------------
// Hardening

// Any other kind would run in the superimposed chain without what it needs of the axis: a
// stop job without the axis's drive, a follower without its checks.
TEST_F(CoordinateAxisMotionCoordinatorTest, OnlyASuperimposedJobIsTakenAsSuperimposedJob)
{
    for (const MotionJobType::Type type : {MotionJobType::Stop, MotionJobType::TorqueControl, MotionJobType::Gear,
                                           MotionJobType::Relative, MotionJobType::Custom}) {
        SCOPED_TRACE(type);
        ScriptedJob job(type, PlcState::DiscreteMotion);
        EXPECT_CALL(job, setConnectionToExecutingAxis(_, _, _, _)).Times(0);
        try {
            coordinator->startSuperimposedJob(&job);
            ADD_FAILURE() << "accepted";
        } catch (const RefValueChain::AxisException_InvalidJobReference& e) {
            EXPECT_EQ(e.getResultCode(), Result{19});
        }
        EXPECT_EQ(coordinator->getSuperimposedJob(), &coordinator->getSuperimposedDeliverer().getIdleJob());
        EXPECT_EQ(coordinator->getSuperimposedDeliverer().getIdleJob().getSubsequentJob(), nullptr);
    }
    EXPECT_TRUE(AxisTestSupport::isLockFreeForOtherTasks(context));
}

TEST_F(CoordinateAxisMotionCoordinatorTest, DeletionEndsTheJobsOfEveryChain)
{
    ScriptedJob mainJob(MotionJobType::Absolute, PlcState::DiscreteMotion);
    ScriptedJob superimposedJob(MotionJobType::Superimpose, PlcState::DiscreteMotion);
    coordinator->startJob(&mainJob, BufferMode::Aborting, 0.0);
    coordinator->startSuperimposedJob(&superimposedJob);
    cycle();
    ASSERT_EQ(coordinator->getSuperimposedJob(), &superimposedJob);

    EXPECT_CALL(mainJob, forceTerminationAndMarkForDeletion(true, Result{28}));
    EXPECT_CALL(superimposedJob, forceTerminationAndMarkForDeletion(true, Result{28}));
    coordinator->prepareForDeletion();
    EXPECT_FALSE(coordinator->isActiveJobDifferentToIdleJob());
    EXPECT_EQ(coordinator->getSuperimposedJob(), &coordinator->getSuperimposedDeliverer().getIdleJob());
}

// A reset may ask for the hold job while it still holds the axis: it is not appended to
// itself.
TEST_F(CoordinateAxisMotionCoordinatorTest, TheHoldJobIsStartedOnceWhileItIsInTheChain)
{
    coordinator->abortWithDefaultHoldJob();
    EXPECT_EQ(mainIdleJob.getSubsequentJob(), &coordinator->getDefaultHoldStopJob());
    cycle();
    ASSERT_EQ(coordinator->getActiveJob(), &coordinator->getDefaultHoldStopJob());
    EXPECT_NO_THROW(coordinator->abortWithDefaultHoldJob());
    EXPECT_EQ(coordinator->getActiveJob(), &coordinator->getDefaultHoldStopJob());
    EXPECT_NE(coordinator->getDefaultHoldStopJob().getSubsequentJob(), &coordinator->getDefaultHoldStopJob());
    EXPECT_NO_THROW(cycle());
}

TEST_F(CoordinateAxisMotionCoordinatorTest, AFollowerOfADeletedMasterStopsItsAxisWith25)
{
    ScriptedJob gear(MotionJobType::Gear, PlcState::SynchronizedMotion);
    ON_CALL(gear.algorithm, getMasterAxis()).WillByDefault(::testing::Return(&master));
    coordinator->startJob(&gear, BufferMode::Aborting, 0.0);
    cycle();
    ASSERT_EQ(coordinator->getActiveJob(), &gear);

    NiceMock<Fakes::FakeAxis> otherAxis;
    EXPECT_CALL(context, triggerExternalError(_, _, _)).Times(0);
    coordinator->terminateJobsFollowingMaster(otherAxis, "Master axis deleted",
                                              Cds::MotionInterfaceResults::MasterAxisDeleted);
    ::testing::Mock::VerifyAndClearExpectations(&context);

    // The context's error reaction is a mock here: the chain is ended all the same.
    EXPECT_CALL(context, triggerExternalError(::testing::StrEq("Master axis lost its encoder"), Result{25}, Source{3}));
    EXPECT_CALL(gear, forceTermination(true, Result{25}, true));
    coordinator->terminateJobsFollowingMaster(master, "Master axis lost its encoder",
                                              Cds::MotionInterfaceResults::MasterAxisStoppedAtOnce);
    EXPECT_FALSE(coordinator->isActiveJobDifferentToIdleJob());
    EXPECT_TRUE(AxisTestSupport::isLockFreeForOtherTasks(context));
}

// Only an error stop holds an axis in ErrorStop: any other job that asks for it (a custom
// job's PLC code can) makes the axis's error reaction, which ends the job.
TEST_F(CoordinateAxisMotionCoordinatorTest, AJobThatAsksForErrorStopRaisesTheAxisError)
{
    ScriptedJob custom(MotionJobType::Custom, PlcState::ErrorStop);
    coordinator->startJob(&custom, BufferMode::Aborting, 0.0);
    EXPECT_CALL(context, triggerExternalError(::testing::StrEq("Job asked for error stop"), Result{1}, Source{6}));
    cycle();
    EXPECT_NE(context.getCurrentStateEnum(), PlcState::ErrorStop);
}

} // namespace
