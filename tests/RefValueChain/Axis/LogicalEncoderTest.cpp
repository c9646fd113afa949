/*
 * Exercises LogicalEncoder through its public calls, with a scripted master axis and scripted
 * phasing jobs in place of a real motion kernel. A test connects the encoder to a master, may
 * start a phasing job, and then runs cycles under a rising counter; in each new cycle the encoder
 * takes its master's step and adds the step of the phasing job. That counter is the state that
 * ties the parts together, because it decides whether a cycle is still to be taken or is done
 * already. Order matters: phasing needs a connected master, and registered followers block a
 * change of master. Refused calls are checked for their error and for leaving the encoder as it
 * was.
 */
#include "RefValueChain/Axis/LogicalEncoder.hpp"
#include "common/TestFileScope.hpp"

#include "../Jobs/JobTestSupport.hpp"
#include "../MasterAsSeenBySlave/MovingMasterAxis.hpp"
#include "AxisContextTestSupport.hpp"
#include "Os/OsFacadeIf.hpp"
#include "RefValueChain/Axis/AxisStateMachine.hpp"
#include "RefValueChain/Axis/AxisSynchronousMotionReferenceCounter.hpp"
#include "RefValueChain/Axis/JobExecuteCommandRefCounter.hpp"
#include "RefValueChain/Axis/PositionInMovementRangeVerifierAdapter.hpp"
#include "RefValueChain/AxisException.hpp"
#include "RefValueChain/RefPosGeneratorException.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <memory>

namespace ZV_TEST_FILE_NAMESPACE {

using namespace RefValueChain;
using FollowingTest::MovingMasterAxis;
using PlcState = Axis::PlcOpen::State;
using Result = Cds::MotionInterfaceResults::Type;
using AxisTestSupport::thrownBy;

// With the master's velocity of 500.0 this gives the step used throughout: 500.0 * 0.001 = 0.5 per
// cycle.
constexpr double CycleTime = 0.001;
// 0.001 has no exact binary form, so sums of steps carry rounding errors. Doubles near 500 lie
// about 5.7e-14 apart, so this bound forgives several roundings but no missing or doubled step.
constexpr double Tolerance = 1e-12;

// Each test starts with a fresh, unconnected encoder and the cycle counter at 0. Members are
// destroyed in reverse order of declaration, so the encoder goes before the bus it was built with.
class LogicalEncoderTest : public ::testing::Test {
protected:
    // Kept apart from makeEncoder() so that a test can have a second encoder on the same bus
    // without replacing the fixture's own.
    std::unique_ptr<LogicalEncoder> newEncoder()
    {
        return std::make_unique<LogicalEncoder>(Os::OsFacade::getOsInterface(), new Axis::AxisStateMachine(),
                                                new PositionInMovementRangeVerifierAdapter(),
                                                new Axis::AxisSynchronousMotionReferenceCounter(),
                                                new Axis::JobExecuteCommandRefCounter(), bus);
    }

    // The assignment destroys the encoder held before, so references to it dangle from here on. A
    // test that still needs the old one has to move it out of the member first. The master and
    // cycleNumber keep their values.
    LogicalEncoder& makeEncoder()
    {
        encoder = newEncoder();
        return *encoder;
    }

    LogicalEncoderTest() { makeEncoder(); }

    // Counts up before the call, so the first cycle is number 1 and cycleNumber afterwards names
    // the cycle just calculated. Passing cycleNumber once more therefore repeats that cycle.
    void cycle() { encoder->performCyclicCalculation(CycleTime, ++cycleNumber); }

    // A phasing job that shifts the phase by `step` in every cycle.
    JobTest::ScriptedAlgorithm& startPhasing(JobTest::TestJob& job, double step)
    {
        JobTest::ScriptedAlgorithm& algorithm = JobTest::giveAlgorithm(job);
        algorithm.step = step;
        // The step is set before the job is handed over, so the first pass of the job already
        // shifts by it. The encoder gets the address of a job that lives in the test's own scope.
        encoder->startPhasingJob(&job);
        return algorithm;
    }

    AxisTestSupport::TestBus bus;
    std::unique_ptr<LogicalEncoder> encoder;
    // Moves by +0.5 in every cycle of 1 ms.
    MovingMasterAxis master{100.0, 500.0};
    unsigned int cycleNumber = 0;
};

TEST_F(LogicalEncoderTest, NewEncoderStandsHomedAndPoweredWithNothingReported)
{
    EXPECT_EQ(PlcState::Standstill, encoder->getCurrentStateEnum());
    EXPECT_TRUE(encoder->isHomed());
    EXPECT_TRUE(encoder->getPowerStatus());
    EXPECT_EQ(MovementLimitType::LinearWithoutLimits, encoder->getMovementLimitType());
    EXPECT_EQ(Axes::LogicalEncoder, encoder->getMotionInterfaceType());
    EXPECT_EQ(0.0, encoder->getCurrentPosition());
    EXPECT_EQ(0.0, encoder->getCurrentVelocity());
    EXPECT_EQ(0u, encoder->getCurrentMovementValues().timeStamp);
    EXPECT_EQ(0, encoder->getAxisErrorID());
    EXPECT_EQ(Axis::PlcLibDefined::ResetState::NoResetPending, encoder->getResetState());

    // Without master, cycles change nothing.
    for (int i = 0; i < 3; ++i) {
        // The counter runs to 3 here, yet the time stamp stays 0: without a master no cycle is
        // stamped into the record.
        cycle();
    }
    EXPECT_EQ(0u, encoder->getCurrentMovementValues().timeStamp);
    EXPECT_EQ(nullptr, encoder->getActiveJob());
    EXPECT_FALSE(encoder->isSubsequentJobDifferentToIdleJob());
    EXPECT_FALSE(encoder->isCommunicationActive());
}

TEST_F(LogicalEncoderTest, NullStateMachineIsRefused)
{
    // The lambda captures nothing and so brings its own bus. The exception has to come out of the
    // constructor itself, as no other call is made on the object.
    const AxisException e = thrownBy([] {
        AxisTestSupport::TestBus bus;
        LogicalEncoder broken(Os::OsFacade::getOsInterface(), nullptr, new PositionInMovementRangeVerifierAdapter(),
                              new Axis::AxisSynchronousMotionReferenceCounter(),
                              new Axis::JobExecuteCommandRefCounter(), bus);
    });
    EXPECT_STREQ("Logical encoder cannot be initialized properly", e.what());
}

TEST_F(LogicalEncoderTest, FollowsAMasterMovingHalfAUnitPerCycle)
{
    // The last two arguments, 2.0 and 7.0, leave no trace: position and velocity are the master's
    // own 100.0 and 500.0, taken over at the connection before any cycle has run.
    encoder->connectToMaster(&master, 0, 2.0, 7.0);
    EXPECT_EQ(PlcState::SynchronizedMotion, encoder->getCurrentStateEnum());
    EXPECT_EQ(100.0, encoder->getCurrentPosition());
    EXPECT_EQ(500.0, encoder->getCurrentVelocity());

    for (int i = 1; i <= 4; ++i) {
        cycle();
        EXPECT_NEAR(100.0 + 0.5 * i, encoder->getCurrentPosition(), Tolerance);
        EXPECT_EQ(master.movementValues.velocity, encoder->getCurrentVelocity());
        EXPECT_EQ(cycleNumber, encoder->getCurrentMovementValues().timeStamp);
        EXPECT_NEAR(0.5, encoder->getPositionDifferenceInLastRealTimeCycle(), Tolerance);
    }
    // Once per cycle counter.
    encoder->performCyclicCalculation(CycleTime, cycleNumber);
    encoder->updateCycle(CycleTime, cycleNumber);
    EXPECT_NEAR(102.0, encoder->getCurrentPosition(), Tolerance);
    EXPECT_EQ(4, master.calculations);
}

// What follows the encoder and calculates after it learns of the velocity the encoder
// entered the cycle at; before its first cycle, its present one.
TEST_F(LogicalEncoderTest, KeepsTheVelocityItEnteredEachCycleAt)
{
    // An acceleration of 2000.0 adds 2000.0 * 0.001 = 2.0 to the velocity per cycle, so the values
    // before and after a cycle can be told apart: the first cycle is entered at 500.0 and left at
    // 502.0.
    master.movementValues.acceleration = 2000.0;
    encoder->connectToMaster(&master, 0, 1.0, 0.0);
    EXPECT_EQ(500.0, encoder->getVelocityBeforeLastCalculatedCycle());
    for (int i = 1; i <= 4; ++i) {
        const double entered = encoder->getCurrentVelocity();
        cycle();
        EXPECT_NEAR(500.0 + 2.0 * i, encoder->getCurrentVelocity(), Tolerance);
        EXPECT_EQ(entered, encoder->getVelocityBeforeLastCalculatedCycle());
        // A repeated call for the same cycle must not overwrite the kept velocity. In the first
        // round it has to stay 500.0; saving the present velocity again would turn it into 502.0.
        encoder->performCyclicCalculation(CycleTime, cycleNumber);
        EXPECT_EQ(entered, encoder->getVelocityBeforeLastCalculatedCycle());
    }
}

// Phasing jobs that a change of master ends show the PLC the result 143.
TEST_F(LogicalEncoderTest, ConnectionAndDisconnectionEndPhasingWith143)
{
    MovingMasterAxis other{0.0, 1.0};
    encoder->connectToMaster(&master, 0, 1.0, 0.0);
    JobTest::TestJob first(MotionJobType::Phasing);
    startPhasing(first, 0.25);
    cycle();
    // Connecting to another master needs no disconnection first, as no follower is registered. The
    // running phasing job is ended by the change, not carried over to the new master.
    encoder->connectToMaster(&other, cycleNumber, 1.0, 0.0);
    EXPECT_EQ(JobState::error, first.getState());
    EXPECT_EQ(Result{143}, first.getMotionInterfaceErrorId());

    JobTest::TestJob second(MotionJobType::Phasing);
    startPhasing(second, 0.25);
    cycle();
    encoder->disconnectLogicalEncoderFromMaster();
    EXPECT_EQ(JobState::error, second.getState());
    EXPECT_EQ(Result{143}, second.getMotionInterfaceErrorId());
}

TEST_F(LogicalEncoderTest, PhasingJobMovesTheEncoderOnTopOfItsMaster)
{
    encoder->connectToMaster(&master, 0, 1.0, 0.0);
    JobTest::TestJob job(MotionJobType::Phasing);
    startPhasing(job, 0.25);
    cycle(); // the phasing chain hands over to the job
    EXPECT_TRUE(encoder->isPhasingActive());
    // Read after the first cycle, so each further cycle adds the master's 0.5 and the job's 0.25,
    // together 0.75. The job was already calculated once in that first cycle, hence the total
    // phase of 4 * 0.25 = 1.0 below.
    const double before = encoder->getCurrentPosition();
    for (int i = 1; i <= 3; ++i) {
        cycle();
        EXPECT_NEAR(before + 0.75 * i, encoder->getCurrentPosition(), Tolerance);
    }
    // The phase shift: four calculations of the job.
    EXPECT_NEAR(1.0, encoder->getPhasingMovementValues().position, Tolerance);
    EXPECT_EQ(1.0, encoder->getMasterScaling());
    EXPECT_EQ(0.0, encoder->getMasterOffset());

    encoder->terminatePhasingJobs(false, Result{0});
    EXPECT_FALSE(encoder->isPhasingActive());
    EXPECT_EQ(0.0, encoder->getPhasingMovementValues().position);
    // Read after the phasing has ended, so the next cycle must add the master's 0.5 alone. A job
    // still running would make it 0.75, and taking back the phase of 1.0 in that cycle would make
    // it -0.5.
    const double after = encoder->getCurrentPosition();
    cycle();
    EXPECT_NEAR(after + 0.5, encoder->getCurrentPosition(), Tolerance);
}

// A phasing job that hands over to itself for ever.
class EndlessHandOverJob : public JobTest::TestJob {
public:
    EndlessHandOverJob() : TestJob(MotionJobType::Phasing) {}
    // Returning false means the cycle is not finished and the job in activeJob is to run next. As
    // the job names itself, the chain has no end of its own, and the caller's limit on passes has
    // to stop it.
    bool performCyclicCalculationAndTraceActiveJob(unsigned int /*cycleCounter*/, MotionJobIf** activeJob) override
    {
        ++passes;
        *activeJob = this;
        return false;
    }
    int passes = 0;
};

TEST_F(LogicalEncoderTest, PhasingThatNeverEndsItsCycleIsStoppedAfterElevenPasses)
{
    encoder->connectToMaster(&master, 0, 1.0, 0.0);
    EndlessHandOverJob job;
    JobTest::giveAlgorithm(job);
    encoder->startPhasingJob(&job);
    // The overrun stays inside the phasing: no exception leaves the cycle, the job goes to error
    // with result 19, and the master's step of this cycle is still taken.
    EXPECT_NO_THROW(cycle());
    // The idle job's pass that hands over, then ten of the job's.
    EXPECT_EQ(10, job.passes);
    EXPECT_FALSE(encoder->isPhasingActive());
    EXPECT_EQ(JobState::error, job.getState());
    EXPECT_EQ(Result{19}, job.getMotionInterfaceErrorId());
    // The encoder itself goes on with its master.
    EXPECT_NEAR(100.5, encoder->getCurrentPosition(), Tolerance);
}

TEST_F(LogicalEncoderTest, PhasingNeedsAMaster)
{
    JobTest::TestJob job(MotionJobType::Phasing);
    JobTest::giveAlgorithm(job);
    // The job is refused before it becomes active, so phasing remains off after the exception.
    EXPECT_THROW(encoder->startPhasingJob(&job), AxisException_LogicalEncoderHasNoMasterConnected);
    EXPECT_FALSE(encoder->isPhasingActive());
}

TEST_F(LogicalEncoderTest, MasterAndRangeStayWhileFollowed)
{
    encoder->connectToMaster(&master, 0, 1.0, 0.0);
    // One registered follower is enough to lock the encoder's master and movement range, since
    // either change could make the position jump under that follower.
    encoder->registerSynchronousMotion(Axis::FollowType::Incremental);
    MovingMasterAxis other(-5.0, 1.0);

    const AxisException connect = thrownBy([&] { encoder->connectToMaster(&other, 0, 1.0, 0.0); });
    EXPECT_EQ(95, connect.getErrorNumber());
    // The refused connection must have taken nothing from the other axis: the position is still
    // 100.0, not -5.0.
    EXPECT_EQ(&master, encoder->getMasterAxis());
    EXPECT_EQ(100.0, encoder->getCurrentPosition());
    const AxisException disconnect = thrownBy([&] { encoder->disconnectLogicalEncoderFromMaster(); });
    EXPECT_EQ(95, disconnect.getErrorNumber());
    EXPECT_THROW(encoder->setMovementRangeWithModuloPeriod(360.0), AxisException_NotSupportedWithLogicalEncoder);
    EXPECT_FALSE(encoder->isModulo());

    // Once the count of followers is back at zero, the same disconnection that was refused with 95
    // goes through.
    encoder->deregisterSynchronousMotion(Axis::FollowType::Incremental);
    encoder->disconnectLogicalEncoderFromMaster();
    EXPECT_EQ(nullptr, encoder->getMasterAxis());
    EXPECT_EQ(PlcState::Standstill, encoder->getCurrentStateEnum());
}

TEST_F(LogicalEncoderTest, NoFollowerAfterAnAbsoluteOne)
{
    encoder->registerSynchronousMotion(Axis::FollowType::Absolute);
    // Despite the name of the exception, an incremental follower is refused too: after an absolute
    // one nobody may register. Refused calls do not count, so the number stays at 1.
    EXPECT_THROW(encoder->registerSynchronousMotion(Axis::FollowType::Incremental),
                 AxisException_MultipleAbsoluteFollowersOfLogicalEncoder);
    EXPECT_THROW(encoder->registerSynchronousMotion(Axis::FollowType::Absolute),
                 AxisException_MultipleAbsoluteFollowersOfLogicalEncoder);
    EXPECT_EQ(1u, encoder->getNumberOfRegisteredSynchronousMotion());

    // A new encoder is needed because the absolute follower is still registered on the old one. In
    // the other order it works: three incremental followers and then one absolute give 4.
    makeEncoder();
    for (int i = 0; i < 3; ++i) {
        encoder->registerSynchronousMotion(Axis::FollowType::Incremental);
    }
    encoder->registerSynchronousMotion(Axis::FollowType::Absolute);
    EXPECT_EQ(4u, encoder->getNumberOfRegisteredSynchronousMotion());
}

TEST_F(LogicalEncoderTest, MasterScalingIsCheckedButNotUsed)
{
    encoder->connectToMaster(&master, 0, 1.0, 0.0);
    try {
        // The scaling is checked before the cycle is calculated, so the refused call leaves the
        // time stamp at 0 and cycle 1 can still be taken afterwards.
        encoder->setMasterScalingAndUpdateCycle(CycleTime, 1, -1.0);
        ADD_FAILURE() << "no exception";
    } catch (const RefPosGeneratorException& e) {
        EXPECT_STREQ("Wrong master scaling", e.what());
    }
    EXPECT_EQ(0u, encoder->getCurrentMovementValues().timeStamp);
    // 0.0 is accepted and cycle 1 runs with the full step of the master, from 100.0 to 100.5. Used
    // as a factor, 0.0 would have held the encoder still; the scaling reported stays 1.0 as well.
    encoder->setMasterScalingAndUpdateCycle(CycleTime, 1, 0.0);
    EXPECT_EQ(1u, encoder->getCurrentMovementValues().timeStamp);
    EXPECT_NEAR(100.5, encoder->getCurrentPosition(), Tolerance);
    EXPECT_EQ(1.0, encoder->getMasterScaling());
    EXPECT_EQ(0.0, encoder->getMasterOffset());
}

TEST_F(LogicalEncoderTest, ConnectedToItselfOnlyInTheGeneratorsSense)
{
    encoder->connectToMaster(&master, 0, 1.0, 0.0);
    // The question is answered with the encoder itself as the master: its own address gives true,
    // while the axis it is really connected to gives false.
    EXPECT_TRUE(encoder->isConnectedToSameMaster(encoder.get()));
    EXPECT_FALSE(encoder->isConnectedToSameMaster(&master));
    // A position change of exactly 0 counts as forward.
    EXPECT_TRUE(encoder->isMovingForward());
}

TEST_F(LogicalEncoderTest, MastersThatLeadBackToTheEncoderAreRefused)
{
    LogicalEncoder& first = *encoder;
    // Moved out first, because makeEncoder() would otherwise destroy the encoder that the
    // reference first stands for.
    std::unique_ptr<LogicalEncoder> kept = std::move(encoder);
    LogicalEncoder& second = makeEncoder();
    // Second now follows first. Connecting first to second would close the ring first, second,
    // first, so the check has to walk along the chain of masters and not just compare the direct
    // one.
    second.connectToMaster(&first, 0, 1.0, 0.0);

    struct Case {
        const char* name;
        AxisIf* master;
        int code;
    };
    for (const Case& c : {Case{"null", nullptr, 28}, Case{"itself", &first, 123},
                          Case{"through another logical encoder", &second, 123}}) {
        SCOPED_TRACE(c.name);
        try {
            first.connectToMaster(c.master, 0, 1.0, 0.0);
            ADD_FAILURE() << "no exception";
        } catch (const Util::Exception& e) {
            EXPECT_EQ(c.code, e.getErrorNumber());
        }
        // Each refusal leaves first without a master and at standstill, so the rows do not
        // influence one another.
        EXPECT_EQ(nullptr, first.getMasterAxis());
        EXPECT_EQ(PlcState::Standstill, first.getCurrentStateEnum());
    }
}

TEST_F(LogicalEncoderTest, AbsolutePositionOnAModuloEncoderStaysInsideThePeriod)
{
    encoder->setMovementRangeWithModuloPeriod(360.0);
    encoder->setAbsolutePosition(350.0);
    ASSERT_NEAR(350.0, encoder->getCurrentPosition(), Tolerance);

    // Going from 350.0 to 10.0 has to give exactly the position asked for and not 370.0, the same
    // point one period of 360.0 further on.
    encoder->setAbsolutePosition(10.0);
    EXPECT_NEAR(10.0, encoder->getCurrentPosition(), Tolerance);

    // The period itself is already outside the range, as 360.0 is the same point as 0.0. NaN needs
    // care in such a check: every ordering comparison with it is false, so a test for too small or
    // too large values alone lets it pass.
    for (const double refused : {360.0, std::numeric_limits<double>::quiet_NaN()}) {
        const AxisException e = thrownBy([&] { encoder->setAbsolutePosition(refused); });
        EXPECT_EQ(5, e.getErrorNumber());
        EXPECT_NEAR(10.0, encoder->getCurrentPosition(), Tolerance);
    }
}

TEST_F(LogicalEncoderTest, PositionSettingsMoveTheFollowedEncoder)
{
    encoder->connectToMaster(&master, 0, 1.0, 0.0);
    cycle();
    // The shift lasts because the encoder adds its master's steps and does not copy its position.
    // After cycle 1 it stands at 100.5, the shift makes it 50.5, and cycle 2 makes it 51.0 while
    // the master stands at 101.0.
    encoder->setRelativePosition(-50.0);
    EXPECT_NEAR(50.5, encoder->getCurrentPosition(), Tolerance);
    cycle();
    EXPECT_NEAR(51.0, encoder->getCurrentPosition(), Tolerance);
    // Homing sets the position to 0.0 in the same lasting way, and the next step leads to 0.5.
    encoder->setHomed(0.0);
    cycle();
    EXPECT_NEAR(0.5, encoder->getCurrentPosition(), Tolerance);
}

TEST_F(LogicalEncoderTest, RefusedOperationsChangeNothing)
{
    using Call = std::function<void(LogicalEncoder&)>;
    struct Case {
        const char* message;
        Call call;
    };
    // Null pointers and arbitrary numbers will do as arguments, since each call is expected to
    // throw whatever it is given. The texts are compared character by character, including the two
    // spellings of the encoder's name.
    const Case cases[] = {
        {"Logical encoder has no stop ramp!", [](LogicalEncoder& e) { e.setErrorStopRamp(1.0, 0.0); }},
        {"LogicalEncoder not used to run jobs with", [](LogicalEncoder& e) { e.startJob(nullptr, Axis::BufferMode::Aborting, 0.0); }},
        {"LogicalEncoder has no subsequent job", [](LogicalEncoder& e) { (void)e.getSubsequentJob(); }},
        {"LogicalEncoder does not have power switch", [](LogicalEncoder& e) { e.setPowerState(true); }},
        {"LogicalEncoder cannot be reset!", [](LogicalEncoder& e) { e.startReset(); }},
        {"External error cannot be triggered on logical encoder!",
         [](LogicalEncoder& e) { e.triggerExternalError("x", Result{1}, Cds::MotionInterfaceErrorSource::Type{1}); }},
        {"LogicalEncoder does not use movement locks", [](LogicalEncoder& e) { e.addMovementLock(); }},
        {"LogicalEncoder cannot be homed", [](LogicalEncoder& e) { e.setHomedState(false); }},
        {"Logical encoder does not support linear with limits!",
         [](LogicalEncoder& e) { e.setMovementRangeLinearWithLimits(-1.0, 1.0); }},
        {"LogicalEncoder not connected to device", [](LogicalEncoder& e) { e.connectDevice(nullptr, 1); }},
        {"LogicalEncoder needs no bus", [](LogicalEncoder& e) { e.setBus(nullptr); }},
        {"LogicalEncoder does not have operation mode", [](LogicalEncoder& e) { (void)e.getOperationMode(); }},
        {"No additional action for logical encoder!", [](LogicalEncoder& e) { e.startAdditionalAction(nullptr); }},
        {"without encoder no axis info available!", [](LogicalEncoder& e) { e.showAxisInformation(); }},
    };
    encoder->setIecId(42);
    // All rows run on the same encoder, so the checks after the loop cover the whole table. The
    // homed state, for one, must have survived the attempt to set it to false.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        const AxisException e = thrownBy([&] { c.call(*encoder); });
        EXPECT_STREQ(c.message, e.what());
        EXPECT_EQ(1, e.getErrorNumber());
    }
    EXPECT_EQ(PlcState::Standstill, encoder->getCurrentStateEnum());
    EXPECT_TRUE(encoder->isHomed());
}

TEST_F(LogicalEncoderTest, DeletedMasterIsLetGoAndTheEncoderRests)
{
    encoder->connectToMaster(&master, 0, 1.0, 0.0);
    encoder->registerSynchronousMotion(Axis::FollowType::Incremental);
    cycle();
    const double position = encoder->getCurrentPosition();

    MovingMasterAxis unrelated(0.0, 0.0);
    // The notice names the axis being deleted, and one that is not the encoder's master must not
    // break the connection.
    encoder->reactOnDeletionOfAxis(unrelated);
    EXPECT_EQ(&master, encoder->getMasterAxis());

    // The master is let go even though a follower is registered, where a plain disconnection is
    // refused with 95: a deleted axis cannot be kept. The position stays where the last cycle left
    // it.
    encoder->reactOnDeletionOfAxis(master);
    EXPECT_EQ(nullptr, encoder->getMasterAxis());
    EXPECT_EQ(PlcState::Standstill, encoder->getCurrentStateEnum());
    cycle();
    EXPECT_EQ(position, encoder->getCurrentPosition());
}

// The motion cycle counter wraps on a long run. A record that no cycle of the encoder's own
// stamped (a new encoder's, or one whose master let go of it) says nothing of the cycle it
// carries a number of: an encoder following it takes every cycle, counter 0 included, and
// its phasing moves in each.
TEST_F(LogicalEncoderTest, AFollowerOfAnEncoderWithoutCycleTakesEveryCycleWhereverTheCounterStands)
{
    struct Case {
        const char* name;
        // The followed encoder followed a master of its own up to the cycle after
        // lastCycleBefore, which comes round again as the follower starts.
        bool hadMaster;
        unsigned int lastCycleBefore;
    };
    // The largest 32-bit value; adding 1 wraps to 0, which is well defined for unsigned numbers. A
    // row starting from top - 2 therefore runs the cycles top - 1, top, 0 and 1.
    const unsigned int top = 0xFFFFFFFFu;
    for (const Case c : {Case{"new, away from the wrap", false, 1000}, Case{"new, first cycle 0", false, top},
                         Case{"new, cycle 0 the third", false, top - 2},
                         Case{"let go of its master, its last cycle comes round", true, 4},
                         Case{"let go of its master in the counter's last cycle", true, top - 1}}) {
        SCOPED_TRACE(c.name);
        LogicalEncoder& followed = makeEncoder();
        cycleNumber = c.lastCycleBefore;
        if (c.hadMaster) {
            followed.connectToMaster(&master, 0, 1.0, 0.0);
            cycle();
            // The record keeps the stamp of the last cycle taken with the master. With
            // lastCycleBefore 4 that is 5, and setting the counter back to 4 makes 5 the
            // follower's first cycle as well.
            followed.disconnectLogicalEncoderFromMaster();
            // As after the counter has run once round.
            cycleNumber = c.lastCycleBefore;
        }
        // Read from the encoder and not written as a constant, because the fixture's master is
        // shared by the rows and has moved on by the time the last one connects to it.
        const double start = followed.getCurrentPosition();
        // Made with newEncoder() because makeEncoder() would destroy the followed encoder. Being
        // local to the loop body, the follower is gone before the next row replaces the encoder it
        // follows.
        const std::unique_ptr<LogicalEncoder> follower = newEncoder();
        follower->connectToMaster(&followed, cycleNumber, 1.0, 0.0);
        JobTest::TestJob job(MotionJobType::Phasing);
        JobTest::giveAlgorithm(job).step = 0.25;
        follower->startPhasingJob(&job);
        for (int i = 1; i <= 4; ++i) {
            ++cycleNumber;
            // The followed encoder has no master and stands still, so the follower moves by its
            // phase alone, 0.25 per cycle. Were the first cycle mistaken for one already taken,
            // because its number equals the old stamp, the phase would end at 0.75 and not at 1.0.
            followed.performCyclicCalculation(CycleTime, cycleNumber);
            follower->performCyclicCalculation(CycleTime, cycleNumber);
            EXPECT_NEAR(start + 0.25 * i, follower->getCurrentPosition(), Tolerance) << "cycle " << cycleNumber;
        }
        EXPECT_NEAR(1.0, follower->getPhasingMovementValues().position, Tolerance);
        // The job is declared after the follower and so destroyed before it; the phasing is ended
        // while the job still exists.
        follower->terminatePhasingJobs(false, Result{0});
    }
}

// What the encoder takes over at its connection is the master's record; whether that record
// holds the coming cycle already is the master's own word, not the cycle number stamped in
// the record: a master that never calculated stamps 0, the counter's first value after its
// wrap, and a stamp kept while the master calculated without stamping names a cycle the
// counter comes round to. In every row the encoder moves with its master cycle by cycle,
// each cycle's step taken once.
TEST_F(LogicalEncoderTest, AnEncoderTakesEachOfItsMastersCyclesOnceWhateverTheRecordIsStamped)
{
    struct Row {
        const char* name;
        // The master's calculations before the connection: the cycle stamped into its
        // record, then the last cycle it calculated (none before: the master is new).
        bool calculatedBefore;
        unsigned int stamped;
        unsigned int lastCalculated;
        // The first cycle after the connection.
        unsigned int coming;
    };
    const unsigned int top = 0xFFFFFFFFu;
    for (const Row row : {Row{"a new master, first cycle 0", false, 0, 0, 0},
                          Row{"a new master, away from the wrap", false, 0, 0, 1000},
                          Row{"stamped long ago, calculated since, the counter come round to the stamp", true, 77,
                              76, 77},
                          Row{"stamped in the counter's last cycle, calculated since, the counter come round", true,
                              top, top - 1, top},
                          Row{"the coming cycle calculated already", true, 500, 500, 500},
                          Row{"the cycle before calculated", true, 499, 499, 500},
                          Row{"the coming cycle 0 calculated already", true, 0, 0, 0}}) {
        SCOPED_TRACE(row.name);
        MovingMasterAxis moving{100.0, 500.0};
        if (row.calculatedBefore) {
            // Sets the record and its stamp by one real step; the two assignments below then move
            // the master's own account of its last cycle without touching the record. Stamp and
            // account can differ this way, as with 77 and 76.
            moving.advance(CycleTime, row.stamped);
            // Later cycles that left the record as it was (the bus out of operation).
            moving.lastCycle = row.lastCalculated;
            moving.lastCalculatedCycle = row.lastCalculated;
        }
        LogicalEncoder& follower = makeEncoder();
        // With stamp 77 and last cycle 76, cycle 77 is still to come, and trusting the stamp would
        // leave the encoder 0.5 behind. With 500 for both, the position taken over here already
        // holds the step of cycle 500, which must not be added again.
        follower.connectToMaster(&moving, row.coming, 1.0, 0.0);
        ASSERT_NEAR(moving.movementValues.position, follower.getCurrentPosition(), Tolerance);
        // This variable hides the fixture's cycle() in the loop body. The master and the follower
        // are advanced by hand here, in a fixed order.
        unsigned int cycle = row.coming;
        for (int i = 0; i < 4; ++i, ++cycle) {
            // The kernel calculates the master first, as an axis made before the encoder.
            moving.performCyclicCalculation(CycleTime, cycle);
            follower.performCyclicCalculation(CycleTime, cycle);
            EXPECT_NEAR(moving.movementValues.position, follower.getCurrentPosition(), Tolerance) << "cycle " << cycle;
            EXPECT_NEAR(moving.movementValues.velocity, follower.getCurrentVelocity(), Tolerance) << "cycle " << cycle;
        }
    }
}

TEST_F(LogicalEncoderTest, DeletionEndsThePhasingJobsAndReleasesThem)
{
    encoder->connectToMaster(&master, 0, 1.0, 0.0);
    JobTest::TestJob job(MotionJobType::Phasing);
    startPhasing(job, 0.25);
    cycle();
    // Makes sure the encoder really holds the job at this point; otherwise the release checked
    // after prepareForDeletion() would prove nothing.
    ASSERT_FALSE(job.isNotUsedAndDeletable());
    encoder->prepareForDeletion();
    EXPECT_TRUE(job.isNotUsedAndDeletable());
    EXPECT_FALSE(encoder->isPhasingActive());
}

} // namespace ZV_TEST_FILE_NAMESPACE
