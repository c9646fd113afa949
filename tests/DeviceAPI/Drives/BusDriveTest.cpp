#include "DeviceAPI/Drives/BusDrive.hpp"

#include "DeviceAPI/Drives/DriveException.hpp"
#include "DriveTestSupport.hpp"
#include "Os/testing/OsTestHooks.hpp"
#include "fakes/FakeCallBackOfDeviceEvents.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include "common/TestFileScope.hpp"

namespace ZV_TEST_FILE_NAMESPACE {

using namespace DriveTest;
using DeviceAPI::Drives::BusDrive;
using Fakes::FakeDriveBusAspect;
using RefValueChain::OperationMode;
using RefValueChain::OperationModeStatus;
using ResetState = DeviceAPI::PlcLibDefined::DeviceResetState;

constexpr std::uint16_t Enabled = 0xE000;
constexpr std::uint16_t Following = 0xC008;

class BusDriveTest : public ::testing::Test {
protected:
    DriveUnderTest unit;
    BusDrive& drive = unit.drive;
    FakeDriveBusAspect& aspect = unit.aspect;
};

TEST_F(BusDriveTest, ANewDriveIsADisabledDriveWithCyclicControl)
{
    EXPECT_EQ(drive.getType(), 2);
    EXPECT_TRUE(drive.hasCyclicControl());
    EXPECT_EQ(drive.getDrive(), static_cast<DeviceAPI::Drives::DriveIf*>(&drive));
    EXPECT_EQ(drive.getAxisSpecificDevice(), static_cast<DeviceAPI::AxisSpecificDeviceIf*>(&drive));
    EXPECT_NE(drive.getMotionAspect(), nullptr);
    EXPECT_EQ(drive.getPowerEnableTimeoutInMilliseconds(), 3000u);
    EXPECT_EQ(drive.getModuloValue(), 0u);
    EXPECT_FALSE(drive.isConnectedToAxis());
    unit.cycles(3);
    EXPECT_EQ(aspect.controlWordNow(), 0x0000);
    EXPECT_EQ(aspect.statusWordNow(), FakeDriveBusAspect::Ready);
    EXPECT_FALSE(drive.isEnabled());
    EXPECT_EQ(aspect.connectionControlUpdates.load(), 3u);
}

TEST_F(BusDriveTest, AnEnableIsWrittenInTheNextCycleAndTheDriveIsEnabledOnceItAnswers)
{
    drive.enable(true);
    EXPECT_EQ(aspect.controlWordNow(), 0x0000) << "a request waits for the cycle";
    unit.cycle();
    EXPECT_EQ(aspect.controlWordNow(), Enabled);
    EXPECT_FALSE(drive.isEnabled());
    unit.cycle();
    EXPECT_EQ(aspect.statusWordNow(), Following);
    EXPECT_TRUE(drive.isEnabled());
    EXPECT_TRUE(drive.isDriveStatusActive());
    EXPECT_FALSE(drive.hasToBeFollowed());

    drive.enable(false);
    unit.cycle();
    EXPECT_EQ(aspect.controlWordNow(), 0x0000);
    unit.cycle();
    EXPECT_FALSE(drive.isEnabled());
}

TEST_F(BusDriveTest, EnableOutsidePhaseFourIsRefusedAndChangesNothing)
{
    for (const bool leaving : {false, true}) {
        aspect.busOperational = leaving;
        aspect.requestToLeavePending = leaving;
        EXPECT_EQ(failureOf([&] { drive.enable(true); }), (Failure{-31, "Sercos not in phase 4"}));
        EXPECT_EQ(failureOf([&] { drive.checkError(); }), (Failure{-31, "Sercos not in phase 4"}));
        EXPECT_EQ(failureOf([&] { drive.readPositionFeedbackValue(); }), (Failure{-31, "Sercos not in phase 4"}));
    }
    aspect.busOperational = true;
    aspect.requestToLeavePending = false;
    unit.cycles(3);
    EXPECT_EQ(aspect.controlWordNow(), 0x0000) << "no enable was stored";
}

TEST_F(BusDriveTest, WithoutAnAnswerTheDefaultTimeOutDisablesInTheFirstCyclePastThreeSeconds)
{
    int expectedCycle = 0;
    for (double summed = 0.0; summed <= 3.0; summed += DriveUnderTest::CycleTime) {
        ++expectedCycle;
    }
    aspect.plantActive = false;
    aspect.setStatusWord(FakeDriveBusAspect::Ready);
    drive.enable(true);
    for (int cycle = 1; cycle < expectedCycle; ++cycle) {
        unit.cycle();
        ASSERT_FALSE(drive.getTimeoutError()) << cycle;
    }
    EXPECT_EQ(aspect.controlWordNow(), Enabled);
    unit.cycle();
    EXPECT_TRUE(drive.getTimeoutError());
    EXPECT_EQ(aspect.controlWordNow(), 0x0000) << "the master disabled the drive";
    unit.cycles(10);
    EXPECT_EQ(aspect.controlWordNow(), 0x0000) << "the command is not repeated";

    drive.resetTimeoutError();
    EXPECT_FALSE(drive.getTimeoutError());
    unit.cycle();
    EXPECT_EQ(aspect.controlWordNow(), Enabled) << "the enable is sent again";

    drive.enable(false);
    unit.cycle();
    EXPECT_FALSE(drive.getTimeoutError());
}

TEST_F(BusDriveTest, ADriveThatAnswersInTimeNeverTimesOut)
{
    aspect.plantDelay = 9;
    drive.setPowerEnableTimeoutInMilliseconds(10);
    EXPECT_EQ(unit.enable(), 10) << "answered in the ninth cycle after the command";
    unit.cycles(1000);
    EXPECT_FALSE(drive.getTimeoutError());
    EXPECT_EQ(aspect.controlWordNow(), Enabled);
}

TEST_F(BusDriveTest, PowerEnableTimeOutSettings)
{
    EXPECT_EQ(failureOf([&] { drive.setPowerEnableTimeoutInMilliseconds(5001); }),
              (Failure{-13, "Power enable timeout not in [0,5000] milliseconds!"}));
    EXPECT_EQ(drive.getPowerEnableTimeoutInMilliseconds(), 3000u);
    // Every value comes back as it was set (4007 ms is 4.007 s, just below 4007 when
    // multiplied back).
    for (const std::uint32_t ms : {5000u, 4007u, 4095u, 1u, 0u}) {
        drive.setPowerEnableTimeoutInMilliseconds(ms);
        EXPECT_EQ(drive.getPowerEnableTimeoutInMilliseconds(), ms);
    }

    aspect.plantActive = false;
    drive.enable(true);
    unit.cycles(6000);
    EXPECT_FALSE(drive.getTimeoutError()) << "0 switches the supervision off";
    EXPECT_EQ(aspect.controlWordNow(), Enabled);
}

TEST_F(BusDriveTest, AnOperationModeSwitchIsFlaggedAfter35CyclesAndClearedByOneMatchingCycle)
{
    ASSERT_GT(unit.enable(), 0);
    drive.setCsxOperationMode(OperationMode::Position);
    aspect.plantActive = false;
    const auto reportFor = [&](std::uint16_t status, int cycles) {
        aspect.setStatusWord(status);
        for (int i = 0; i < cycles; ++i) {
            unit.cycle();
        }
    };
    reportFor(0xC208, 34);
    EXPECT_FALSE(drive.hasOperationModeSwitchTakenTooLong());
    reportFor(0xC208, 1);
    EXPECT_TRUE(drive.hasOperationModeSwitchTakenTooLong());
    reportFor(0xC208, 100);
    EXPECT_TRUE(drive.hasOperationModeSwitchTakenTooLong());
    reportFor(Following, 1);
    EXPECT_FALSE(drive.hasOperationModeSwitchTakenTooLong());

    reportFor(0xC108, 40);
    EXPECT_TRUE(drive.hasOperationModeSwitchTakenTooLong());
    reportFor(0xC408, 1);
    EXPECT_FALSE(drive.hasOperationModeSwitchTakenTooLong()) << "bit 10: no mode, the count starts again";
    reportFor(0xC108, 34);
    EXPECT_FALSE(drive.hasOperationModeSwitchTakenTooLong());
}

TEST_F(BusDriveTest, TheCommandedModeChangesOnlyWhileAnEnableIsRequested)
{
    drive.mapCyclicDataForCSV(0x5555);
    drive.setCsxOperationMode(OperationMode::Velocity);
    EXPECT_EQ(aspect.controlWordNow() & 0x0700, 0x0000) << "the stored Position is written again";

    ASSERT_GT(unit.enable(), 0);
    drive.setCsxOperationMode(OperationMode::Velocity);
    EXPECT_EQ(aspect.controlWordNow() & 0x0700, 0x0100);
    unit.cycles(2);
    EXPECT_EQ(drive.getOperationModeFromStatusWord(), OperationModeStatus::Velocity);
    EXPECT_EQ(drive.getOperationModeFromCommandWord(), OperationMode::Velocity);

    EXPECT_EQ(failureOf([&] { drive.setCsxOperationMode(OperationMode::Torque); }),
              (Failure{-63, "Sercos data not prepared for CST!"}));
    EXPECT_EQ(drive.getMappedDatasForCyclicSynchronousDriveModes(), 0x01);
    EXPECT_EQ(drive.getTriedMappedDatasForCyclicSynchronousDriveModes(), 0x01);
}

TEST_F(BusDriveTest, AFailedResetIsReportedExactlyOnce)
{
    EXPECT_EQ(drive.checkAndExecuteDeviceReset(), ResetState::Done) << "no reset started";
    drive.startReset();
    EXPECT_EQ(aspect.resetCommandsIssued.load(), 0u) << "no error, nothing to reset";

    aspect.injectedError = true;
    unit.cycle();
    ASSERT_TRUE(drive.getError());
    aspect.resetPolls = 2;
    aspect.resetResult = -5;
    drive.startReset();
    EXPECT_EQ(aspect.resetCommandsIssued.load(), 1u);
    EXPECT_EQ(drive.checkAndExecuteDeviceReset(), ResetState::Running);
    EXPECT_EQ(drive.checkAndExecuteDeviceReset(), ResetState::Running);
    EXPECT_EQ(drive.checkAndExecuteDeviceReset(), ResetState::Failed);
    EXPECT_EQ(drive.checkAndExecuteDeviceReset(), ResetState::Done);
    EXPECT_EQ(drive.checkAndExecuteDeviceReset(), ResetState::Done);
}

TEST_F(BusDriveTest, AResetRetriesTheCommandUntilTheChannelTakesItAndEndsWithTheDrivesAnswer)
{
    aspect.injectedError = true;
    unit.cycle();
    aspect.resetCommandAccepted = false;
    aspect.resetPolls = 1;
    aspect.resetRunningCode = DeviceAPI::DeviceApiResult::RequestStillRunning;
    drive.startReset();
    EXPECT_EQ(drive.checkAndExecuteDeviceReset(), ResetState::Running);
    aspect.resetCommandAccepted = true;
    EXPECT_EQ(drive.checkAndExecuteDeviceReset(), ResetState::Running);
    EXPECT_EQ(aspect.resetCommandsIssued.load(), 3u);
    EXPECT_EQ(drive.checkAndExecuteDeviceReset(), ResetState::Running) << "-307 is still running";
    EXPECT_EQ(drive.checkAndExecuteDeviceReset(), ResetState::Done);
    unit.cycle();
    EXPECT_FALSE(drive.getError());
}

TEST_F(BusDriveTest, AResetOutsidePhaseFourIssuesNothing)
{
    aspect.injectedError = true;
    unit.cycle();
    aspect.requestToLeavePending = true;
    drive.startReset();
    EXPECT_EQ(aspect.resetCommandsIssued.load(), 0u);
    EXPECT_EQ(drive.checkAndExecuteDeviceReset(), ResetState::Done);
}

TEST_F(BusDriveTest, TheDriveStandsStillWhileItsTwoLastVelocitiesSumBelowTen)
{
    DriveUnderTest simulated(true, false);
    BusDrive& d = simulated.drive;
    const struct {
        double velocity;
        bool standstill;
    } steps[] = {{6.0, true}, {3.0, true}, {8.0, false}, {1.0, true}};
    for (const auto& step : steps) {
        d.setReferenceVelocity(step.velocity);
        d.updateAccumulatedVelocities();
        EXPECT_EQ(d.isDriveInStandstill(), step.standstill) << step.velocity;
    }
    d.setReferenceVelocity(20.0);
    d.updateAccumulatedVelocities();
    EXPECT_FALSE(d.isDriveInStandstill());
    d.restartAfterHalt();
    EXPECT_TRUE(d.isDriveInStandstill());
}

// Seen through a filter, a drive that has stopped still shows up moving towards where it
// stands: whoever ends a halt at standstill takes the position it shows, so the drive does
// not stand before its filter's window, and the window of the update before, hold nothing
// but its standing position.
TEST_F(BusDriveTest, AFilteredDriveStandsStillOnlyOnceItsFilterShowsItWhereItStands)
{
    // One unit a revolution: every move here is far below the standstill velocity.
    drive.getMotionAspect()->setPositionResolution(1.0);
    drive.getMotionAspect()->setFilterWindowSize(3);
    ASSERT_GT(unit.enable(), 0);
    ::testing::NiceMock<Fakes::FakeCallBackOfDeviceEvents> axis;
    drive.connectToAxis(&axis);
    drive.halt();
    // It brakes by itself to 300, then stands; a count that moves by one is a standing one.
    const struct {
        std::int32_t feedback;
        bool standstill;
    } steps[] = {{100, false}, {200, false}, {300, false}, {300, false}, {300, false},
                 {300, false}, {300, true},  {300, true},  {301, true}};
    for (const auto& step : steps) {
        aspect.setPositionFeedback(step.feedback);
        unit.cycle();
        drive.updateAccumulatedVelocities();
        EXPECT_EQ(drive.isDriveInStandstill(), step.standstill) << step.feedback;
        if (step.standstill) {
            EXPECT_NEAR(drive.getScaledPositionFeedbackDrive(), step.feedback / 131072.0, 1.0 / 131072.0);
        }
    }
}

TEST_F(BusDriveTest, TorqueSetPointsAndActualTorqueUseTheStallTorque)
{
    EXPECT_EQ(failureOf([&] { drive.convertTorqueFromDecipercentageToNm(500); }),
              (Failure{-64, "Stall torque is invalid"}))
        << "not read yet";
    aspect.stallTorqueRaw = 250;
    drive.readContinuousStallTorque(0x6666);
    EXPECT_DOUBLE_EQ(drive.getContinuousStallTorqueInNm(), 2.5);
    EXPECT_DOUBLE_EQ(drive.convertTorqueFromDecipercentageToNm(500), 1.25);

    ASSERT_GT(unit.enable(), 0);
    drive.moveWithVelocityOrTorque(RefValueChain::Physics::MovementValues(0.0, 0.0, 0.0, 1.25));
    EXPECT_EQ(aspect.torqueCommandNow(), 500) << "factor 400 per mille per Nm";

    aspect.actualTorqueMapped = true;
    aspect.actualTorque = -200;
    EXPECT_DOUBLE_EQ(drive.getActualTorque(), -0.5);
    aspect.actualTorqueMapped = false;
    EXPECT_EQ(failureOf([&] { drive.getActualTorque(); }), (Failure{-63, "Actual torque not in cyclic data!"}));
}

// A stall torque of 0 would make the factor infinite and every torque set-point with it.
TEST_F(BusDriveTest, AStallTorqueOfZeroIsRefusedAndTheOldFactorKept)
{
    drive.readContinuousStallTorque(0x6666);
    aspect.stallTorqueRaw = 0;
    EXPECT_EQ(failureOf([&] { drive.readContinuousStallTorque(0x6666); }), (Failure{-64, "Stall torque is invalid"}));
    aspect.stallTorqueReadFails = true;
    EXPECT_EQ(failureOf([&] { drive.readContinuousStallTorque(0x6666); }).code, -67);

    ASSERT_GT(unit.enable(), 0);
    drive.moveWithVelocityOrTorque(RefValueChain::Physics::MovementValues(0.0, 0.0, 0.0, 1.25));
    EXPECT_EQ(aspect.torqueCommandNow(), 500);
    drive.moveWithVelocityOrTorque(RefValueChain::Physics::MovementValues(0.0, 0.0, 0.0, 1e9));
    EXPECT_EQ(aspect.torqueCommandNow(), 32767) << "saturates into 16 bits";
}

TEST_F(BusDriveTest, DirectCommandsAreRefusedWhileAnAxisHoldsTheDrive)
{
    ASSERT_GT(unit.enable(), 0);
    ::testing::NiceMock<Fakes::FakeCallBackOfDeviceEvents> axis;
    drive.connectToAxis(&axis);
    const std::int32_t before = aspect.positionCommandNow();
    EXPECT_EQ(failureOf([&] { drive.writePositionCommandValue(1234); }), (Failure{-34, "Drive is connected to axis"}));
    EXPECT_EQ(failureOf([&] { drive.writeVelocityCommandValue(1234); }), (Failure{-34, "Drive is connected to axis"}));
    EXPECT_EQ(failureOf([&] { drive.enableDriveOnlyIfNoAxisIsConnected(false); }),
              (Failure{-34, "Drive is connected to Axis"}));
    EXPECT_EQ(aspect.positionCommandNow(), before);

    drive.disconnectFromAxis();
    drive.writePositionCommandValue(1234);
    EXPECT_EQ(aspect.positionCommandNow(), 1234);
    EXPECT_EQ(drive.readPositionCommandValue(), 1234);
    drive.enableDriveOnlyIfNoAxisIsConnected(false);
    unit.cycle();
    EXPECT_EQ(aspect.controlWordNow(), 0x0000);
}

TEST_F(BusDriveTest, SetPointsOfADriveThatIsNotReadyAreRefused)
{
    EXPECT_EQ(failureOf([&] { drive.moveRelative(1.0); }), (Failure{-33, "Drive is not enabled"}));
    aspect.busOperational = false;
    EXPECT_EQ(failureOf([&] { drive.writePositionCommandValue(1); }), (Failure{-31, "Sercos not in phase 4"}));
}

TEST_F(BusDriveTest, RelativeMovesAreWrittenInIncrementsAndTheFeedbackIsScaled)
{
    ASSERT_GT(unit.enable(), 0);
    ::testing::NiceMock<Fakes::FakeCallBackOfDeviceEvents> axis;
    drive.connectToAxis(&axis);
    drive.moveRelative(90.0);
    EXPECT_EQ(aspect.positionCommandNow(), 32768);
    unit.cycles(2);
    EXPECT_EQ(aspect.positionFeedbackNow(), 32768);
    EXPECT_EQ(drive.readPositionFeedbackValue(), 32768);
    EXPECT_NEAR(drive.getScaledPositionFeedback(), 90.0, 1e-9);
    EXPECT_NEAR(drive.getScaledPositionFeedbackDrive(), 90.0, 1e-9);

    drive.moveWithVelocityOrTorque(RefValueChain::Physics::MovementValues(0.0, 360.0, 0.0, 0.0));
    EXPECT_EQ(aspect.velocityCommandNow(), 60) << "one revolution per second";
}

TEST_F(BusDriveTest, HaltAndRestart)
{
    EXPECT_FALSE(drive.isHaltCommanded()) << "a drive that is off is not halting";
    ASSERT_GT(unit.enable(), 0);
    EXPECT_FALSE(drive.isHaltCommanded());
    drive.halt();
    EXPECT_EQ(aspect.controlWordNow(), 0xC000);
    EXPECT_TRUE(drive.isHaltCommanded()) << "told to halt, before it stands";
    unit.cycles(2);
    EXPECT_EQ(aspect.statusWordNow(), 0xC010);
    EXPECT_TRUE(drive.isDriveStatusHalt());
    EXPECT_TRUE(drive.isDriveStatusActive());
    drive.restartAfterHalt();
    EXPECT_EQ(aspect.controlWordNow(), Enabled);
    EXPECT_FALSE(drive.isHaltCommanded());
    unit.cycles(2);
    EXPECT_FALSE(drive.isDriveStatusHalt());
    drive.leaveOperationStateWithStop();
    EXPECT_EQ(aspect.controlWordNow(), 0x6000);
}

// While the drive halts by itself it brakes on its own and takes no position command: what
// it is sent is the position it reports, whatever its axis hands out meanwhile, so that its
// release moves nothing; the axis's moves after the release go on from where it stands.
TEST_F(BusDriveTest, ADriveThatHaltsByItselfIsSentItsOwnPositionUntilItIsReleased)
{
    ASSERT_GT(unit.enable(), 0);
    ::testing::NiceMock<Fakes::FakeCallBackOfDeviceEvents> axis;
    drive.connectToAxis(&axis);
    drive.moveRelative(90.0);
    unit.cycles(2);
    ASSERT_EQ(aspect.positionFeedbackNow(), 32768);

    drive.halt();
    // The drive brakes past where the axis last sent it, the axis follows it with moves of
    // its own.
    const std::int32_t braking[] = {33100, 33300, 33350, 33351, 33351};
    for (const std::int32_t feedback : braking) {
        drive.moveRelative(5.0);
        aspect.setPositionFeedback(feedback);
        unit.cycle();
        EXPECT_EQ(aspect.positionCommandNow(), feedback);
    }
    EXPECT_TRUE(drive.isDriveStatusHalt());

    drive.restartAfterHalt();
    drive.moveRelative(0.0);
    EXPECT_EQ(aspect.positionCommandNow(), 33351) << "released where it stands";
    unit.cycles(2);
    EXPECT_EQ(aspect.positionFeedbackNow(), 33351);
    drive.moveRelative(90.0);
    EXPECT_EQ(aspect.positionCommandNow(), 33351 + 32768);
    unit.cycle();
    EXPECT_EQ(aspect.positionCommandNow(), 33351 + 32768) << "a following drive's command is the axis's";
}

// The drive ignores its command values while it is not enabled: they follow its actual
// values, so that nothing jumps when it is enabled.
TEST_F(BusDriveTest, ADriveThatIgnoresItsCommandValuesGetsItsFeedbackMirrored)
{
    aspect.setPositionFeedback(5000);
    unit.cycle();
    EXPECT_EQ(aspect.positionCommandNow(), 5000);
    EXPECT_GE(aspect.mirrorCalls.load(), 1u);
    EXPECT_EQ(aspect.velocityCommandNow(), 0);
    EXPECT_NEAR(drive.getScaledPositionFeedback(), 5000 * 360.0 / 131072.0, 1e-9);
}

// An inverted drive turns the other way round than the axis's units count: every set-point
// it is given and every actual value read from it is turned round alike, so that axis and
// drive agree on the direction of a move whatever the mode.
TEST_F(BusDriveTest, AnInvertedDriveIsCommandedAndReadInTheAxisDirection)
{
    drive.getMotionAspect()->setInvertDirection(true);
    aspect.stallTorqueRaw = 250;
    drive.readContinuousStallTorque(0x6666);
    ASSERT_GT(unit.enable(), 0);
    ::testing::NiceMock<Fakes::FakeCallBackOfDeviceEvents> axis;
    drive.connectToAxis(&axis);

    drive.moveRelative(90.0);
    EXPECT_EQ(aspect.positionCommandNow(), -32768);
    unit.cycles(2);
    EXPECT_NEAR(drive.getScaledPositionFeedback(), 90.0, 1e-9);

    drive.moveWithVelocityOrTorque(RefValueChain::Physics::MovementValues(0.0, 360.0, 0.0, 1.25));
    EXPECT_EQ(aspect.velocityCommandNow(), -60) << "one revolution per second the other way round";
    EXPECT_EQ(aspect.torqueCommandNow(), -500);

    aspect.actualTorqueMapped = true;
    aspect.actualTorque = -200;
    EXPECT_DOUBLE_EQ(drive.getActualTorque(), 0.5) << "the drive's torque the other way round";
}

// While the drive ignores its command values, its velocity command is its own velocity, in
// its own direction: inverted or not, the drive is told to keep turning as it turns.
TEST(BusDriveMirroring, TheMirroredVelocityIsTheDrivesOwnWhateverTheInversion)
{
    for (const bool inverted : {false, true}) {
        SCOPED_TRACE(inverted ? "inverted" : "not inverted");
        DriveUnderTest unit;
        unit.drive.getMotionAspect()->setInvertDirection(inverted);
        // 2048 increments a millisecond: 15.625 revolutions per second, 937.5 rpm.
        for (std::int32_t increments = 0; increments <= 5 * 2048; increments += 2048) {
            unit.aspect.setPositionFeedback(increments);
            unit.cycle();
        }
        EXPECT_EQ(unit.aspect.velocityCommandNow(), 937);
        EXPECT_NEAR(unit.drive.getScaledVelocityFeedback(), (inverted ? -1.0 : 1.0) * 937.5 * 6.0, 1e-6);
    }
}

TEST_F(BusDriveTest, WhileTheBusIsDownTheCycleOnlyClearsTheControlWordAndAResetControlKeepsTheDriveDisabled)
{
    ASSERT_GT(unit.enable(), 0);
    aspect.busOperational = false;
    unit.cycle();
    EXPECT_EQ(aspect.controlWordNow(), 0x0000);
    aspect.busOperational = true;
    drive.resetDeviceControl();
    EXPECT_EQ(aspect.connectionControlResets.load(), 1u);
    unit.cycles(3);
    EXPECT_EQ(aspect.controlWordNow(), 0x0000) << "disabled until enabled again";
    ASSERT_GT(unit.enable(), 0);
}

// The PLC's tasks read the drive's status while the hardware fills its telegram in the
// motion task: they are shown the word as the motion task read it in its last cycle.
TEST_F(BusDriveTest, ThePlcSeesTheStatusAsTheMotionTaskReadItInItsLastCycle)
{
    aspect.plantActive = false;
    unit.cycle();
    const std::uint16_t seen = drive.getStatusWord();
    EXPECT_EQ(seen, aspect.statusWordNow());
    aspect.setStatusWord(0xE000); // ready, with an error
    EXPECT_EQ(drive.getStatusWord(), seen) << "not before the motion task read it";
    EXPECT_FALSE(drive.checkError());

    drive.updateDeviceStatus(DeviceAPI::ReadingSpan::ofCycles(1, 0.001), 99);
    EXPECT_EQ(drive.getStatusWord(), 0xE000);
    EXPECT_TRUE(drive.checkError());
    EXPECT_TRUE(drive.checkEnabled());
    EXPECT_FALSE(drive.isReadyForPowerOn()) << "not with an error";
    EXPECT_EQ(drive.getCsxModeFromStatusWord(), RefValueChain::OperationModeStatus::NotAvailable);
    aspect.setStatusWord(0xD000); // ready, a warning, no error
    drive.updateDeviceStatus(DeviceAPI::ReadingSpan::ofCycles(1, 0.001), 100);
    EXPECT_TRUE(drive.isDriveWarningActive());
    EXPECT_FALSE(drive.checkError());
    EXPECT_EQ(drive.getCsxModeFromStatusWord(), drive.getOperationModeFromStatusWord());
}

// Before the cyclic data exists the words have no data: the cyclic control clears the
// control word every cycle while the bus is down, and that must do nothing.
TEST(BusDriveWithoutCyclicData, TheCycleAndTheQueriesWorkOnNoData)
{
    DriveUnderTest unit(false, true);
    unit.aspect.busOperational = false;
    EXPECT_NO_THROW(unit.cycles(3));
    EXPECT_EQ(unit.drive.getControlWord(), 0u);
    EXPECT_EQ(unit.drive.getStatusWord(), 0u);
    EXPECT_FALSE(unit.drive.getError());
    unit.aspect.busOperational = true;
    EXPECT_NO_THROW(unit.cycles(3));
    EXPECT_FALSE(unit.drive.isEnabled());
    EXPECT_EQ(unit.drive.readPositionFeedbackValue(), 0);
}

// An exception inside the cyclic control must not leave "Drive data pointer lock" taken,
// or the next cycle (and every PLC query) would wait for ever.
TEST_F(BusDriveTest, AnExceptionInTheCyclicControlGivesTheDataLockAndGoesOn)
{
    ASSERT_GT(unit.enable(), 0);
    Os::testing::injectMutexFailure("Axis lock in motion device", Os::testing::MutexOperation::lock);
    EXPECT_EQ(failureOf([&] { unit.cycle(); }), (Failure{-67, "takeAxisLock"}));
    EXPECT_FALSE(aspect.isCyclicDataLockHeld());
    EXPECT_NO_THROW(unit.cycle());

    aspect.unlockFails = true;
    EXPECT_EQ(failureOf([&] { unit.drive.controlDevice(DeviceAPI::ReadingSpan::ofCycles(1, 0.001), 99); }), (Failure{-32, "unlock cyclic data"}));
    aspect.unlockFails = false;
    aspect.lockFails = true;
    EXPECT_EQ(failureOf([&] { unit.drive.controlDevice(DeviceAPI::ReadingSpan::ofCycles(1, 0.001), 100); }), (Failure{-32, "lock cyclic data"}));
    aspect.lockFails = false;
    EXPECT_FALSE(aspect.isCyclicDataLockHeld());
    EXPECT_EQ(aspect.nestedLockAttempts.load(), 0u);
    Os::testing::clearMutexFailures();
}

TEST(SimulatedBusDrive, KeepsItsReferenceValuesAndTouchesNoBus)
{
    DriveUnderTest unit(true, false);
    BusDrive& drive = unit.drive;
    drive.enable(true);
    unit.cycles(3);
    EXPECT_EQ(unit.aspect.controlWordNow(), 0x0000) << "a simulated drive has no control word";
    EXPECT_TRUE(drive.isEnabled());
    EXPECT_FALSE(drive.isDriveReadyAndPowerApplied());
    drive.moveWithVelocityOrTorque(RefValueChain::Physics::MovementValues(0.0, 12.0, 3.0, 7.0));
    drive.moveRelative(5.0);
    EXPECT_DOUBLE_EQ(drive.getScaledVelocityFeedback(), 12.0);
    EXPECT_DOUBLE_EQ(drive.getScaledAccelerationFeedback(), 3.0);
    EXPECT_DOUBLE_EQ(drive.getScaledPositionFeedback(), 5.0);
    EXPECT_EQ(unit.aspect.velocityCommandNow(), 0);
    EXPECT_EQ(unit.aspect.positionCommandNow(), 0);
    EXPECT_EQ(failureOf([&] { drive.getActualTorque(); }).code, -66);

    drive.setCsxOperationMode(OperationMode::Position);
    EXPECT_EQ(drive.getOperationModeFromStatusWord(), OperationModeStatus::Position) << "its commanded mode";
    unit.aspect.requestToLeavePending = true;
    EXPECT_EQ(drive.getOperationModeFromStatusWord(), OperationModeStatus::NotAvailable);
    unit.aspect.requestToLeavePending = false;

    drive.enable(false);
    EXPECT_DOUBLE_EQ(drive.getScaledVelocityFeedback(), 0.0) << "stops at once";
    EXPECT_DOUBLE_EQ(drive.getScaledAccelerationFeedback(), 0.0);
    EXPECT_FALSE(drive.isEnabled());
}

TEST_F(BusDriveTest, TheStatusRecordOfARealDrive)
{
    using Status = DeviceAPI::Drives::AxisSpecificDriveStatus;
    unit.cycle();
    Status status = drive.getCurrentAxisSpecificDriveStatus();
    EXPECT_TRUE(status.readyAndPowerApplied);
    EXPECT_FALSE(status.enabled);
    EXPECT_TRUE(status.hasToBeFollowed);
    ASSERT_GT(unit.enable(), 0);
    drive.performFirstCycleInOperationStateInitialization();
    status = drive.getCurrentAxisSpecificDriveStatus();
    EXPECT_TRUE(status.enabled);
    EXPECT_TRUE(status.statusActive);
    EXPECT_FALSE(status.hasToBeFollowed);
    EXPECT_FALSE(status.readyAndPowerApplied);
    EXPECT_TRUE(status.wasInOperationStateInLastCycle);
    EXPECT_FALSE(status.error);
    aspect.injectedError = true;
    unit.cycle();
    status = drive.getCurrentAxisSpecificDriveStatus();
    EXPECT_TRUE(status.error);
    EXPECT_FALSE(status.enabled);
    EXPECT_EQ(drive.getOperationModeFromStatusWord(), OperationModeStatus::NotAvailable);
    aspect.communicationState = 2;
    EXPECT_TRUE(drive.isCommunicationToDeviceLost());
    aspect.diagnosticErrorCode = -4321;
    EXPECT_EQ(drive.getErrorCodeFromDiagnosticNumber(), 0) << "read only while communicating";
    aspect.communicationState = 0;
    EXPECT_EQ(drive.getErrorCodeFromDiagnosticNumber(), -4321);
}

// Only its axis enables a drive it holds, so letting the drive go the axis takes that enable
// with it. A drive that operates halts first (braking by itself, it neither keeps its last
// set-point nor stops dead on it) and is disabled once it reports the halt; one that does not
// operate yet or is in error is disabled at once; a simulated one stops at once. A drive let
// go of disabled is left as it is.
TEST_F(BusDriveTest, ADriveItsAxisLetsGoOfWhileEnabledHaltsAndIsDisabledOnceItStands)
{
    ::testing::NiceMock<Fakes::FakeCallBackOfDeviceEvents> axis;
    ASSERT_GT(unit.enable(), 0);
    drive.connectToAxis(&axis);
    unit.cycles(2);
    drive.disconnectFromAxis();
    EXPECT_EQ(aspect.controlWordNow(), Enabled) << "the cycle stops it";
    unit.cycle();
    EXPECT_EQ(aspect.controlWordNow(), 0xC000) << "halted";
    EXPECT_TRUE(drive.isEnabled());
    unit.cycle();
    EXPECT_EQ(aspect.statusWordNow(), 0xC010);
    EXPECT_EQ(aspect.controlWordNow(), 0x0000) << "disabled in the cycle that sees it halted";
    unit.cycles(2);
    EXPECT_FALSE(drive.isEnabled());
    EXPECT_EQ(aspect.controlWordNow(), 0x0000);

    // The next axis takes it disabled and enables it again.
    drive.connectToAxis(&axis);
    ASSERT_GT(unit.enable(), 0);
    EXPECT_EQ(aspect.controlWordNow(), Enabled);
    unit.cycles(3);
    EXPECT_EQ(aspect.controlWordNow(), Enabled) << "a new axis's drive is its own";

    // Let go of before it answered its enable: disabled at once.
    drive.enable(false);
    unit.cycles(17);
    aspect.plantDelay = 5;
    drive.enable(true);
    unit.cycle();
    drive.disconnectFromAxis();
    unit.cycle();
    EXPECT_EQ(aspect.controlWordNow(), 0x0000);
    unit.cycles(6);
    EXPECT_FALSE(drive.isEnabled());
    aspect.plantDelay = 1;

    // Let go of in error: disabled at once.
    drive.connectToAxis(&axis);
    ASSERT_GT(unit.enable(), 0);
    aspect.injectedError = true;
    unit.cycle();
    drive.disconnectFromAxis();
    unit.cycle();
    EXPECT_EQ(aspect.controlWordNow(), 0x0000);
    aspect.injectedError = false;

    // Let go of disabled: nothing is written.
    drive.connectToAxis(&axis);
    unit.cycles(2);
    drive.disconnectFromAxis();
    unit.cycles(2);
    EXPECT_EQ(aspect.controlWordNow(), 0x0000);
    EXPECT_FALSE(drive.isEnabled());
}

// The master no longer hears from the drive (its AT lost: the status word stays the last one
// that came) while the axis has it enabled: the drive halts by itself and is disabled once a
// status word shows it standing in its halt, and reports an error until then, also once the
// master's latch is reset. One whose own error comes in is disabled at once; one without an
// enable, or one the bus's reconnection resets, is left as it is.
TEST_F(BusDriveTest, ADriveTheMasterLosesTouchWithHaltsAndIsDisabledOnceItStands)
{
    constexpr std::uint32_t NoDataReceived = 3;
    ::testing::NiceMock<Fakes::FakeCallBackOfDeviceEvents> axis;
    drive.connectToAxis(&axis);
    const auto loseTouch = [&] {
        aspect.plantActive = false;
        aspect.diagnosisError = true;
        aspect.communicationState = static_cast<int>(NoDataReceived);
        ASSERT_TRUE(drive.isCommunicationToDeviceLost());
    };
    const auto regainTouch = [&] {
        aspect.diagnosisError = false;
        aspect.communicationState = -1;
    };

    drive.bringToRestAfterLostTouch();
    unit.cycles(2);
    EXPECT_EQ(aspect.controlWordNow(), 0x0000) << "a drive without an enable is left as it is";
    EXPECT_FALSE(drive.getError());

    ASSERT_GT(unit.enable(), 0);
    unit.cycles(2);
    loseTouch();
    drive.bringToRestAfterLostTouch();
    unit.cycle();
    EXPECT_EQ(aspect.controlWordNow(), 0xC000) << "halted";
    regainTouch();
    unit.cycles(3);
    EXPECT_EQ(aspect.controlWordNow(), 0xC000) << "still running as far as the master knows";
    EXPECT_TRUE(drive.getError()) << "not yet the axis's again";
    EXPECT_TRUE(drive.getCurrentAxisSpecificDriveStatus().error);
    aspect.plantActive = true;
    unit.cycle();
    EXPECT_EQ(aspect.statusWordNow() & FakeDriveBusAspect::HaltAcknowledged, FakeDriveBusAspect::HaltAcknowledged);
    EXPECT_EQ(aspect.controlWordNow(), 0x0000) << "disabled in the cycle that sees it halted";
    EXPECT_FALSE(drive.getError());
    unit.cycles(2);
    EXPECT_FALSE(drive.isEnabled());

    // Its own error: disabled at once.
    ASSERT_GT(unit.enable(), 0);
    loseTouch();
    aspect.plantActive = true;
    aspect.injectedError = true;
    drive.bringToRestAfterLostTouch();
    unit.cycle();
    EXPECT_EQ(aspect.controlWordNow(), 0x0000);
    aspect.injectedError = false;
    regainTouch();

    // The bus's reconnection resets the drive's control: nothing is left to bring to rest.
    ASSERT_GT(unit.enable(), 0);
    loseTouch();
    drive.bringToRestAfterLostTouch();
    regainTouch();
    drive.resetDeviceControl();
    EXPECT_FALSE(drive.getError());
}

TEST(SimulatedBusDrive, ItsAxisLettingItGoWhileEnabledStopsAndDisablesIt)
{
    DriveUnderTest unit(true, false);
    BusDrive& drive = unit.drive;
    ::testing::NiceMock<Fakes::FakeCallBackOfDeviceEvents> axis;
    drive.connectToAxis(&axis);
    drive.enable(true);
    unit.cycles(2);
    drive.moveWithVelocityOrTorque(RefValueChain::Physics::MovementValues(0.0, 12.0, 3.0, 7.0));
    ASSERT_TRUE(drive.isEnabled());
    drive.disconnectFromAxis();
    EXPECT_FALSE(drive.isEnabled());
    EXPECT_DOUBLE_EQ(drive.getScaledVelocityFeedback(), 0.0);
    EXPECT_DOUBLE_EQ(drive.getScaledAccelerationFeedback(), 0.0);
}

} // namespace
