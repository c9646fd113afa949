/*
 * Tests the generator that gives a slave axis its view of a master: the master's movement plus a
 * phase shift, times a scaling, with an offset added on connection. Calls carry a cycle number,
 * and a number already calculated adds no movement again. The position is summed up from cycle to
 * cycle, so setMasterScalingAndUpdateCycle leaves earlier movement as it was, while
 * setMasterScalingAndRecalculate also shifts the view. A table covers the view case by case; the
 * tests after it cover queries, refused input, a master in error, phasing jobs, allocation and a
 * late connection.
 */
#include "RefValueChain/MasterAsSeenBySlave/MasterAsSeenBySlaveGenerator.hpp"

#include "../Axis/AxisContextTestSupport.hpp"
#include "../Jobs/JobTestSupport.hpp"
#include "MovingMasterAxis.hpp"
#include "RefValueChain/AxisException.hpp"
#include "RefValueChain/Axis/AxisStateMachine.hpp"
#include "RefValueChain/Axis/AxisSynchronousMotionReferenceCounter.hpp"
#include "RefValueChain/Axis/JobExecuteCommandRefCounter.hpp"
#include "RefValueChain/Axis/PositionInMovementRangeVerifierAdapter.hpp"
#include "RefValueChain/RefPosGeneratorException.hpp"
#include "RefValueChain/Algorithms/ChangeVelocityParameters.hpp"
#include "RefValueChain/Jobs/MotionJobParameter.hpp"
#include "RefValueChain/RefValueChainFacade.hpp"
#include "Util/IdDistributor.hpp"
#include "common/AllocationCounter.hpp"
#include "common/TestFileScope.hpp"
#include "fakes/FakeCdsEventManager.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <ostream>
#include <string>

namespace ZV_TEST_FILE_NAMESPACE {

using FollowingTest::MovingMasterAxis;
using RefValueChain::MasterAsSeenBySlaveGenerator;
using RefValueChain::Physics::MovementValues;
using PlcState = RefValueChain::Axis::PlcOpen::State;
using BufferMode = RefValueChain::Axis::BufferMode;
using Result = Cds::MotionInterfaceResults::Type;

// In seconds. The sums of a cycle are exact in binary with this value, for example 3 * 0.5 + 0.5 *
// 1 * 0.25 = 1.625.
constexpr double CycleTime = 0.5;

// The generator of a slave axis whose main chain is idle in Standstill.
class MasterAsSeenBySlaveGeneratorTest : public ::testing::Test {
protected:
    // The state is set without the check of the transition, so no sequence of power and state
    // changes is needed to reach Standstill.
    MasterAsSeenBySlaveGeneratorTest() { stateMachine.changeStateByEnumWithoutCheck(PlcState::Standstill); }

    // A phasing job that shifts the phase by `step` in every cycle.
    JobTest::ScriptedAlgorithm& startPhasing(JobTest::TestJob& job, double step)
    {
        JobTest::ScriptedAlgorithm& algorithm = JobTest::giveAlgorithm(job);
        algorithm.step = step;
        // The job is handed over by address and stays the test's own. It is not active after this
        // call; the next update with a new cycle number takes it over.
        generator.startPhasingJob(&job);
        // Lets a test read how often the algorithm has calculated.
        return algorithm;
    }

    // The order of the members matters: slaveDeliverer is built from the members above it, and
    // generator from slaveDeliverer, stateMachine and generatorVerifier, so each of them has to be
    // declared before its user.
    AxisTestSupport::TestBus bus;
    RefValueChain::Axis::AxisStateMachine stateMachine;
    RefValueChain::Axis::JobExecuteCommandRefCounter jobCounter;
    RefValueChain::Axis::AxisSynchronousMotionReferenceCounter syncCounter;
    RefValueChain::PositionInMovementRangeVerifierAdapter slaveVerifier;
    RefValueChain::IdleJob slaveIdleJob;
    RefValueChain::MovementValuesDeliverer slaveDeliverer{stateMachine, bus,           jobCounter,
                                                          syncCounter,  slaveVerifier, slaveIdleJob};
    // The generator has a verifier of its own, apart from the one of the slave's main chain.
    RefValueChain::PositionInMovementRangeVerifierAdapter generatorVerifier;
    // Position, velocity and acceleration. With scaling 2 and offset 10, as many tests connect it,
    // the view starts at 10 + 2 * 5 = 20 with velocity 6 and acceleration 2.
    MovingMasterAxis master{5.0, 3.0, 1.0};
    MasterAsSeenBySlaveGenerator generator{slaveDeliverer, stateMachine, generatorVerifier};
};

// ---------------------------------------------------------------------------------------
// The view of the master, case by case. The master stands at 5, moving at 3 and
// accelerating at 1; a cycle of 0.5 s moves it by 1.625 to a velocity of 3.5.

struct ViewCase {
    // Becomes part of the test's name, so it must be unique in the table and made of letters and
    // digits only.
    const char* name;
    // A plain function pointer, so the lambdas of the table cannot capture; they get the generator
    // and the master as arguments.
    void (*act)(MasterAsSeenBySlaveGenerator&, MovingMasterAxis&);
    double position;
    double velocity;
    double acceleration;
    // Measured in the view, that is after scaling, and including any shift that a recalculation
    // adds.
    double distanceLastCycle;
};

// GoogleTest finds this overload by the argument's type; without it a failed case would be shown
// as raw bytes.
void PrintTo(const ViewCase& c, std::ostream* out)
{
    *out << c.name;
}

class MasterView : public MasterAsSeenBySlaveGeneratorTest, public ::testing::WithParamInterface<ViewCase> {};

TEST_P(MasterView, ShowsTheScaledOffsetAndShiftedMaster)
{
    // Each case starts from a new fixture, so its steps begin with an unconnected generator and
    // the master at 5.
    GetParam().act(generator, master);
    const MovementValues& view = generator.getCurrentMovementValues();
    EXPECT_DOUBLE_EQ(view.position, GetParam().position);
    EXPECT_DOUBLE_EQ(view.velocity, GetParam().velocity);
    EXPECT_DOUBLE_EQ(view.acceleration, GetParam().acceleration);
    EXPECT_DOUBLE_EQ(view.torque, 0.0);
    EXPECT_DOUBLE_EQ(generator.getMovementDistanceLastCycle(), GetParam().distanceLastCycle);
    EXPECT_TRUE(std::isfinite(view.position) && std::isfinite(view.velocity) && std::isfinite(view.acceleration));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MasterView,
    ::testing::Values(
        ViewCase{"ConnectionScalesAndOffsetsTheMaster",
                 [](MasterAsSeenBySlaveGenerator& g, MovingMasterAxis& m) {
                     // The connection takes over the master's last movement too, scaled but
                     // without the offset: 2 * 0.25 = 0.5.
                     m.lastChange = 0.25;
                     g.connectToMaster(&m, 1, 2.0, 10.0);
                 },
                 20.0, 6.0, 2.0, 0.5},
        ViewCase{"UpdateAddsTheScaledMasterMovementOfTheCycle",
                 [](MasterAsSeenBySlaveGenerator& g, MovingMasterAxis& m) {
                     g.connectToMaster(&m, 1, 2.0, 10.0);
                     // The master moves by 1.625, which adds 2 * 1.625 = 3.25 to 20, and the
                     // velocity becomes 2 * 3.5 = 7.
                     g.updateCycle(CycleTime, 2);
                 },
                 23.25, 7.0, 2.0, 3.25},
        ViewCase{"SecondUpdateInTheSameCycleChangesNothing",
                 [](MasterAsSeenBySlaveGenerator& g, MovingMasterAxis& m) {
                     g.connectToMaster(&m, 1, 2.0, 10.0);
                     g.updateCycle(CycleTime, 2);
                     m.lastChange = 100.0; // would show if the cycle were added again
                     g.updateCycle(CycleTime, 2);
                 },
                 23.25, 7.0, 2.0, 3.25},
        ViewCase{"ScalingFrom1To2InAComputedCycleAddsTheCycleMovementOnceMore",
                 [](MasterAsSeenBySlaveGenerator& g, MovingMasterAxis& m) {
                     g.connectToMaster(&m, 1, 1.0, 0.0);
                     g.updateCycle(CycleTime, 2);
                     // The update has led to 5 + 1.625 = 6.625 at scaling 1. Only this cycle's
                     // share is changed to the new scaling, not the whole position: 6.625 + (2 -
                     // 1) * 1.625 = 8.25.
                     g.setMasterScalingAndUpdateCycle(CycleTime, 2, 2.0);
                 },
                 8.25, 7.0, 2.0, 3.25},
        ViewCase{"ScalingChangedBeforeTheCycleIsComputed",
                 [](MasterAsSeenBySlaveGenerator& g, MovingMasterAxis& m) {
                     g.connectToMaster(&m, 1, 1.0, 0.0);
                     // The cycle is still open here, so the call calculates it with the new
                     // scaling: 5 + 2 * 1.625 = 8.25. The result is the same as in the case above,
                     // so it does not matter whether the update or the rescaling comes first
                     // within a cycle.
                     g.setMasterScalingAndUpdateCycle(CycleTime, 2, 2.0);
                 },
                 8.25, 7.0, 2.0, 3.25},
        ViewCase{"ZeroScalingIsAcceptedAndHoldsTheView",
                 [](MasterAsSeenBySlaveGenerator& g, MovingMasterAxis& m) {
                     g.connectToMaster(&m, 1, 1.0, 0.0);
                     // The cycle adds 0 * 1.625, so the position stays at 5 instead of falling to
                     // 0, while velocity and acceleration are scaled to 0.
                     g.setMasterScalingAndUpdateCycle(CycleTime, 2, 0.0);
                 },
                 5.0, 0.0, 0.0, 0.0},
        ViewCase{"RecalculationRescalesAndShiftsByTheMasterPosition",
                 [](MasterAsSeenBySlaveGenerator& g, MovingMasterAxis& m) {
                     g.connectToMaster(&m, 1, 2.0, 10.0);
                     // The second argument is the master position that the shift is worked out
                     // from: 20 + (4 - 2) * 5 = 30. The shift of 10 also appears as the distance
                     // of the last cycle, and velocity and acceleration become 4 * 3 = 12 and 4 *
                     // 1 = 4.
                     g.setMasterScalingAndRecalculate(4.0, 5.0);
                 },
                 30.0, 12.0, 4.0, 10.0},
        // Rescaling from 0 cannot multiply by new / old: the values come from the master.
        ViewCase{"RecalculationFromZeroScalingTakesTheMasterAnew",
                 [](MasterAsSeenBySlaveGenerator& g, MovingMasterAxis& m) {
                     g.connectToMaster(&m, 1, 1.0, 0.0);
                     // The master itself goes on to 6.625 and a velocity of 3.5 while the view
                     // holds at 5.
                     g.setMasterScalingAndUpdateCycle(CycleTime, 2, 0.0);
                     // The shift is (2 - 0) * 6.625 = 13.25, which gives 5 + 13.25 = 18.25. The
                     // velocity of 2 * 3.5 = 7 can only come from the master, because the view's
                     // own velocity is 0 by now.
                     g.setMasterScalingAndRecalculate(2.0, 6.625);
                 },
                 18.25, 7.0, 2.0, 13.25},
        ViewCase{"PositionIsSetAndShiftedOnlyWhileConnected",
                 [](MasterAsSeenBySlaveGenerator& g, MovingMasterAxis& m) {
                     // Neither call throws without a master. The result comes from the calls after
                     // the connection: 5, then 40, then 42.
                     g.setAbsolutePosition(100.0);
                     g.setRelativePosition(100.0);
                     g.connectToMaster(&m, 1, 1.0, 0.0);
                     g.setAbsolutePosition(40.0);
                     g.setRelativePosition(2.0);
                 },
                 42.0, 3.0, 1.0, 0.0},
        ViewCase{"DisconnectionClearsTheViewAndLaterUpdatesKeepItClear",
                 [](MasterAsSeenBySlaveGenerator& g, MovingMasterAxis& m) {
                     g.connectToMaster(&m, 1, 2.0, 10.0);
                     g.updateCycle(CycleTime, 2);
                     g.disconnectFromMaster();
                     // A new cycle number without a master is no error, and the view stays at
                     // zero.
                     g.updateCycle(CycleTime, 3);
                 },
                 0.0, 0.0, 0.0, 0.0}),
    [](const ::testing::TestParamInfo<ViewCase>& info) { return std::string(info.param.name); });

TEST_F(MasterAsSeenBySlaveGeneratorTest, ConnectionAndScalingQueries)
{
    // Before the first connection the master is null, so null counts as the same master.
    EXPECT_TRUE(generator.isConnectedToSameMaster(nullptr));
    generator.connectToMaster(&master, 1, 2.0, 10.0);
    EXPECT_TRUE(generator.isConnectedToSameMaster(&master));
    EXPECT_EQ(generator.getMasterAxis(), &master);
    EXPECT_DOUBLE_EQ(generator.getMasterScaling(), 2.0);
    EXPECT_DOUBLE_EQ(generator.getMasterOffset(), 10.0);

    generator.setPreviousJobAbortedFlag(true);
    EXPECT_TRUE(generator.isPreviousConnectedJobAborted());
    master.movementValues.position = 7.0;
    // The reset reads the master at once, without an update: 1 + 3 * 7 = 22 and 3 * 3 = 9. It
    // takes the new scaling and offset and clears the flag set above.
    generator.resetMasterAsSeenBySlaveToMasterValues(3.0, 1.0, 1);
    EXPECT_FALSE(generator.isPreviousConnectedJobAborted());
    EXPECT_DOUBLE_EQ(generator.getCurrentMovementValues().position, 22.0);
    EXPECT_DOUBLE_EQ(generator.getCurrentMovementValues().velocity, 9.0);

    master.movementValues.velocity = -3.0;
    // Without acceleration the master keeps its -3 through the cycle, and the positive scaling of
    // 3 keeps the sign, so the view runs backward.
    master.movementValues.acceleration = 0.0;
    generator.updateCycle(CycleTime, 2);
    EXPECT_FALSE(generator.isMovingForward());
}

// ---------------------------------------------------------------------------------------
// Refusals

TEST_F(MasterAsSeenBySlaveGeneratorTest, WrongScalingsAndANullMasterAreRefusedWithoutChange)
{
    // Being constexpr, the two values can be read by the lambdas below without a capture, which a
    // conversion to a function pointer does not allow.
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    constexpr double infinity = std::numeric_limits<double>::infinity();
    generator.connectToMaster(&master, 1, 2.0, 10.0);

    struct Refusal {
        const char* name;
        void (*act)(MasterAsSeenBySlaveGenerator&);
    };
    // The refusals run one after the other on the same generator without a new connection, so a
    // change left behind by one of them shows in the checks that follow it.
    for (const Refusal& refusal : {
             // Too close to zero for setMasterScaling, although setMasterScalingAndUpdateCycle
             // accepts zero itself in the table above.
             Refusal{"tiny scaling", [](MasterAsSeenBySlaveGenerator& g) { g.setMasterScaling(1e-17); }},
             Refusal{"NaN scaling", [](MasterAsSeenBySlaveGenerator& g) { g.setMasterScaling(nan); }},
             Refusal{"negative scaling in the cycle",
                     [](MasterAsSeenBySlaveGenerator& g) { g.setMasterScalingAndUpdateCycle(CycleTime, 2, -1.0); }},
             Refusal{"NaN scaling in the cycle",
                     [](MasterAsSeenBySlaveGenerator& g) { g.setMasterScalingAndUpdateCycle(CycleTime, 2, nan); }},
             Refusal{"infinite scaling in the cycle",
                     [](MasterAsSeenBySlaveGenerator& g) { g.setMasterScalingAndUpdateCycle(CycleTime, 2, infinity); }},
             Refusal{"NaN scaling recalculated",
                     [](MasterAsSeenBySlaveGenerator& g) { g.setMasterScalingAndRecalculate(nan, 1.0); }},
             // Refused before the master or the offset changes.
             Refusal{"infinite scaling on connection to another master",
                     [](MasterAsSeenBySlaveGenerator& g) {
                         // This master lives only as long as the lambda runs, so the generator
                         // must not have taken its address when the refusal comes.
                         MovingMasterAxis other(0.0, 1.0);
                         g.connectToMaster(&other, 2, infinity, 0.0);
                     }},
             Refusal{"NaN scaling on reset to the master values",
                     [](MasterAsSeenBySlaveGenerator& g) { g.resetMasterAsSeenBySlaveToMasterValues(nan, 0.0, 1); }},
         }) {
        SCOPED_TRACE(refusal.name);
        try {
            refusal.act(generator);
            // Reached only when nothing was thrown; an exception of another type leaves the test
            // body and fails the test as well.
            ADD_FAILURE() << "not refused";
        } catch (const RefValueChain::RefPosGeneratorException& e) {
            EXPECT_EQ(e.getResultCode(), Result{1});
            EXPECT_STREQ(e.what(), "Wrong master scaling");
        }
        // Still the scaling and the position of the connection before the loop, 10 + 2 * 5 = 20.
        EXPECT_DOUBLE_EQ(generator.getMasterScaling(), 2.0);
        EXPECT_DOUBLE_EQ(generator.getCurrentMovementValues().position, 20.0);
    }
    // The sign alone is no reason for refusal here, whereas setMasterScalingAndUpdateCycle has
    // refused -1 above.
    generator.setMasterScaling(-0.5); // a negative scaling mirrors the master
    EXPECT_DOUBLE_EQ(generator.getMasterScaling(), -0.5);

    try {
        // A null master is refused with another exception type and code than a wrong scaling, and
        // the connection to the old master stays.
        generator.connectToMaster(nullptr, 1, 1.0, 0.0);
        ADD_FAILURE() << "not refused";
    } catch (const RefValueChain::AxisException& e) {
        EXPECT_EQ(e.getResultCode(), Result{28});
        EXPECT_STREQ(e.what(), "Axis given for positionSource is a null pointer");
    }
    EXPECT_TRUE(generator.isConnectedToSameMaster(&master));
}

TEST_F(MasterAsSeenBySlaveGeneratorTest, MasterInErrorStopsTheUpdateWith88AndKeepsTheView)
{
    generator.connectToMaster(&master, 1, 2.0, 10.0);
    ON_CALL(master, areMovementValuesValid()).WillByDefault(::testing::Return(false));
    // Exactly one call is expected, with the time and the number given to updateCycle, although
    // the master is in error.
    EXPECT_CALL(master, performCyclicCalculation(CycleTime, 2u)); // the master calculates first
    try {
        generator.updateCycle(CycleTime, 2);
        ADD_FAILURE() << "not refused";
    } catch (const RefValueChain::RefPosGeneratorMasterMovementDataInvalid& e) {
        EXPECT_EQ(e.getResultCode(), Result{88});
        EXPECT_EQ(e.getErrorSource(), Cds::MotionInterfaceErrorSource::McCamIn);
        EXPECT_STREQ(e.what(), "Axis for master seen by slave in error");
    }
    // The values of the connection. An update that had gone on in spite of the error would have
    // moved the position away from 20.
    EXPECT_DOUBLE_EQ(generator.getCurrentMovementValues().position, 20.0);
    EXPECT_DOUBLE_EQ(generator.getCurrentMovementValues().velocity, 6.0);
}

// ---------------------------------------------------------------------------------------
// Phasing

TEST_F(MasterAsSeenBySlaveGeneratorTest, PhaseShiftAddsToTheMasterMovementBeforeScaling)
{
    master.movementValues.acceleration = 0.0; // 1.5 per cycle
    generator.connectToMaster(&master, 1, 2.0, 0.0);
    // The job is a local of the test, which also lets the test look at its state and error after
    // the generator is done with it.
    JobTest::TestJob phasing(RefValueChain::MotionJobType::Phasing, PlcState::SynchronizedMotion);
    startPhasing(phasing, 0.25);
    EXPECT_FALSE(generator.isPhasingActive()); // it takes over in the next cycle

    generator.updateCycle(CycleTime, 2);
    EXPECT_TRUE(generator.isPhasingActive());
    EXPECT_DOUBLE_EQ(generator.getPhasingMovementValues().position, 0.25);
    // The phase is a distance on the master's side and is scaled together with its movement: (1.5
    // + 0.25) * 2 = 3.5.
    EXPECT_DOUBLE_EQ(generator.getMovementDistanceLastCycle(), 3.5);
    EXPECT_DOUBLE_EQ(generator.getCurrentMovementValues().position, 10.0 + 3.5);
    // Cycle 3 is new to the phasing, so the job makes its next step; the distance returned is not
    // scaled.
    EXPECT_DOUBLE_EQ(generator.calculatePhasingDistanceThisCycle(CycleTime, 3), 0.25);
}

TEST_F(MasterAsSeenBySlaveGeneratorTest, RescalingWithinTheCycleDoesNotRunThePhasingJobsAgain)
{
    master.movementValues.acceleration = 0.0;
    generator.connectToMaster(&master, 1, 2.0, 0.0);
    JobTest::TestJob phasing(RefValueChain::MotionJobType::Phasing, PlcState::SynchronizedMotion);
    JobTest::ScriptedAlgorithm& algorithm = startPhasing(phasing, 0.25);
    generator.updateCycle(CycleTime, 2);
    // Read after the update, so that the comparison below covers the rescaling alone.
    const int calculations = algorithm.calculations;

    // The cycle is already calculated. Running the job again would move the phase to 0.5; instead
    // the movement kept from the cycle, 1.5 + 0.25, is scaled anew.
    generator.setMasterScalingAndUpdateCycle(CycleTime, 2, 3.0);
    EXPECT_EQ(algorithm.calculations, calculations);
    EXPECT_DOUBLE_EQ(generator.getPhasingMovementValues().position, 0.25);
    // The cycle's 1.75 is now worth 3 instead of 2.
    EXPECT_DOUBLE_EQ(generator.getMovementDistanceLastCycle(), 5.25);
    // The 10 is 2 * 5 from the connection and is not rescaled to 15.
    EXPECT_DOUBLE_EQ(generator.getCurrentMovementValues().position, 10.0 + 5.25);
}

TEST_F(MasterAsSeenBySlaveGeneratorTest, SameMasterKeepsThePhasingAnotherMasterEndsItWith143)
{
    generator.connectToMaster(&master, 1, 1.0, 0.0);
    JobTest::TestJob phasing(RefValueChain::MotionJobType::Phasing, PlcState::SynchronizedMotion);
    startPhasing(phasing, 0.25);
    generator.updateCycle(CycleTime, 2);

    // Connecting to the same master again is accepted but has no effect, not even for the scaling
    // of 2 given here.
    generator.connectToMaster(&master, 3, 2.0, 0.0);
    EXPECT_TRUE(generator.isPhasingActive());
    EXPECT_DOUBLE_EQ(generator.getMasterScaling(), 1.0); // nothing changes for the same master

    MovingMasterAxis otherMaster(0.0, 1.0);
    // The phase shift refers to the master it was started on, so a change of master ends the job
    // with an error and sets the shift back to 0.
    generator.connectToMaster(&otherMaster, 3, 1.0, 0.0);
    EXPECT_FALSE(generator.isPhasingActive());
    EXPECT_EQ(phasing.getState(), RefValueChain::JobState::error);
    EXPECT_EQ(phasing.getMotionInterfaceErrorId(), Result{143});
    EXPECT_DOUBLE_EQ(generator.getPhasingMovementValues().position, 0.0);
}

TEST_F(MasterAsSeenBySlaveGeneratorTest, ResetEndsThePhasingWithoutErrorAndClearsThePhaseShift)
{
    generator.connectToMaster(&master, 1, 1.0, 0.0);
    JobTest::TestJob phasing(RefValueChain::MotionJobType::Phasing, PlcState::SynchronizedMotion);
    startPhasing(phasing, 0.25);
    generator.updateCycle(CycleTime, 2);

    // The counterpart to a change of master: the job ends as well, but with error id 0.
    generator.resetPhasingCalculator();
    EXPECT_FALSE(generator.isPhasingActive());
    EXPECT_NE(phasing.getState(), RefValueChain::JobState::error);
    EXPECT_EQ(phasing.getMotionInterfaceErrorId(), Result{0});
    EXPECT_DOUBLE_EQ(generator.getPhasingMovementValues().position, 0.0);
}

// A real coordinate axis of the motion kernel as master, moving at constant velocity:
// stand-ins for the master would allocate in their own bookkeeping.
TEST_F(MasterAsSeenBySlaveGeneratorTest, CyclesWithPhasingAllocateNothing)
{
    Os::OsFacadeIf& os = Os::OsFacade::getOsInterface();
    ::testing::NiceMock<Fakes::FakeCdsEventManager> events;
    Util::IdDistributor ids{os, 1, 1000};
    AxisTestSupport::TestBus localBus;
    // The kernel is declared after os, events, ids and localBus, so it is destroyed before the
    // objects that it was given.
    std::unique_ptr<RefValueChain::RefValueChainFacadeIf> kernel(
        RefValueChain::RefValueChainFacade::createInstance(os, events, ids));
    kernel->initStep2(&bus, &localBus);
    RefValueChain::AxisIf* const realMaster = kernel->createAxis(RefValueChain::Axes::CoordinateAxis);
    realMaster->setPowerState(true);
    unsigned int cycle = 0;
    // Leaves cycle at 3, the number of the last cycle the kernel has calculated; the connection
    // below and the updates count on from there.
    for (; cycle < 3; ++cycle) {
        kernel->performCyclicCalculation(0.001, cycle + 1);
    }
    const RefValueChain::ChangeVelocityParameters velocity(10.0, 1e6, 1e6, 0.0, RefValueChain::OperationMode::Position);
    RefValueChain::MotionJobParameter parameter(RefValueChain::MotionJobType::MoveVel, &velocity);
    realMaster->startJob(kernel->createMotionJob(parameter), BufferMode::Aborting, 0.0);

    generator.setCurrentCycleTime(0.001);
    generator.connectToMaster(realMaster, cycle, 2.0, 0.0);
    JobTest::TestJob phasing(RefValueChain::MotionJobType::Phasing, PlcState::SynchronizedMotion);
    startPhasing(phasing, 0.001);

    // Counting starts after the set-up but before the first update, so the cycle in which the
    // phasing job takes over is covered too.
    TestSupport::AllocationCounter allocations;
    for (int i = 0; i < 200; ++i) {
        ++cycle;
        // The kernel's own cycle is not run in this loop: the update makes the master calculate,
        // as the test with the master in error expects.
        generator.updateCycle(0.001, cycle);
        // The same cycle with the same scaling, which covers the path through a cycle already
        // calculated.
        generator.setMasterScalingAndUpdateCycle(0.001, cycle, 2.0);
    }
    EXPECT_EQ(allocations.count(), 0u);
    // 200 cycles of 0.001 make 0.2; if the second call in each cycle ran the job again, it would
    // be 0.4.
    EXPECT_NEAR(generator.getPhasingMovementValues().position, 0.2, 1e-9);
    EXPECT_NEAR(generator.getCurrentMovementValues().velocity, 2.0 * 10.0, 1e-9);
    kernel->deleteAxis(realMaster);
}

// A follower that connects after its master has calculated the cycle: the values it takes
// hold that cycle's movement already, and the update of the same cycle adds nothing.
TEST_F(MasterAsSeenBySlaveGeneratorTest, ConnectionAfterTheMastersCycleCountsItsMovementOnce)
{
    // The master calculates cycle 5 before the generator knows it, going from 5 to 6.625.
    master.advance(CycleTime, 5);
    // The number passed here marks cycle 5 as already contained in the values taken over, 10 + 2 *
    // 6.625 = 23.25.
    generator.connectToMaster(&master, 5, 2.0, 10.0);
    const double connected = generator.getCurrentMovementValues().position;
    EXPECT_DOUBLE_EQ(10.0 + 2.0 * master.movementValues.position, connected);
    generator.updateCycle(CycleTime, 5);
    // Rescaling to the same factor in that cycle must not add the movement either.
    generator.setMasterScalingAndUpdateCycle(CycleTime, 5, 2.0);
    EXPECT_DOUBLE_EQ(connected, generator.getCurrentMovementValues().position);
    // The first new number makes the master move on, and the view follows. The expected value
    // below is read from the master after this call for that reason.
    generator.updateCycle(CycleTime, 6);
    EXPECT_NEAR(10.0 + 2.0 * master.movementValues.position, generator.getCurrentMovementValues().position, 1e-12);
}

} // namespace
