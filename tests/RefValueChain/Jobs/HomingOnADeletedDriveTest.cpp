// A homing on a bus drive whose drive the device layer deletes while the homing runs: a
// torque homing with a parameter request on its way, moving on the limits it changed,
// halted after a fault and restoring them, or taken over by a stop while the axis restores
// them; a drive-based homing writing its home position or running the drive's procedure.
// The axis lets go of the drive and the homing with it: what the homing or the axis's
// restore had running on the drive is aborted while the drive is still there, nothing
// reaches the drive once it is deleted (the test deletes it), the homing has ended (in
// error, or aborted by the stop) and the axis stands where it stood, in its error stop.

#include "RefValueChain/Jobs/HomingTestSupport.hpp"
#include "RefValueChain/Jobs/HomingTorqueJob.hpp"
#include "RefValueChain/Jobs/JobState.hpp"
#include "common/RowFailures.hpp"
#include "common/TestFileScope.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace ZV_TEST_FILE_NAMESPACE {

using namespace RefValueChain;
using HomingTest::HomingKernel;
using HomingTest::PlcState;

TEST(HomingOnADeletedDrive, LeavesNothingRunningOnTheDriveAndTheAxisStandingWhereItStood)
{
    struct Row {
        const char* name;
        bool torque;
        // Scripts the drive before the start, and brings the homing to where the drive goes.
        std::function<bool(Fakes::ScriptedBusDrive&, HomingKernel&, AxisIf&, MotionJobIf&)> until;
    };
    const auto torqueState = [](MotionJobIf& job) { return dynamic_cast<HomingTorqueJob&>(job).getHomingTorqueState(); };
    const Row rows[] = {
        {"torque homing, a parameter read on its way", true,
         [](Fakes::ScriptedBusDrive& drive, HomingKernel& kernel, AxisIf&, MotionJobIf&) {
             drive.requestCycles = 100;
             return kernel.cycleUntil([&] { return drive.openRequests() == 1; }, 10) > 0;
         }},
        {"torque homing, moving on the limits it changed", true,
         [&](Fakes::ScriptedBusDrive& drive, HomingKernel& kernel, AxisIf&, MotionJobIf& job) {
             drive.blockActive = false;
             const bool moving = kernel.cycleUntil([&] { return torqueState(job) == HomingTorqueJob::Moving; }, 100) > 0;
             kernel.cycles(20);
             return moving && drive.currentLimit != 1000;
         }},
        {"torque homing, halted after an overspeed and restoring the limits", true,
         [&](Fakes::ScriptedBusDrive& drive, HomingKernel& kernel, AxisIf&, MotionJobIf& job) {
             drive.blockActive = false;
             const bool moving = kernel.cycleUntil([&] { return torqueState(job) == HomingTorqueJob::Moving; }, 100) > 0;
             kernel.cycles(20);
             drive.requestCycles = 100;
             drive.feedbackDrift = 20;
             kernel.cycles(3);
             drive.feedbackDrift = 0;
             kernel.cycles(2);
             return moving && drive.halted && drive.openRequests() == 1;
         }},
        {"torque homing taken over by a stop, the axis restoring the limits", true,
         [&](Fakes::ScriptedBusDrive& drive, HomingKernel& kernel, AxisIf& axis, MotionJobIf& job) {
             drive.blockActive = false;
             const bool moving = kernel.cycleUntil([&] { return torqueState(job) == HomingTorqueJob::Moving; }, 100) > 0;
             kernel.cycles(20);
             drive.requestCycles = 100;
             axis.startJob(kernel.createStopJob(MotionJobType::Stop), Axis::BufferMode::Aborting, 0.0);
             kernel.cycles(3);
             return moving && job.getState() == JobState::aborted && drive.openRequests() == 1;
         }},
        {"drive-based homing, writing its home position", false,
         [](Fakes::ScriptedBusDrive& drive, HomingKernel& kernel, AxisIf&, MotionJobIf&) {
             drive.requestCycles = 100;
             return kernel.cycleUntil([&] { return drive.openRequests() == 1; }, 10) > 0;
         }},
        {"drive-based homing, running the drive's procedure", false,
         [](Fakes::ScriptedBusDrive& drive, HomingKernel& kernel, AxisIf&, MotionJobIf&) {
             drive.procedureCycles = 1000;
             return kernel.cycleUntil([&] { return drive.procedureRunning; }, 20) > 0;
         }},
    };
    std::vector<std::string> failures;
    for (const Row& row : rows) {
        auto drive = std::make_unique<Fakes::ScriptedBusDrive>();
        drive->blockActive = true;
        drive->blockPosition = 5.0;
        HomingKernel kernel;
        AxisIf& axis = kernel.createAxis(drive.get());
        MotionJobIf* const job =
            row.torque ? kernel.createJob(MotionJobType::TorqueHoming, &kernel.torqueRecord(axis, 0.0, HomingTest::torqueMovementTowardsABlock()))
                       : kernel.createJob(MotionJobType::DriveBasedHoming, &kernel.driveRecord(axis, 3.0));
        std::ostringstream faults;
        axis.startJob(job, Axis::BufferMode::Aborting, 0.0);
        if (!row.until(*drive, kernel, axis, *job)) {
            failures.push_back(std::string(row.name) + ": the homing never got there");
            continue;
        }

        const double stood = axis.getCurrentPosition();
        kernel.deleteDrive(*drive);
        if (drive->openRequests() != 0 || drive->procedureRunning) {
            faults << " " << drive->openRequests() << " requests left open on the drive"
                   << (drive->procedureRunning ? ", its procedure running" : "") << ";";
        }
        drive.reset();
        bool moved = false;
        for (int i = 1; i <= 50; ++i) {
            kernel.cycle();
            if (!moved && (axis.getCurrentPosition() != stood || axis.getCurrentVelocity() != 0.0)) {
                faults << " the axis is at " << axis.getCurrentPosition() << " (" << axis.getCurrentVelocity()
                       << " u/s) in cycle " << i << ", it stood at " << stood << ";";
                moved = true;
            }
        }
        if (axis.getCurrentStateEnum() != PlcState::ErrorStop || axis.getAxisErrorID() == 0) {
            faults << " the axis is in state " << axis.getCurrentStateEnum() << " with error "
                   << axis.getAxisErrorID() << ";";
        }
        if ((job->getState() != JobState::error || job->getMotionInterfaceErrorId() == 0) &&
            job->getState() != JobState::aborted) {
            faults << " the homing is in state " << job->getState() << " with error "
                   << job->getMotionInterfaceErrorId() << ";";
        }
        if (!faults.str().empty()) {
            failures.push_back(row.name + (":" + faults.str()));
        }
        kernel.facade.deleteAxis(&axis);
    }
    EXPECT_TRUE(failures.empty()) << TestCommon::rowFailures(failures, static_cast<int>(std::size(rows)));
}

// Handed another drive while it homes, as the axis hands its jobs the drive it takes, a
// homing lets go of its own at once and ends at its next step with 29, which puts the axis
// into its error stop; the drive it homed on hears of it no more.
TEST(HomingOnADeletedDrive, AHomingHandedAnotherDriveEndsWith29AtItsNextStep)
{
    for (const bool torque : {true, false}) {
        SCOPED_TRACE(torque ? "torque homing" : "drive-based homing");
        Fakes::ScriptedBusDrive drive;
        Fakes::ScriptedBusDrive another;
        drive.procedureCycles = 1000;
        HomingKernel kernel;
        AxisIf& axis = kernel.createAxis(&drive);
        MotionJobIf* const job =
            torque ? kernel.createJob(MotionJobType::TorqueHoming,
                                      &kernel.torqueRecord(axis, 0.0, HomingTest::torqueMovementTowardsABlock()))
                   : kernel.createJob(MotionJobType::DriveBasedHoming, &kernel.driveRecord(axis, 3.0));
        axis.startJob(job, Axis::BufferMode::Aborting, 0.0);
        ASSERT_GT(kernel.cycleUntil([&] { return drive.procedureRunning || drive.currentLimit != 1000; }, 50), 0);
        kernel.cycles(3);
        job->setMotionJobSpecificDriveIf(another);
        EXPECT_FALSE(drive.procedureRunning);
        EXPECT_EQ(drive.openRequests(), 0U);
        const unsigned int placed = drive.placedRequests;
        kernel.cycle();
        EXPECT_EQ(axis.getCurrentStateEnum(), PlcState::ErrorStop);
        EXPECT_EQ(axis.getAxisErrorID(), 29);
        EXPECT_EQ(job->getMotionInterfaceErrorId(), 29);
        kernel.cycles(20);
        EXPECT_EQ(drive.placedRequests, placed) << "the homing or a restore reached the drive it let go of";
        EXPECT_EQ(another.placedRequests, 0U);
    }
}

} // namespace ZV_TEST_FILE_NAMESPACE
