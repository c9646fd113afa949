/*
 * Runs torque homings through the motion kernel against a scripted drive and checks what the job,
 * the axis and the drive show afterwards. A test scripts the drive (block, friction, feedback
 * drift, slow or busy parameter access), starts a job on a powered axis and steps the kernel cycle
 * by cycle until a job or axis state is reached. The drive's script has to be set before the cycle
 * that is to see it, as the kernel steps the drive's plant ahead of the axis calculation. Where
 * the homing has changed the drive's limits, the tests also check that they come back, after
 * success, fault or stop alike.
 */
#include "RefValueChain/Jobs/HomingTorqueJob.hpp"

#include "RefValueChain/Algorithms/ChangeVelocityParameters.hpp"
#include "RefValueChain/Jobs/HomingTestSupport.hpp"
#include "RefValueChain/Jobs/JobState.hpp"
#include "RefValueChain/RefPosGeneratorException.hpp"
#include "common/TestFileScope.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace ZV_TEST_FILE_NAMESPACE {

using namespace RefValueChain;
using HomingTest::HomingKernel;
using HomingTest::PlcState;

// Homing against a block at 5 (1000 increments per unit), from 0, positive, with a
// torque of at most 1 Nm on a drive of 2 Nm stall torque at a stall current of 1000.
class HomingTorqueTest : public ::testing::Test {
protected:
    // The axis is already connected, powered and in Standstill when this body runs, since the
    // members are initialised first. Setting the block only here is early enough because no homing
    // has been started yet.
    explicit HomingTorqueTest(std::uint32_t cycleTimeNs = 1000000) : kernel(cycleTimeNs)
    {
        drive.blockActive = true;
        drive.blockPosition = 5.0;
        drive.blockDirection = 1;
    }

    static HomingTorqueMovementParameters movement() { return HomingTest::torqueMovementTowardsABlock(); }

    // Builds the record in the kernel, which keeps it as long as the job may refer to it, and
    // starts the job at once. The cast to a reference throws if the kernel built another kind of
    // job, so a test cannot go on with a wrong one.
    HomingTorqueJob& start(const HomingTorqueMovementParameters& m, double home = 0.0)
    {
        auto& job = dynamic_cast<HomingTorqueJob&>(
            *kernel.createJob(MotionJobType::TorqueHoming, &kernel.torqueRecord(axis, home, m)));
        axis.startJob(&job, Axis::BufferMode::Aborting, 0.0);
        return job;
    }
    // Gives the number of cycles it took, or -1 when the state did not come, which is why callers
    // assert a result above 0. The state is looked at only after a cycle has run, so one that
    // begins and ends within a single cycle is missed.
    int cycleUntilState(HomingTorqueJob& job, std::uint32_t state, int maxCycles = 3000)
    {
        return kernel.cycleUntil([&] { return job.getHomingTorqueState() == state; }, maxCycles);
    }
    // 1000 is what both parameters hold before a homing that leaves them at the drive's defaults;
    // a test that sets another current limit has to compare for itself.
    bool limitsAsBefore() const { return drive.currentLimit == 1000 && drive.positionDiffLoad == 1000; }

    // The order of these three members matters: the axis is made from the kernel and the drive,
    // and the kernel keeps a pointer to the drive, so the drive has to be built first and
    // destroyed last.
    Fakes::ScriptedBusDrive drive;
    HomingKernel kernel;
    AxisIf& axis = kernel.createAxis(&drive);
};

TEST_F(HomingTorqueTest, TheSuccessSequenceHomesOffTheBlockAndRestoresTheDrive)
{
    HomingTorqueJob& job = start(movement(), 20.0);
    // Parameters first, the drive standing still.
    ASSERT_GT(cycleUntilState(job, HomingTorqueJob::StartMovement, 100), 0);
    EXPECT_EQ(axis.getCurrentStateEnum(), PlcState::Homing);
    EXPECT_FALSE(axis.isHomed());
    // 1 Nm of the drive's 2 Nm stall torque is half, and half of the stall current of 1000 gives
    // 500, which is below the 1000 the drive allowed before.
    EXPECT_EQ(job.getNewCurrentLimit(), 500);
    EXPECT_EQ(drive.currentLimit, 500);
    EXPECT_EQ(drive.positionDiffLoad, HomingTorqueJob::MaxPosDiffLoad);
    EXPECT_EQ(job.getCurrentLimitAsRead(), 1000);
    EXPECT_EQ(job.getPositionDiffLimitAsRead(), 1000U);
    // The limits have to be in force before the first increment, otherwise the axis could meet the
    // block with the drive's full torque.
    EXPECT_EQ(drive.feedbackIncrements(), 0);

    ASSERT_GT(cycleUntilState(job, HomingTorqueJob::BlockFound), 0);
    EXPECT_TRUE(job.isMinTravelDistanceReached());
    EXPECT_NEAR(drive.getScaledPositionFeedback(), 5.0, 1e-9);
    // The block counts as found only once the detection time of 10 has been exceeded, not when the
    // axis first touches it.
    EXPECT_GT(job.getBlockTime(), 10.0);

    ASSERT_GT(kernel.cycleUntil([&] { return axis.getCurrentStateEnum() == PlcState::Standstill; }, 3000), 0);
    EXPECT_EQ(job.getState(), JobState::done);
    EXPECT_EQ(job.getMotionInterfaceErrorId(), 0);
    EXPECT_TRUE(axis.isHomed());
    // The home position belongs to the place where the move off the block ends, not to the block:
    // the axis reads 20 while the drive stands at 5000 - 500 = 4500 increments.
    EXPECT_NEAR(axis.getCurrentPosition(), 20.0, 1e-6);
    // Off the block by the offset distance.
    EXPECT_NEAR(drive.commandIncrements(), 4500.0, 1.0);
    EXPECT_TRUE(limitsAsBefore());
    // One write for the homing's value and one to restore the old one; a higher count would mean a
    // repeated write.
    EXPECT_EQ(drive.currentLimitWrites, 2U);
    EXPECT_EQ(drive.positionDiffLoadWrites, 2U);
    EXPECT_EQ(drive.haltCalls, 0U);
    // The kernel counts allocations only inside its cycles, so building the job and its record
    // does not show here, while the homing's own steps must do without any.
    EXPECT_EQ(kernel.allocations, 0U);
}

// Parameters the drive has in its cyclic data are read and written at once, with no request
// left to ask about: the homing and the restore after it go on as with the service channel.
TEST_F(HomingTorqueTest, WithItsParametersInTheCyclicDataTheSequenceHomesAndRestoresTheDrive)
{
    drive.parametersInCyclicData = true;
    HomingTorqueJob& job = start(movement(), 20.0);
    ASSERT_GT(cycleUntilState(job, HomingTorqueJob::StartMovement, 100), 0);
    EXPECT_EQ(drive.currentLimit, 500);
    EXPECT_EQ(drive.positionDiffLoad, HomingTorqueJob::MaxPosDiffLoad);
    EXPECT_EQ(job.getCurrentLimitAsRead(), 1000);

    ASSERT_GT(kernel.cycleUntil([&] { return axis.getCurrentStateEnum() == PlcState::Standstill; }, 3000), 0);
    EXPECT_EQ(job.getState(), JobState::done);
    EXPECT_EQ(job.getMotionInterfaceErrorId(), 0);
    EXPECT_TRUE(axis.isHomed());
    EXPECT_NEAR(axis.getCurrentPosition(), 20.0, 1e-6);
    EXPECT_TRUE(limitsAsBefore());
    EXPECT_EQ(drive.currentLimitWrites, 2U);
    EXPECT_EQ(drive.positionDiffLoadWrites, 2U);
    // The writes above were counted although no request was placed, so a job that waited for a
    // request to finish would have hung in its parameter steps.
    EXPECT_EQ(drive.placedRequests, 0U);
}

// A drive's 32-bit position counter runs through its wrap on a long run in one direction: a
// homing that meets the wrap, wherever in its run, homes as one away from it. The plant moves
// by the same increments in every row; only the counter the drive reports stands elsewhere.
TEST(HomingTorqueAcrossTheDrivesCounterWrap, HomesOffTheBlockAsAwayFromTheWrap)
{
    struct Place {
        const char* name;
        // The counter's reading where the plant starts.
        std::uint32_t offset;
    };
    // The largest positive 32-bit reading; one increment further the counter reads the most
    // negative value. An offset of highest - n therefore puts the wrap between increments n and n
    // + 1 of the run: with n = 500 it comes before the minimum travel of 1000 increments, with n =
    // 4999 on the step to the block at 5000, and with n = 4700 it is crossed towards the block and
    // again on the way back to 4500. The last row starts at -2001 and reaches 0 after 2001
    // increments.
    const std::uint32_t highest = 0x7FFFFFFFu;
    for (const Place place : {Place{"away from the wrap", 0}, Place{"wrap before the minimum travel", highest - 500},
                              Place{"wrap after the minimum travel", highest - 2000},
                              Place{"wrap between the block's start and the command", highest - 5050},
                              Place{"wrap in the block's last increment", highest - 4999},
                              Place{"wrap on the way back", highest - 4700},
                              Place{"wrap in the first increment", highest},
                              Place{"from -1 to 0 on the way", 0xFFFFFFFFu - 2000}}) {
        SCOPED_TRACE(place.name);
        Fakes::ScriptedBusDrive drive;
        drive.blockActive = true;
        drive.blockPosition = 5.0;
        drive.blockDirection = 1;
        drive.positionCounterOffset = place.offset;
        HomingKernel kernel;
        AxisIf& axis = kernel.createAxis(&drive);
        MotionJobIf* const job = kernel.createJob(
            MotionJobType::TorqueHoming, &kernel.torqueRecord(axis, 20.0, HomingTest::torqueMovementTowardsABlock()));
        axis.startJob(job, Axis::BufferMode::Aborting, 0.0);
        // The axis is in Standstill before the start as well, so this wait relies on the first
        // cycle taking it into homing. A row that does not finish is reported and skipped, and the
        // remaining places still run.
        if (kernel.cycleUntil([&] { return axis.getCurrentStateEnum() == PlcState::Standstill; }, 3000) < 0) {
            ADD_FAILURE() << "no standstill; the job's error " << job->getMotionInterfaceErrorId();
            continue;
        }
        EXPECT_EQ(job->getState(), JobState::done);
        EXPECT_EQ(job->getMotionInterfaceErrorId(), 0);
        EXPECT_TRUE(axis.isHomed());
        EXPECT_NEAR(axis.getCurrentPosition(), 20.0, 1e-6);
        EXPECT_NEAR(drive.commandIncrements(), 4500.0, 1.0) << "off the block by the offset distance";
        EXPECT_EQ(drive.haltCalls, 0U);
    }
}

TEST_F(HomingTorqueTest, AMaximumTorqueBeyondWhatTheDriveAllowsEndsWith174WithoutMoving)
{
    // The homing needs 500 for its 1 Nm, so a drive limited to 400 cannot give the torque asked
    // for. The homing must not raise the drive's own limit to get it.
    drive.currentLimit = 400;
    HomingTorqueJob& job = start(movement());
    ASSERT_GT(kernel.cycleUntil([&] { return job.getState() == JobState::error; }, 200), 0);
    EXPECT_EQ(job.getMotionInterfaceErrorId(), 174);
    EXPECT_EQ(drive.feedbackIncrements(), 0);
    EXPECT_EQ(drive.currentLimit, 400);
    EXPECT_EQ(drive.positionDiffLoad, 1000U);
    EXPECT_FALSE(drive.halted);
    kernel.cycles(3);
    // Refused before any movement, the homing leaves the axis in Standstill and usable, unlike the
    // faults during the move, which end in ErrorStop.
    EXPECT_EQ(axis.getCurrentStateEnum(), PlcState::Standstill);
    EXPECT_EQ(axis.getCurrentPosition(), 0.0);
}

// Stall values of a drive and a wanted torque from which maxTorque / stallTorque * stallCurrent
// gives no usable current limit.
struct UnusableStall {
    const char* name;
    double stallTorque;
    std::uint16_t stallCurrent;
    double maxTorque;
};

TEST_F(HomingTorqueTest, AStallTorqueOrCurrentThatGivesNoLimitEndsWith174BeforeAnyMove)
{
    // The quotient is infinite for stall torque 0 and NaN for NaN, a stall current of 0 gives a
    // limit of 0, and the last case gives 100 / 0.001 * 1000 = 100000000, far above 65535.
    for (const UnusableStall c : {UnusableStall{"stall torque 0", 0.0, 1000, 1.0},
                                  UnusableStall{"stall torque NaN", std::nan(""), 1000, 1.0},
                                  UnusableStall{"stall current 0", 2.0, 0, 1.0},
                                  UnusableStall{"limit beyond 16 bits", 0.001, 1000, 100.0}}) {
        Fakes::ScriptedBusDrive caseDrive;
        caseDrive.stallTorque = c.stallTorque;
        caseDrive.stallCurrent = c.stallCurrent;
        // With the drive's own limit at the 16-bit maximum, a result that fits 16 bits cannot be
        // refused for exceeding it, so the 0 from the stall current case has to be refused for
        // itself.
        caseDrive.currentLimit = 65535;
        HomingKernel caseKernel;
        AxisIf& caseAxis = caseKernel.createAxis(&caseDrive);
        HomingTorqueMovementParameters m = movement();
        m.maxTorque = c.maxTorque;
        MotionJobIf* const job = caseKernel.createJob(MotionJobType::TorqueHoming, &caseKernel.torqueRecord(caseAxis, 0.0, m));
        caseAxis.startJob(job, Axis::BufferMode::Aborting, 0.0);
        ASSERT_GT(caseKernel.cycleUntil([&] { return job->getState() == JobState::error; }, 200), 0) << c.name;
        EXPECT_EQ(job->getMotionInterfaceErrorId(), 174) << c.name;
        EXPECT_EQ(caseDrive.feedbackIncrements(), 0) << c.name;
        EXPECT_EQ(caseDrive.currentLimit, 65535) << c.name;
        EXPECT_EQ(caseDrive.positionDiffLoad, 1000U) << c.name;
    }
}

TEST_F(HomingTorqueTest, ThreeCyclesOfOverspeedEndWith181AndTwoAreTolerated)
{
    drive.blockActive = false;
    HomingTorqueJob& job = start(movement());
    ASSERT_GT(cycleUntilState(job, HomingTorqueJob::Moving, 100), 0);
    // At 1000 units/s² the set velocity of 10 units/s is reached after 10 cycles, so the drift
    // below meets a steady cruise of 10 * 1000 * 0.001 = 10 increments per cycle.
    kernel.cycles(100);
    // Two cycles far above the set velocity (10 increments per cycle): tolerated.
    drive.feedbackDrift = 20;
    kernel.cycles(2);
    drive.feedbackDrift = 0;
    kernel.cycles(5);
    EXPECT_EQ(job.getHomingTorqueState(), HomingTorqueJob::Moving);
    // Three: the drive is halted, its limits restored, the job and the axis end in error.
    drive.feedbackDrift = 20;
    kernel.cycles(3);
    drive.feedbackDrift = 0;
    // The error number stands as soon as the third cycle has run, while the halt is looked for one
    // cycle later and the axis's ErrorStop only after the restore.
    EXPECT_EQ(job.getMotionInterfaceErrorId(), 181);
    kernel.cycle();
    EXPECT_TRUE(drive.halted);
    ASSERT_GT(kernel.cycleUntil([&] { return axis.getCurrentStateEnum() == PlcState::ErrorStop; }, 200), 0);
    EXPECT_EQ(axis.getAxisErrorID(), 181);
    EXPECT_EQ(axis.getAxisErrorSource(), Cds::MotionInterfaceErrorSource::FbHomingTorque);
    EXPECT_EQ(job.getState(), JobState::error);
    EXPECT_TRUE(limitsAsBefore());
    // The halt is lifted again by a single restart, so the drive is not left halted once the axis
    // is in ErrorStop.
    EXPECT_FALSE(drive.halted);
    EXPECT_EQ(drive.restartCalls, 1U);
}

TEST_F(HomingTorqueTest, AReversalEndsWith182)
{
    drive.blockActive = false;
    HomingTorqueJob& job = start(movement());
    ASSERT_GT(cycleUntilState(job, HomingTorqueJob::Moving, 100), 0);
    kernel.cycles(50);
    // Larger than the 10 increments per cycle of the set velocity and against it, so the feedback
    // runs backwards while the command goes on forwards.
    drive.feedbackDrift = -30;
    kernel.cycles(3);
    drive.feedbackDrift = 0;
    EXPECT_EQ(job.getMotionInterfaceErrorId(), 182);
    ASSERT_GT(kernel.cycleUntil([&] { return axis.getCurrentStateEnum() == PlcState::ErrorStop; }, 200), 0);
    EXPECT_EQ(axis.getAxisErrorID(), 182);
    EXPECT_TRUE(limitsAsBefore());
}

TEST_F(HomingTorqueTest, AMissedMinimumTravelReturnsToTheStartAndEndsWith178)
{
    // The block at 0.5 stops the axis well short of the minimum travel of 2.0, so finding it must
    // not count as a homing.
    drive.blockPosition = 0.5;
    HomingTorqueMovementParameters m = movement();
    m.minTravelDistance = 2.0;
    HomingTorqueJob& job = start(m);
    ASSERT_GT(kernel.cycleUntil([&] { return job.getMotionInterfaceErrorId() == 178; }, 2000), 0);
    EXPECT_FALSE(job.isMinTravelDistanceReached());
    // The number 178 is set while the axis still has to travel back; ErrorStop follows only after
    // the return, hence the second wait before the position is checked.
    ASSERT_GT(kernel.cycleUntil([&] { return axis.getCurrentStateEnum() == PlcState::ErrorStop; }, 2000), 0);
    EXPECT_EQ(job.getState(), JobState::error);
    EXPECT_EQ(axis.getAxisErrorID(), 178);
    EXPECT_NEAR(drive.getScaledPositionFeedback(), 0.0, 0.002);
    EXPECT_TRUE(limitsAsBefore());
    EXPECT_FALSE(axis.isHomed());
}

TEST_F(HomingTorqueTest, HighTorqueWhileStillMovingFastNeverStartsTheBlockTimer)
{
    drive.blockActive = false;
    // Above the 1 Nm maximum, so the torque alone would look like a block; the cruise at 10
    // units/s lies far above the detection threshold of 1 and has to keep the timer at 0.
    drive.frictionTorque = 1.5;
    HomingTorqueMovementParameters m = movement();
    m.maxTravelDistance = 8.0;
    HomingTorqueJob& job = start(m);
    ASSERT_GT(cycleUntilState(job, HomingTorqueJob::Moving, 100), 0);
    // 500 cycles at 10 units/s cover about 5 of the 8 units of maximum travel, so the timer is
    // watched during the cruise, before the travel ends the move.
    for (int i = 0; i < 500 && job.getHomingTorqueState() == HomingTorqueJob::Moving; ++i) {
        kernel.cycle();
        EXPECT_EQ(job.getBlockTime(), 0.0);
    }
    // It went on until its maximum travel.
    ASSERT_GT(kernel.cycleUntil([&] { return job.getState() == JobState::error; }, 2000), 0);
    EXPECT_EQ(job.getMotionInterfaceErrorId(), 166);
    EXPECT_TRUE(limitsAsBefore());
}

// The cycle that finds the maximum travel exceeded hands out the first step of the stop, from
// where the axis was: no set-point handed out twice, the velocity down by no more than the
// deceleration allows, the positions moving as the velocities say.
TEST_F(HomingTorqueTest, TheCycleThatFindsTheMaximumTravelExceededHandsOutTheFirstStepOfTheStop)
{
    constexpr double Cycle = 0.001;
    drive.blockActive = false;
    HomingTorqueMovementParameters m = movement();
    // Accelerating to 10 units/s takes 10² / (2 * 1000) = 0.05 units, so the axis cruises over the
    // second half of the 0.1 before the limit is exceeded.
    m.maxTravelDistance = 0.1;
    m.minTravelDistance = 0.05;
    HomingTorqueJob& job = start(m);
    ASSERT_GT(cycleUntilState(job, HomingTorqueJob::Moving, 100), 0);
    double position = 0.0;
    double velocity = 0.0;
    // The set values are kept before each cycle, so after the loop they are those of the last
    // cycle in Moving, the ones the stop has to continue from.
    for (int i = 0; i < 200 && job.getHomingTorqueState() == HomingTorqueJob::Moving; ++i) {
        position = axis.getCurrentPosition();
        velocity = axis.getCurrentVelocity();
        kernel.cycle();
    }
    ASSERT_EQ(job.getHomingTorqueState(), HomingTorqueJob::HaltAfterError);
    EXPECT_EQ(job.getMotionInterfaceErrorId(), 166);
    ASSERT_EQ(velocity, m.velocity) << "the axis cruised";
    const double braked = axis.getCurrentVelocity();
    const double step = axis.getCurrentPosition() - position;
    EXPECT_LT(braked, velocity);
    // The deceleration allows 1000 * 0.001 = 1 unit/s per cycle: from 10 the velocity may fall to
    // 9 at the lowest, and the step then has to lie between 0.009 and 0.010 units.
    EXPECT_LE(velocity - braked, m.deceleration * Cycle * (1.0 + 1e-9));
    EXPECT_GE(step, braked * Cycle - 1e-12);
    EXPECT_LE(step, velocity * Cycle + 1e-12);
    ASSERT_GT(kernel.cycleUntil([&] { return job.getState() == JobState::error; }, 2000), 0);
    EXPECT_EQ(job.getMotionInterfaceErrorId(), 166);
}

TEST_F(HomingTorqueTest, ABusyChannelOnlyDelaysTheParameterSteps)
{
    HomingTorqueJob& job = start(movement());
    // The count is set anew in each round, not added to, so refusals a round had no request for do
    // not pile up. That is why the check below asks for 6 refusals and not for 12.
    for (int i = 0; i < 6; ++i) {
        drive.busyPlacements = 2;
        kernel.cycles(4);
    }
    EXPECT_GE(drive.refusedPlacements, 6U);
    ASSERT_GT(kernel.cycleUntil([&] { return job.getState() == JobState::done; }, 3000), 0);
    EXPECT_TRUE(limitsAsBefore());
}

// The move off the block starts at rest and is stretched to whole cycles, so its positions
// move a little slower than the profile it hands out: a stop in the middle of it goes on
// from the positions, their third differences across the seam within the jerk.
TEST_F(HomingTorqueTest, AStopDuringTheMoveOffTheBlockGoesOnFromThePositionsWithinTheJerk)
{
    constexpr double Jerk = 5000.0;
    constexpr double Cycle = 0.001;
    HomingTorqueMovementParameters m = movement();
    m.jerk = Jerk;
    m.offsetDistance = 2.0;
    HomingTorqueJob& job = start(m);
    ASSERT_GT(cycleUntilState(job, HomingTorqueJob::OffsetMovement), 0);
    std::vector<double> positions;
    // With a jerk of 5000 a ramp to 10 units/s takes 2 * sqrt(10 / 5000) s, about 90 cycles, and
    // covers about 0.45 units. Two ramps leave about 1.1 of the 2 units for the cruise, so cycle
    // 150 falls inside it.
    for (int i = 0; i < 150; ++i) {
        kernel.cycle();
        positions.push_back(axis.getCurrentPosition());
    }
    ASSERT_EQ(job.getHomingTorqueState(), HomingTorqueJob::OffsetMovement);
    // With a time scale of 1 the positions and the profile would agree, and the seam would show
    // nothing about which of them the stop continues from.
    ASSERT_NE(job.getPositioningAlgorithm()->getTimeScale(), 1.0) << "the move is stretched";
    ASSERT_GT(std::fabs(axis.getCurrentVelocity()), 0.5 * m.velocity) << "the move cruises";

    // The kernel's own stop record has a jerk of 0, so this stop needs a record with the homing's
    // jerk to be held to the same bound.
    const ChangeVelocityParameters stopRecord(0.0, 1000.0, 1000.0, Jerk, OperationMode::Position);
    axis.startJob(kernel.createJob(MotionJobType::Stop, &stopRecord), Axis::BufferMode::Aborting, 0.0);
    for (int i = 0; i < 3; ++i) {
        kernel.cycle();
        positions.push_back(axis.getCurrentPosition());
    }
    ASSERT_EQ(axis.getCurrentStateEnum(), PlcState::Stopping);
    // Allowance: 1e-9 of the jerk plus the rounding of the positions (32 ulp over three cycles).
    const double rounding = 32.0 * 8.0 * std::numeric_limits<double>::epsilon();
    // Of the 153 positions the last three belong to the stop. The first difference checked lies
    // wholly in the homing, the other three reach across the seam.
    for (std::size_t i = positions.size() - 4; i < positions.size(); ++i) {
        const double d3 = (positions[i] - 3.0 * positions[i - 1] + 3.0 * positions[i - 2] - positions[i - 3]) /
                          (Cycle * Cycle * Cycle);
        EXPECT_LE(std::fabs(d3), Jerk * (1.0 + 1e-9) + rounding / (Cycle * Cycle * Cycle)) << "cycle " << i;
    }
}

TEST_F(HomingTorqueTest, AStopHandsTheRestoreToTheAxisAndAbortsAndLetsGoAPendingRequest)
{
    HomingTorqueJob& job = start(movement());
    ASSERT_GT(cycleUntilState(job, HomingTorqueJob::Moving, 100), 0);
    kernel.cycles(20);
    EXPECT_TRUE(job.isCurrentLimitChanged());
    axis.startJob(kernel.createStopJob(MotionJobType::Stop), Axis::BufferMode::Aborting, 0.0);
    kernel.cycle();
    EXPECT_EQ(job.getState(), JobState::aborted);
    // The job is over but its limits are still in the drive; this tells the axis that it has to
    // restore them, which the wait below sees happen.
    EXPECT_TRUE(job.isJobRequiringAdditionalAction());
    ASSERT_GT(kernel.cycleUntil([&] { return limitsAsBefore(); }, 20), 0);

    // A read still on its way when the job ends is aborted: it can never land in the job.
    Fakes::ScriptedBusDrive slow;
    // The answer takes far longer than the five cycles run below, so the first read is certain to
    // be open when the stop comes.
    slow.requestCycles = 100;
    HomingKernel slowKernel;
    AxisIf& slowAxis = slowKernel.createAxis(&slow);
    MotionJobIf* const pending =
        slowKernel.createJob(MotionJobType::TorqueHoming, &slowKernel.torqueRecord(slowAxis, 0.0, movement()));
    slowAxis.startJob(pending, Axis::BufferMode::Aborting, 0.0);
    slowKernel.cycles(5);
    ASSERT_EQ(slow.openRequests(), 1U);
    slowAxis.startJob(slowKernel.createStopJob(MotionJobType::Stop), Axis::BufferMode::Aborting, 0.0);
    slowKernel.cycle();
    EXPECT_EQ(pending->getState(), JobState::aborted);
    EXPECT_EQ(slow.abortedRequests, 1U);
    EXPECT_EQ(slow.abandonedRequests, 1U) << "the job never fetches it, so it is let go as well";
    EXPECT_EQ(slow.openRequests(), 0U);
    // Marking only notes the job; the kernel deletes it within a following cycle. The one job left
    // is then the stop.
    slowKernel.facade.markJobForDeletion(pending);
    slowKernel.cycles(3);
    EXPECT_EQ(slowKernel.facade.getNumberOfMotionJobs(), 1);
}

TEST_F(HomingTorqueTest, WithoutTheActualTorqueInTheCyclicDataTheJobCannotStart)
{
    // Without the actual torque there is nothing to detect the block by, so the start is refused
    // before a parameter request is placed and the axis stays in Standstill.
    drive.actualTorqueMapped = false;
    HomingTorqueJob& job = start(movement());
    kernel.cycles(2);
    EXPECT_EQ(job.getState(), JobState::error);
    EXPECT_EQ(job.getMotionInterfaceErrorId(), 141);
    EXPECT_EQ(axis.getCurrentStateEnum(), PlcState::Standstill);
    EXPECT_EQ(drive.placedRequests, 0U);
}

// The same fixture with the kernel running at 250000 ns, a quarter of the usual cycle.
class HomingTorqueQuarterMillisecondTest : public HomingTorqueTest {
protected:
    HomingTorqueQuarterMillisecondTest() : HomingTorqueTest(250000) {}
};

TEST_F(HomingTorqueQuarterMillisecondTest, TheBlockIsFoundWithCyclesShorterThanAMillisecond)
{
    HomingTorqueJob& job = start(movement());
    // Four times the default number of cycles, for the same 3 s of motion at a quarter of the
    // cycle time.
    ASSERT_GT(cycleUntilState(job, HomingTorqueJob::BlockFound, 12000), 0);
    EXPECT_GT(job.getBlockTime(), 10.0);
    // Counted in steps of 0.25, the time first exceeds 10 at 10.25; the bound leaves room for one
    // more step to 10.5. A cycle time rounded to whole milliseconds would add 0 and never find the
    // block, or add 1 and end at 11.
    EXPECT_LT(job.getBlockTime(), 10.6);
    ASSERT_GT(kernel.cycleUntil([&] { return job.getState() == JobState::done; }, 12000), 0);
    EXPECT_TRUE(axis.isHomed());
    EXPECT_TRUE(limitsAsBefore());
}

} // namespace ZV_TEST_FILE_NAMESPACE
