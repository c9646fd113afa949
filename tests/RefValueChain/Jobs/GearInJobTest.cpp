/*
 * Exercises the gear-in job on three levels, each with its own fixture. The factory level builds
 * the job from a parameter record and checks what ended up in the slot. The middle level wires a
 * job and its algorithm by hand over a mocked master and steps it cycle by cycle. The top level
 * runs two coordinate axes through the facade, so that starting, catching up, coupled motion and
 * release go through the regular calculation cycle. Throughout, the job has to be prepared before
 * it is stepped, and the parameter record has to hold a pointer to a living master.
 */
#include "RefValueChain/Jobs/GearInJob.hpp"

#include "../Algorithms/AlgorithmTestSupport.hpp"
#include "../MasterAsSeenBySlave/MovingMasterAxis.hpp"
#include "../RefValueChainFacadeTestSupport.hpp"
#include "Cds/MotionInterfaceErrorSource.hpp"
#include "JobTestSupport.hpp"
#include "RefValueChain/Algorithms/ChangeVelocityParameters.hpp"
#include "RefValueChain/Algorithms/LinearFollowingMotionAlgorithm.hpp"
#include "RefValueChain/Algorithms/LinearFollowingMotionParameters.hpp"
#include "RefValueChain/Axis/AxisIf.hpp"
#include "RefValueChain/Axis/PositionInMovementRangeVerifierAdapter.hpp"
#include "RefValueChain/Jobs/MotionJobManagerIf.hpp"
#include "RefValueChain/Jobs/MotionJobParameter.hpp"
#include "RefValueChain/Jobs/RefPosGeneratorFactory.hpp"
#include "RefValueChain/Jobs/RefPosGeneratorFactoryTestSupport.hpp"
#include "RefValueChain/RefPosGeneratorException.hpp"
#include "RefValueChain/RefValueChainFacade.hpp"
#include "common/AllocationCounter.hpp"
#include "common/TestFileScope.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>

namespace ZV_TEST_FILE_NAMESPACE {

using FollowingTest::MovingMasterAxis;
using RefValueChain::BasicGearRatioParameters;
using RefValueChain::GearInJob;
using RefValueChain::JobState;
using RefValueChain::LinearFollowingMotionAlgorithm;
using RefValueChain::LinearFollowingMotionParameters;
using RefValueChain::MotionJobIf;
using RefValueChain::MotionJobParameter;
using RefValueChain::MotionJobType;
using RefValueChain::OperationMode;
using RefValueChain::Physics::MovementValues;
using JobSlot = RefValueChain::MotionJobManagerIf::JobSlot;
using PlcState = RefValueChain::Axis::PlcOpen::State;
using BufferMode = RefValueChain::Axis::BufferMode;
using Result = Cds::MotionInterfaceResults::Type;
using ::testing::_;
using ::testing::Return;
using AlgorithmTest::thrownBy;

// Checked at compile time, so a GearInJob that no longer fits the slot stops the build instead of
// failing in a test run.
static_assert(JobSlot::fits<GearInJob>);

// The one acceleration value is passed for both ramp arguments. The denominator is unsigned, so
// only the numerator can carry a sign, and a zero denominator passes through here unchecked; one
// of the tests relies on that.
LinearFollowingMotionParameters gear(RefValueChain::AxisIf* master, std::int32_t numerator, std::uint32_t denominator,
                                     double acceleration = 100.0)
{
    return LinearFollowingMotionParameters(master, BasicGearRatioParameters(numerator, denominator), acceleration,
                                           acceleration, 0.0);
}

// ---------------------------------------------------------------------------------------
// Built by the factory

class GearInJobFactoryTest : public ::testing::Test, protected FactoryTest::FactoryWithCollaborators {
protected:
    // Runs before the members are torn down, so the job goes away while the slot, its bytes and
    // the master are still alive. It is also reached with an empty slot, after the test in which
    // nothing gets built.
    ~GearInJobFactoryTest() override { slot.destroy(); }

    // Has to stay declared ahead of the slot, which is initialised with these bytes.
    FactoryTest::SlotMemory memory;
    JobSlot slot{memory.bytes};
    MovingMasterAxis master{0.0, 0.0};
};

TEST_F(GearInJobFactoryTest, GearBuildsAGearInJobWithALinearFollowingAlgorithmInItsOwnArea)
{
    LinearFollowingMotionParameters record = gear(&master, 3, 2);
    // Set on the record only; the job must report the same mode further down, which shows that the
    // factory carries it over.
    record.setOperationMode(OperationMode::Velocity);
    MotionJobParameter parameter(MotionJobType::Gear, &record);
    MotionJobIf* job = factory.createMotionJob(slot, parameter);

    ASSERT_NE(dynamic_cast<GearInJob*>(job), nullptr);
    EXPECT_EQ(job->getMotionJobType(), MotionJobType::Gear);
    EXPECT_EQ(job->getTargetPlcState(), PlcState::SynchronizedMotion);
    EXPECT_EQ(job->getCsxOperationMode(), OperationMode::Velocity);
    EXPECT_EQ(job->getState(), JobState::idle);
    EXPECT_EQ(Cds::MotionInterfaceErrorSource::convertMotionJobToErrorSourceEnum(job->getMotionJobType()),
              Cds::MotionInterfaceErrorSource::McGearIn);
    auto* algorithm = dynamic_cast<LinearFollowingMotionAlgorithm*>(job->getMotionAlgorithm());
    ASSERT_NE(algorithm, nullptr);
    EXPECT_EQ(static_cast<GearInJob*>(job)->getLinearFollowingMotionAlgorithm(), algorithm);
    // Compares addresses to show that the algorithm was placed inside the slot's own bytes and not
    // on the heap. The end of the range is exclusive.
    const auto* byte = reinterpret_cast<const unsigned char*>(algorithm);
    EXPECT_TRUE(byte >= memory.bytes && byte < memory.bytes + sizeof(memory.bytes));
    EXPECT_DOUBLE_EQ(algorithm->getGearRatio(), 1.5);
    EXPECT_EQ(algorithm->getMasterAxis(), &master);
}

// Each refusal must leave the slot empty: a record of the wrong type gives code 1, a zero
// denominator code 27. The second attempt reuses the slot of the first.
TEST_F(GearInJobFactoryTest, GearWithAnotherRecordOrAZeroDenominatorBuildsNothing)
{
    const RefValueChain::ChangeVelocityParameters other;
    MotionJobParameter wrong(MotionJobType::Gear, &other);
    EXPECT_EQ(thrownBy([&] { factory.createMotionJob(slot, wrong); }).getResultCode(), Result{1});
    EXPECT_EQ(slot.getJob(), nullptr);

    const LinearFollowingMotionParameters noDenominator = gear(&master, 3, 0);
    MotionJobParameter zero(MotionJobType::Gear, &noDenominator);
    EXPECT_EQ(thrownBy([&] { factory.createMotionJob(slot, zero); }).getResultCode(), Result{27});
    EXPECT_EQ(slot.getJob(), nullptr);
}

// ---------------------------------------------------------------------------------------
// The job over a master stand-in

class GearInJobTest : public ::testing::Test {
protected:
    // The algorithm is constructed in place in memory reserved by the job, so it must never be
    // deleted through the fixture's pointer. It gets its parameters before it is handed to the
    // job. The cycle time of 0.001 is what turns seconds into the cycle counts expected below.
    GearInJobTest()
    {
        algorithm = ::new (job.reserveAndGetMemoryForAlgorithm()) LinearFollowingMotionAlgorithm();
        algorithm->setParameters(&record);
        job.setMotionAlgorithm(algorithm);
        job.setCycleTime(0.001);
    }

    // Prepares in cycle 0, from default movement values and with no previous job.
    void prepare() { job.prepare(MovementValues(), verifier, cycle, nullptr); }
    // Increments before the call, so the first calculation runs in cycle 1, after the cycle used
    // by prepare. The active pointer starts as null, which means the check passes only if the job
    // has entered itself.
    void step()
    {
        MotionJobIf* active = nullptr;
        job.performCyclicCalculationAndTraceActiveJob(++cycle, &active);
        EXPECT_EQ(active, &job);
    }

    // The second value is the speed the job must reach at a ratio of 1:1. Master, record and
    // verifier are declared before the job and therefore outlive it on teardown.
    MovingMasterAxis master{0.0, 10.0};
    LinearFollowingMotionParameters record = gear(&master, 1, 1);
    RefValueChain::PositionInMovementRangeVerifierAdapter verifier;
    GearInJob job{OperationMode::Position};
    LinearFollowingMotionAlgorithm* algorithm = nullptr;
    unsigned int cycle = 0;
};

TEST_F(GearInJobTest, ExecutesWhileCatchingUpAndIsSteadyAndSynchronousOnceCoupled)
{
    // Set before prepare, because gMock needs an expectation in place before the call it covers.
    EXPECT_CALL(master, registerSynchronousMotion(RefValueChain::Axis::FollowType::Incremental)).Times(1);
    prepare();
    EXPECT_TRUE(job.isPrepared());
    EXPECT_FALSE(job.isSynchronousMovement());

    // 10 per second at 100 per second squared: coupled after about 100 cycles.
    int cycles = 0;
    // The bound makes a job that never couples fail the count below instead of hanging the test.
    // The condition is asked again after the step because the cycle that couples already leaves
    // the executing state.
    while (!job.isSynchronousMovement() && cycles < 1000) {
        step();
        ++cycles;
        if (!job.isSynchronousMovement()) {
            EXPECT_EQ(job.getState(), JobState::executing);
        }
    }
    EXPECT_NEAR(cycles, 100, 1);
    EXPECT_EQ(job.getState(), JobState::steady);
    EXPECT_DOUBLE_EQ(job.getMovementValues().velocity, 10.0);

    // Only an abort (or stop, or error) ends it; the master is released once.
    EXPECT_CALL(master, deregisterSynchronousMotion(RefValueChain::Axis::FollowType::Incremental)).Times(1);
    // The second abort must have no further effect: another deregistration would break the
    // expected single call.
    job.abortJob();
    job.abortJob();
    EXPECT_EQ(job.getState(), JobState::aborted);
}

// The refusal has to come before the master is touched, hence no registration at all. The
// exception leaves prepare, and the job stays behind in the error state, unprepared.
TEST_F(GearInJobTest, MasterThatIsHomingIsRefusedWith96AndLeavesTheJobInError)
{
    ON_CALL(master, getCurrentStateEnum()).WillByDefault(Return(PlcState::Homing));
    EXPECT_CALL(master, registerSynchronousMotion(_)).Times(0);
    const auto e = thrownBy([&] { prepare(); });
    EXPECT_EQ(e.getResultCode(), Result{96});
    EXPECT_STREQ(e.what(), "Cannot start GearIn when master axis is currently homing");
    EXPECT_EQ(job.getState(), JobState::error);
    EXPECT_FALSE(job.isPrepared());
}

// The job does own an algorithm here, just not a linear following one. The typed getter then
// returns null, and prepare reports that null pointer with code 10.
TEST(GearInJob, WithAnotherAlgorithmReports10WhenPrepared)
{
    GearInJob job(OperationMode::Position);
    JobTest::giveAlgorithm(job);
    EXPECT_EQ(job.getLinearFollowingMotionAlgorithm(), nullptr);
    RefValueChain::PositionInMovementRangeVerifierAdapter verifier;
    const auto e = thrownBy([&] { job.prepare(MovementValues(), verifier, 1, nullptr); });
    EXPECT_EQ(e.getResultCode(), Result{10});
    EXPECT_STREQ(e.what(), "linearFollowingMotionAlgorithm NULL");
}

// ---------------------------------------------------------------------------------------
// Two coordinate axes of the motion kernel

class GearInOnCoordinateAxesTest : public ::testing::Test, protected KernelTest::Kernel {
protected:
    MotionJobIf* createJob(MotionJobType::Type type, const RefValueChain::MotionAlgorithmParameters& record)
    {
        // This wrapper ends with the function, while the records passed in are locals of the test
        // and live until its end.
        MotionJobParameter parameter(type, &record);
        return facade.createMotionJob(parameter);
    }
};

TEST_F(GearInOnCoordinateAxesTest, SlaveSynchronizesAndThenFollowsTheMasterTimesTheRatioEveryCycle)
{
    // The slave is calculated first: its gear makes the master calculate its cycle before
    // reading it.
    RefValueChain::AxisIf* const slave = facade.createAxis(RefValueChain::Axes::CoordinateAxis);
    RefValueChain::AxisIf* const master = facade.createAxis(RefValueChain::Axes::CoordinateAxis);
    slave->setPowerState(true);
    master->setPowerState(true);
    // A few cycles for the power-on to take effect before standstill is asserted.
    for (int i = 0; i < 3; ++i) {
        cycle();
    }
    ASSERT_EQ(slave->getCurrentStateEnum(), PlcState::Standstill);
    ASSERT_EQ(master->getCurrentStateEnum(), PlcState::Standstill);

    // The master is already running at 50 when the slave gears in.
    const RefValueChain::ChangeVelocityParameters toFifty(50.0, 1000.0, 1000.0, 0.0, OperationMode::Position);
    master->startJob(createJob(MotionJobType::MoveVel, toFifty), BufferMode::Aborting, 0.0);
    // From 0 to 50 at 1000 per second squared takes 0.05 s, or 50 cycles of 1 ms, so the master
    // has been at constant speed for a while when the gear starts.
    for (int i = 0; i < 100; ++i) {
        cycle();
    }
    ASSERT_EQ(master->getCurrentVelocity(), 50.0);
    const LinearFollowingMotionParameters gearRecord = gear(master, 3, 2, 500.0);
    MotionJobIf* const gearIn = createJob(MotionJobType::Gear, gearRecord);
    slave->startJob(gearIn, BufferMode::Aborting, 0.0);
    // One cycle is enough to register with the master and change the axis state, but not to reach
    // its speed, so the job is still executing.
    cycle();
    EXPECT_EQ(slave->getCurrentStateEnum(), PlcState::SynchronizedMotion);
    EXPECT_EQ(gearIn->getState(), JobState::executing);
    EXPECT_FALSE(gearIn->isSynchronousMovement());
    EXPECT_EQ(master->getNumberOfRegisteredSynchronousMotion(), 1u);

    int cycles = 0;
    while (!gearIn->isSynchronousMovement() && cycles < 5000) {
        cycle();
        ++cycles;
    }
    ASSERT_TRUE(gearIn->isSynchronousMovement()) << "the slave never caught up";
    // 75 per second at 500 per second squared: 0.15 s.
    EXPECT_NEAR(cycles, 150, 2);
    EXPECT_EQ(gearIn->getState(), JobState::steady);

    // Coupled: cycle by cycle the slave moves by 3/2 of what the master moved, also while
    // the master changes its velocity.
    auto followCycles = [&](int count) {
        // The assertions leave only this lambda when they fail; the test body carries on after the
        // call.
        for (int i = 0; i < count; ++i) {
            const double slaveBefore = slave->getCurrentPosition();
            const double masterBefore = master->getCurrentPosition();
            cycle();
            const double masterMoved = master->getPositionChangeSeenByAxis();
            // Exact equality is possible because the expected value is formed from the master's
            // reported position change. The next check subtracts absolute positions, which brings
            // in rounding, and so needs a tolerance.
            ASSERT_EQ(slave->getCurrentPosition(), slaveBefore + 1.5 * masterMoved) << "cycle " << cycleNumber;
            ASSERT_NEAR(slave->getCurrentPosition() - slaveBefore, 1.5 * (master->getCurrentPosition() - masterBefore),
                        1e-9);
            ASSERT_EQ(slave->getCurrentVelocity(), 1.5 * master->getCurrentVelocity());
            ASSERT_EQ(slave->getCurrentAcceleration(), 1.5 * master->getCurrentAcceleration());
            ASSERT_EQ(slave->getCurrentStateEnum(), PlcState::SynchronizedMotion);
            ASSERT_EQ(gearIn->getState(), JobState::steady);
        }
    };
    {
        // The braces limit the counting to the coupled cycles; creating the next job lies outside
        // them.
        TestSupport::AllocationCounter allocations;
        followCycles(200);
        EXPECT_EQ(allocations.count(), 0u);
    }
    const RefValueChain::ChangeVelocityParameters toEighty(80.0, 1000.0, 1000.0, 0.0, OperationMode::Position);
    master->startJob(createJob(MotionJobType::MoveVel, toEighty), BufferMode::Aborting, 0.0);
    // The master ramps from 50 to 80 in 30 cycles and then runs steadily for 70. During the ramp
    // the slave must accelerate at 1.5 * 1000 = 1500, although the gear record says 500: that
    // value shapes the catching up, not the coupled motion.
    followCycles(100);
    EXPECT_DOUBLE_EQ(master->getCurrentVelocity(), 80.0);
    EXPECT_DOUBLE_EQ(slave->getCurrentVelocity(), 120.0);

    // A halt on the slave ends the gear and releases the master.
    const RefValueChain::ChangeVelocityParameters halt(0.0, 5000.0, 5000.0, 0.0, OperationMode::Position);
    slave->startJob(createJob(MotionJobType::Halt, halt), BufferMode::Aborting, 0.0);
    // Stopping from 120 at 5000 per second squared would take 24 cycles, yet the gear must be
    // aborted and the master released in the very first one.
    cycle();
    EXPECT_EQ(gearIn->getState(), JobState::aborted);
    EXPECT_EQ(master->getNumberOfRegisteredSynchronousMotion(), 0u);
}

} // namespace
