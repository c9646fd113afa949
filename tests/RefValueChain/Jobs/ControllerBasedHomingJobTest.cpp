/*
 * Runs homing jobs on a simulated axis and plays the part of the PLC, which reports a reference
 * switch or a captured probe position to the job from cycle to cycle. In the switch tests the
 * position is read first, the switch is worked out from it and reported, and then the kernel
 * calculates a cycle in which the job can react. Homing gives the axis new coordinates, so the
 * switch is placed in the old ones and the shift is taken out again before it is asked. The other
 * tests check the ends in error, which jobs may follow a homing, and when one may start or be
 * created.
 */
#include "RefValueChain/Jobs/ControllerBasedHomingJob.hpp"

#include "RefValueChain/AxisException.hpp"
#include "RefValueChain/Jobs/HomingTestSupport.hpp"
#include "RefValueChain/Jobs/JobState.hpp"
#include "RefValueChain/RefPosGeneratorException.hpp"
#include "Util/Exceptions.hpp"
#include "common/ErrorNumberOf.hpp"
#include "common/TestFileScope.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace ZV_TEST_FILE_NAMESPACE {

using namespace RefValueChain;
using HomingTest::HomingKernel;
using HomingTest::PlcState;

// A reference switch that is on between two positions of the axis, as the axis stood
// before the homing: the PLC reads it each cycle and reports it to the job.
struct Switch {
    double low;
    double high;
    // Both bounds belong to the switch: with {5.0, 6.0} it is on at 5.0 and at 6.0. The falling
    // edge is therefore seen in the first cycle in which the axis stands outside them.
    bool isOnAt(double position) const { return position >= low && position <= high; }
};

using TestCommon::codeOf;

// GoogleTest builds a new fixture for each test, so every test begins with its own kernel and an
// axis at 0.
class ControllerBasedHomingTest : public ::testing::Test {
protected:
    // The negative maximum switches the travel watch off. From the search velocity the axis needs
    // 10²/(2·1000) = 0.05 units to stop, from the creep velocity 1²/(2·1000) = 0.0005. The
    // tolerances of the tests tell the two apart.
    static HomingMovementParameters movement(MovementDirection::Type direction = MovementDirection::Positive)
    {
        HomingMovementParameters m;
        m.maxTravelDistance = -1.0;
        m.creepVelocity = 1.0;
        m.searchVelocity = 10.0;
        m.acceleration = 1000.0;
        m.deceleration = 1000.0;
        m.jerk = 0.0;
        m.direction = direction;
        return m;
    }

    // The record names the axis as well as the home position, which ties the job to the fixture's
    // axis. A job of another kind would make the cast to a reference throw and so fail the test at
    // this point.
    ControllerBasedHomingJob& createJob(MotionJobType::Type type, const HomingMovementParameters& m,
                                        HomingMode::Type mode, double home)
    {
        MotionJobIf* const job = kernel.createJob(type, &kernel.controllerRecord(axis, home, m, mode));
        return dynamic_cast<ControllerBasedHomingJob&>(*job);
    }

    // Cycles with the switch reported from the axis's physical position (the position
    // before homing: the axis starts at 0, and the shift of homing is taken out again).
    // Returns the physical position at which the axis became homed, NaN if it did not.
    double runWithSwitch(ControllerBasedHomingJob& job, const Switch& sw, int maxCycles, bool* reversed = nullptr)
    {
        // Taken from the job's own record, so that "reversed" means against the search direction
        // of this job.
        const bool positive =
            job.getParameters().getHomingMovementParameters().direction == MovementDirection::Positive;
        double shift = 0.0;
        // Stays NaN if the axis never becomes homed. EXPECT_NEAR fails on NaN, so a caller that
        // checks the position also notices a homing that did not happen.
        double homedAt = std::nan("");
        // Stops early only when the job is done. A job that ends in error runs on to maxCycles, so
        // callers have to check the state themselves.
        for (int i = 0; i < maxCycles && job.getState() != JobState::done; ++i) {
            const double before = axis.getCurrentPosition();
            // Reported before the cycle, from the position at which the axis stands now. Reported
            // after it, the job would work with the switch of one cycle earlier.
            job.setReferenceSwitch(sw.isOnAt(before - shift));
            const bool wasHomed = axis.isHomed();
            kernel.cycle();
            if (!wasHomed && axis.isHomed()) {
                homedAt = before - shift;
                // If the axis stood at 6.0 and reads 100.0 after the cycle, the shift is 94.0, and
                // a later reading of 100.01 asks the switch at 6.01. Without it the switch would
                // be looked for near 100 and found off.
                shift = axis.getCurrentPosition() - before;
            }
            const double velocity = axis.getCurrentVelocity();
            // A velocity of exactly 0 is no reversal. The flag is only ever set here, so the
            // caller has to start it at false.
            if (reversed != nullptr && ((positive && velocity < 0.0) || (!positive && velocity > 0.0))) {
                *reversed = true;
            }
        }
        return homedAt;
    }

    HomingKernel kernel;
    // Initialised from the kernel, so it has to be declared after it: members are built in the
    // order of their declaration.
    AxisIf& axis = kernel.createAxis();
};

struct SwitchCase {
    const char* name;
    HomingMode::Type mode;
    MovementDirection::Type direction;
    Switch sw;
    // The position in the old coordinates at which the axis is expected to become homed.
    double edge;
};

TEST_F(ControllerBasedHomingTest, EveryHomingModeHomesOnTheFallingEdgeWithTheSwitchOnOrOffAtTheStart)
{
    // The axis starts at 0, so {-1.0, 1.0} is on at the start. Mode 0 leaves the switch against
    // the search direction: for {5.0, 6.0} it homes at 5.0. Modes 1 and 2 pass through and home at
    // the far edge, 6.0. With the negative direction the edges are mirrored.
    const std::vector<SwitchCase> cases = {
        {"mode 0, off at start", HomingMode::ReverseAtSwitch, MovementDirection::Positive, {5.0, 6.0}, 5.0},
        {"mode 0, on at start", HomingMode::ReverseAtSwitch, MovementDirection::Positive, {-1.0, 1.0}, -1.0},
        {"mode 1, off at start", HomingMode::NoReverse, MovementDirection::Positive, {5.0, 6.0}, 6.0},
        {"mode 1, on at start", HomingMode::NoReverse, MovementDirection::Positive, {-1.0, 1.0}, 1.0},
        {"mode 2, off at start", HomingMode::NoReverseAlternative, MovementDirection::Positive, {5.0, 6.0}, 6.0},
        {"mode 2, on at start", HomingMode::NoReverseAlternative, MovementDirection::Positive, {-1.0, 1.0}, 1.0},
        {"mode 0, negative, off at start", HomingMode::ReverseAtSwitch, MovementDirection::Negative, {-6.0, -5.0}, -5.0},
        {"mode 0, negative, on at start", HomingMode::ReverseAtSwitch, MovementDirection::Negative, {-1.0, 1.0}, 1.0},
        {"mode 1, negative, off at start", HomingMode::NoReverse, MovementDirection::Negative, {-6.0, -5.0}, -6.0},
        {"mode 1, negative, on at start", HomingMode::NoReverse, MovementDirection::Negative, {-1.0, 1.0}, -1.0},
    };
    // Uses a kernel and an axis of its own for each case, not those of the fixture, so that
    // position, homed flag and allocation count start afresh.
    for (const SwitchCase& c : cases) {
        HomingKernel caseKernel;
        AxisIf& caseAxis = caseKernel.createAxis();
        // Homed beforehand, so that the first cycle can show the homing taking the flag away. On
        // an axis that was never homed, that check would prove nothing.
        caseAxis.setHomed(0.0);
        auto& job = dynamic_cast<ControllerBasedHomingJob&>(*caseKernel.createJob(
            MotionJobType::ControllerBasedHomingDigitalInput,
            &caseKernel.controllerRecord(caseAxis, 100.0, movement(c.direction), c.mode)));
        caseAxis.startJob(&job, Axis::BufferMode::Aborting, 0.0);
        double shift = 0.0;
        double homedAt = std::nan("");
        bool sawHoming = false;
        // The axis is in Standstill before its first cycle as well as at the end. The part "i < 2"
        // keeps the loop from ending before the homing has begun; 5000 cycles bound a search that
        // never ends.
        for (int i = 0; (i < 5000 && caseAxis.getCurrentStateEnum() != PlcState::Standstill) || i < 2; ++i) {
            const double before = caseAxis.getCurrentPosition();
            job.setReferenceSwitch(c.sw.isOnAt(before - shift));
            const bool wasHomed = caseAxis.isHomed();
            caseKernel.cycle();
            // Remembered over the whole loop, because by its end the axis has left the Homing
            // state again.
            sawHoming = sawHoming || caseAxis.getCurrentStateEnum() == PlcState::Homing;
            // The check for NaN keeps the first homing. A second one would otherwise overwrite the
            // position and the shift.
            if (!wasHomed && caseAxis.isHomed() && std::isnan(homedAt)) {
                homedAt = before - shift;
                shift = caseAxis.getCurrentPosition() - before;
            }
            if (i == 0) {
                EXPECT_FALSE(caseAxis.isHomed()) << c.name << ": the homing un-homes the axis at its start";
            }
        }
        EXPECT_TRUE(sawHoming) << c.name;
        EXPECT_EQ(job.getState(), JobState::done) << c.name;
        EXPECT_EQ(caseAxis.getCurrentStateEnum(), PlcState::Standstill) << c.name;
        EXPECT_TRUE(caseAxis.isHomed()) << c.name;
        // The switch is sampled once a cycle, so the axis is always a little past the edge when
        // this is noticed. At creep velocity that is about 0.001 units for a 1 ms cycle, well
        // within the tolerance.
        EXPECT_NEAR(homedAt, c.edge, 0.01) << c.name;
        // Homed at the edge: the axis stands at the home position plus its stopping distance.
        EXPECT_NEAR(caseAxis.getCurrentPosition() - (homedAt - c.edge), 100.0, 0.01) << c.name;
        // The count has to be zero after the whole run: neither the search nor the change of
        // coordinates may allocate.
        EXPECT_EQ(caseKernel.allocations, 0U) << c.name;
    }
}

TEST_F(ControllerBasedHomingTest, AFastEdgeInANoReverseModeIsApproachedAgainAtCreepSpeed)
{
    // So narrow that the search has not slowed to creep speed when it leaves it.
    auto& job = createJob(MotionJobType::ControllerBasedHomingDigitalInput, movement(), HomingMode::NoReverse, 0.0);
    axis.startJob(&job, Axis::BufferMode::Aborting, 0.0);
    bool reversed = false;
    // Slowing from 10 to 1 unit/s at 1000 units/s² takes (100 - 1)/2000 = 0.0495 units, but the
    // switch is only 0.02 wide. The axis is still too fast at 5.02 and has to come back for the
    // edge.
    const double homedAt = runWithSwitch(job, {5.0, 5.02}, 5000, &reversed);
    EXPECT_TRUE(reversed);
    EXPECT_TRUE(job.isSwitchCrossed());
    EXPECT_EQ(job.getState(), JobState::done);
    EXPECT_NEAR(homedAt, 5.02, 0.005);
}

TEST_F(ControllerBasedHomingTest, TheTravelWatchStopsTheSearchOnlyWithAPositiveMaximum)
{
    HomingMovementParameters unwatched = movement();
    auto& endless = createJob(MotionJobType::ControllerBasedHomingDigitalInput, unwatched, HomingMode::ReverseAtSwitch, 0.0);
    axis.startJob(&endless, Axis::BufferMode::Aborting, 0.0);
    // The switch is never reported here, so nothing but a travel limit could end the search.
    kernel.cycles(2000);
    EXPECT_EQ(axis.getCurrentStateEnum(), PlcState::Homing);
    EXPECT_EQ(endless.getState(), JobState::executing);
    EXPECT_GT(axis.getCurrentPosition(), 15.0);
    // With the watch off the distance is not even counted: it stays 0.0 although the axis has gone
    // more than 15 units.
    EXPECT_EQ(endless.getTravelledDistance(), 0.0);
}

struct TravelCase {
    MotionJobType::Type type;
    Cds::MotionInterfaceErrorSource::Type source;
};

TEST_F(ControllerBasedHomingTest, BeyondTheMaximumTravelTheAxisStopsWithError166)
{
    // Both kinds of homing share the travel watch and its code. What differs is the error source
    // on the axis, which tells the PLC which function block the error belongs to.
    for (const TravelCase c : {TravelCase{MotionJobType::ControllerBasedHomingDigitalInput,
                                          Cds::MotionInterfaceErrorSource::FbHomingDigitalInput},
                               TravelCase{MotionJobType::ControllerBasedHomingTouchProbe,
                                          Cds::MotionInterfaceErrorSource::FbHomingTouchProbe}}) {
        HomingKernel caseKernel;
        AxisIf& caseAxis = caseKernel.createAxis();
        HomingMovementParameters watched = movement();
        watched.maxTravelDistance = 5.0;
        auto& job = dynamic_cast<ControllerBasedHomingJob&>(*caseKernel.createJob(
            c.type, &caseKernel.controllerRecord(caseAxis, 0.0, watched, HomingMode::ReverseAtSwitch)));
        // The touch-probe job needs this before it starts; without it, it would end in error at
        // once and never get as far as the maximum. The digital-input job gets the same call.
        job.setCapturePositionInProgress(true);
        caseAxis.startJob(&job, Axis::BufferMode::Aborting, 0.0);
        // 5 units at 10 units/s take about half a second, so 2000 cycles of 1 ms are ample. A
        // result of 0 or less means that the error never came.
        const int cycles = caseKernel.cycleUntil([&] { return job.getState() == JobState::error; }, 2000);
        ASSERT_GT(cycles, 0);
        EXPECT_EQ(job.getMotionInterfaceErrorId(), 166);
        EXPECT_EQ(caseAxis.getCurrentStateEnum(), PlcState::ErrorStop);
        EXPECT_EQ(caseAxis.getAxisErrorID(), 166);
        EXPECT_EQ(caseAxis.getAxisErrorSource(), c.source);
        // Read in the cycle in which the error appears, before the axis has braked. The tolerance
        // allows for the distance covered between passing 5.0 and noticing it.
        EXPECT_NEAR(caseAxis.getCurrentPosition(), 5.0, 0.02);
        // The error stop brings the axis to rest; the homing job is out of the chain.
        caseKernel.cycles(100);
        EXPECT_EQ(caseAxis.getCurrentVelocity(), 0.0);
        EXPECT_TRUE(job.isNotUsedAndDeletable());
        EXPECT_NE(caseAxis.getActiveJob(), &job);
        EXPECT_EQ(caseKernel.allocations, 0U);
    }
}

TEST_F(ControllerBasedHomingTest, TouchProbeHomesAtTheCapturedPosition)
{
    auto& job = createJob(MotionJobType::ControllerBasedHomingTouchProbe, movement(), HomingMode::ReverseAtSwitch, 10.0);
    job.setCapturePositionInProgress(true);
    axis.startJob(&job, Axis::BufferMode::Aborting, 0.0);
    // The probe captures at 3.0; the PLC reports it a few cycles later.
    ASSERT_GT(kernel.cycleUntil([&] { return axis.getCurrentPosition() >= 3.2; }, 2000), 0);
    EXPECT_FALSE(axis.isHomed());
    const double before = axis.getCurrentPosition();
    // Reported late on purpose: the axis has already gone past 3.2. The job has to count from the
    // captured position, so an axis at 3.2 goes to 10.0 + 0.2 = 10.2 and not to 10.0.
    job.setCapturedPosition(3.0);
    kernel.cycle();
    EXPECT_TRUE(axis.isHomed());
    // Home position plus the distance from the capture to where the axis stood.
    EXPECT_NEAR(axis.getCurrentPosition(), 10.0 + (before - 3.0), 0.02);
    ASSERT_GT(kernel.cycleUntil([&] { return axis.getCurrentStateEnum() == PlcState::Standstill; }, 2000), 0);
    EXPECT_EQ(job.getState(), JobState::done);
    // The capture is used up by the homing and does not remain as a state of the finished job.
    EXPECT_EQ(job.getCaptureState(), ControllerBasedHomingJob::NoCapture);
}

TEST_F(ControllerBasedHomingTest, TouchProbeNotInProgressOrAbortedEndsTheJobInError)
{
    // Not in progress before the search starts: error at once, without moving.
    auto& idle = createJob(MotionJobType::ControllerBasedHomingTouchProbe, movement(), HomingMode::ReverseAtSwitch, 0.0);
    idle.setCapturePositionInProgress(false);
    axis.startJob(&idle, Axis::BufferMode::Aborting, 0.0);
    kernel.cycles(3);
    EXPECT_EQ(idle.getState(), JobState::error);
    // Compared exactly: the axis must not have made even one step before the missing capture was
    // noticed.
    EXPECT_EQ(axis.getCurrentPosition(), 0.0);
    kernel.cycles(3);
    // This error belongs to the job alone. The axis does not go to ErrorStop, as it does when it
    // exceeds the maximum travel, and can take the next homing without a reset.
    EXPECT_EQ(axis.getCurrentStateEnum(), PlcState::Standstill);

    // Aborted externally during the search: the axis stops, the job ends with 167.
    auto& aborted = createJob(MotionJobType::ControllerBasedHomingTouchProbe, movement(), HomingMode::ReverseAtSwitch, 0.0);
    aborted.setCapturePositionInProgress(true);
    axis.startJob(&aborted, Axis::BufferMode::Aborting, 0.0);
    // Long enough for the axis to be searching at full speed, which takes 10 ms, so that the abort
    // has a motion to stop.
    kernel.cycles(100);
    aborted.triggerExternalCaptureAborted(true);
    // A later report of progress does not undo the abort.
    aborted.setCapturePositionInProgress(true);
    EXPECT_EQ(aborted.getCaptureState(), ControllerBasedHomingJob::CaptureAbortedExternally);
    ASSERT_GT(kernel.cycleUntil([&] { return aborted.getState() == JobState::error; }, 200), 0);
    EXPECT_EQ(aborted.getMotionInterfaceErrorId(), 167);
    // Read in the cycle in which the job reaches its error state: the job first brings the axis to
    // rest and only then ends.
    EXPECT_EQ(axis.getCurrentVelocity(), 0.0);
    kernel.cycles(3);
    EXPECT_EQ(axis.getCurrentStateEnum(), PlcState::Standstill);
}

TEST_F(ControllerBasedHomingTest, EndWithPositioningMovesToAbsoluteZeroAfterHoming)
{
    HomingMovementParameters m = movement();
    m.endWithPositioning = true;
    // The home position is 2.0 and not 0.0, so that an axis which merely stopped after homing
    // would stand near 2.0 and fail the check at the end.
    auto& job = createJob(MotionJobType::ControllerBasedHomingDigitalInput, m, HomingMode::ReverseAtSwitch, 2.0);
    axis.startJob(&job, Axis::BufferMode::Aborting, 0.0);
    runWithSwitch(job, {5.0, 6.0}, 5000);
    kernel.cycles(3);
    EXPECT_EQ(job.getState(), JobState::done);
    EXPECT_TRUE(axis.isHomed());
    EXPECT_EQ(axis.getCurrentStateEnum(), PlcState::Standstill);
    // A far tighter tolerance than for the homed position, because a positioning ends on its
    // target and not a stopping distance behind an edge.
    EXPECT_NEAR(axis.getCurrentPosition(), 0.0, 1e-9);
}

TEST_F(ControllerBasedHomingTest, OnlyAStopMayFollowAndItAbortsTheHoming)
{
    auto& job = createJob(MotionJobType::ControllerBasedHomingDigitalInput, movement(), HomingMode::ReverseAtSwitch, 0.0);
    axis.startJob(&job, Axis::BufferMode::Aborting, 0.0);
    kernel.cycles(50);
    ASSERT_EQ(axis.getCurrentStateEnum(), PlcState::Homing);

    MotionJobIf* const positioning = kernel.createAbsoluteJob(3.0);
    // Tried both through the axis and directly on the job, once buffered and once aborting.
    // Neither the way in nor the buffer mode lets a positioning follow a homing.
    EXPECT_EQ(codeOf([&] { axis.startJob(positioning, Axis::BufferMode::Buffered, 0.0); }), 38);
    EXPECT_EQ(codeOf([&] { job.appendToJobChain(positioning, Axis::BufferMode::Aborting, 0.0); }), 38);
    // The end of the chain is still an idle job, so the refused positioning has not been linked
    // in.
    EXPECT_EQ(job.getConstReferenceToSubsequentJob()->getMotionJobType(), MotionJobType::Idle);
    // The same homing job once more: it is already in the chain.
    EXPECT_EQ(codeOf([&] { axis.startJob(&job, Axis::BufferMode::Aborting, 0.0); }), 19);

    MotionJobIf* const stop = kernel.createStopJob(MotionJobType::Stop);
    axis.startJob(stop, Axis::BufferMode::Aborting, 0.0);
    kernel.cycle();
    // One cycle is enough for the stop to take over. From then on the homing job is out of use,
    // while the axis is still braking in Stopping.
    EXPECT_EQ(job.getState(), JobState::aborted);
    EXPECT_EQ(axis.getCurrentStateEnum(), PlcState::Stopping);
    EXPECT_TRUE(job.isNotUsedAndDeletable());
}

TEST_F(ControllerBasedHomingTest, HomingStartsOnlyInStandstillAndOnlyOnItsOwnAxis)
{
    AxisIf& other = kernel.createAxis();
    auto& job = createJob(MotionJobType::ControllerBasedHomingDigitalInput, movement(), HomingMode::ReverseAtSwitch, 0.0);
    // The record names the first axis, so the second refuses the job with 19. The job is not used
    // up by this: below it is offered to its own axis and fails there for another reason.
    EXPECT_EQ(codeOf([&] { other.startJob(&job, Axis::BufferMode::Aborting, 0.0); }), 19);

    axis.setHomed(0.0);
    MotionJobIf* const moving = kernel.createAbsoluteJob(50.0);
    axis.startJob(moving, Axis::BufferMode::Aborting, 0.0);
    kernel.cycles(10);
    ASSERT_EQ(axis.getCurrentStateEnum(), PlcState::DiscreteMotion);
    // A homing cannot abort a motion, even with the Aborting mode: outside Standstill it is
    // refused with 37. This refusal does end the job, which is in error afterwards and can be
    // deleted.
    EXPECT_EQ(codeOf([&] { axis.startJob(&job, Axis::BufferMode::Aborting, 0.0); }), 37);
    EXPECT_EQ(job.getState(), JobState::error);
    EXPECT_TRUE(job.isNotUsedAndDeletable());
}

TEST_F(ControllerBasedHomingTest, TheJobRefusesWhatItHasNot)
{
    auto& job = createJob(MotionJobType::ControllerBasedHomingDigitalInput, movement(), HomingMode::ReverseAtSwitch, 0.0);
    EXPECT_THROW(job.setMotionAlgorithm(nullptr), RefPosGeneratorMethodNotCallable);
    EXPECT_THROW(job.getTargetPosition(), RefPosGeneratorNoTargetPositionDefined);
    EXPECT_FALSE(job.hasTargetPosition());
    EXPECT_FALSE(job.isAllowedToBeBuffered());
    EXPECT_TRUE(job.checkIfJobTypeIsHoming());
    EXPECT_TRUE(job.automaticSwitchToStandstillWhenFinished());
    EXPECT_EQ(job.getTargetPlcState(), PlcState::Homing);
    // Before it is started the job already has an algorithm, the one that holds the axis, so a
    // caller gets no null pointer at this stage.
    EXPECT_EQ(job.getMotionAlgorithm(), job.getHoldAlgorithm());
    // The job builds its homing algorithms in the memory area set aside for a job's algorithm.
    // Whoever enlarges one of them has to keep the sum within that area.
    EXPECT_LE(ControllerBasedHomingJob::HomingAlgorithmsSize, MotionJobAbstract::AlgorithmAreaSize);
}

TEST_F(ControllerBasedHomingTest, TheFactoryBuildsTheHomingKindsFromTheirOwnRecordsOnly)
{
    const auto before = kernel.facade.getNumberOfMotionJobs();
    // A valid record of the wrong kind. The factory has to recognise its type and not take any
    // pointer that is not null.
    const PositioningParameters foreign;
    for (const MotionJobType::Type type :
         {MotionJobType::ControllerBasedHomingDigitalInput, MotionJobType::ControllerBasedHomingTouchProbe,
          MotionJobType::TorqueHoming, MotionJobType::DriveBasedHoming}) {
        EXPECT_EQ(codeOf([&] { kernel.createJob(type, &foreign); }), 1) << type;
        EXPECT_EQ(codeOf([&] { kernel.createJob(type, nullptr); }), 1) << type;
    }
    // Eight attempts have failed by now, four kinds with two records each, and none of them may
    // have left a job behind in the count.
    EXPECT_EQ(kernel.facade.getNumberOfMotionJobs(), before);

    // One record serves for both controller-based kinds, so the kind of job comes from the type
    // asked for and not from the record. The drive-based homing needs a record of its own.
    const auto& record = kernel.controllerRecord(axis, 0.0, movement(), HomingMode::ReverseAtSwitch);
    EXPECT_EQ(kernel.createJob(MotionJobType::ControllerBasedHomingDigitalInput, &record)->getMotionJobType(),
              MotionJobType::ControllerBasedHomingDigitalInput);
    EXPECT_EQ(kernel.createJob(MotionJobType::ControllerBasedHomingTouchProbe, &record)->getMotionJobType(),
              MotionJobType::ControllerBasedHomingTouchProbe);
    EXPECT_EQ(kernel.createJob(MotionJobType::DriveBasedHoming, &kernel.driveRecord(axis, 0.0))->getMotionJobType(),
              MotionJobType::DriveBasedHoming);
    EXPECT_EQ(kernel.facade.getNumberOfMotionJobs(), before + 3);
}

} // namespace ZV_TEST_FILE_NAMESPACE
