/*
 * Pins down the behaviour of a drive that has no hardware behind it: set-points written to it come
 * straight back as feedback. Each test builds its own drive and calls it directly, with no axis,
 * bus or cycle running. The tests cover the starting state, the set-points that take effect, the
 * calls that leave position and velocity alone, the status derived from the enable flag, and the
 * fixed answers to device queries.
 */
#include "RefValueChain/Axis/VirtualDrive.hpp"
#include "common/TestFileScope.hpp"

#include <gtest/gtest.h>

namespace ZV_TEST_FILE_NAMESPACE {

using RefValueChain::VirtualDrive;
using RefValueChain::Physics::MovementValues;

TEST(VirtualDrive, StartsConnectedDisabledAtZero)
{
    VirtualDrive drive;
    EXPECT_TRUE(drive.isConnectedToAxis());
    EXPECT_FALSE(drive.isEnabled());
    EXPECT_EQ(drive.getScaledPositionFeedback(), 0.0);
    EXPECT_EQ(drive.getScaledPositionFeedbackLastCycle(), 0.0);
    EXPECT_EQ(drive.getScaledVelocityFeedback(), 0.0);
    EXPECT_EQ(drive.getScaledAccelerationFeedback(), 0.0);
}

// One position is reference and feedback at once: the drive is where it was told to be.
TEST(VirtualDrive, FollowsItsSetPoints)
{
    VirtualDrive drive;
    const double moves[] = {1.5, 2.0, -0.5};
    double expected = 0.0;
    for (double move : moves) {
        // Traced: the moves lead to 1.5, 3.5 and 3.0, while the last-cycle value trails one move
        // behind with 0.0, 1.5 and 3.5. The steps are exact in binary, so comparing without a
        // tolerance holds.
        const double before = expected;
        drive.moveRelative(move);
        expected += move;
        EXPECT_EQ(drive.getScaledPositionFeedback(), expected);
        EXPECT_EQ(drive.getScaledPositionFeedbackDrive(), expected);
        EXPECT_EQ(drive.getScaledPositionFeedbackInLimits(), expected);
        EXPECT_EQ(drive.getScaledPositionFeedbackLastCycle(), before);
    }

    drive.setReferencePosition(10.0);
    EXPECT_EQ(drive.getScaledPositionFeedback(), 10.0);
    // A coordinate shift moves the position but is no movement of the last cycle.
    drive.setRelativePosition(-360.0);
    EXPECT_EQ(drive.getScaledPositionFeedback(), -350.0);
    // Still the 3.5 from before the final moveRelative. Had setReferencePosition recorded its
    // predecessor, this would be 3.0.
    EXPECT_EQ(drive.getScaledPositionFeedbackLastCycle(), 3.5);

    drive.setReferenceVelocity(4.0);
    drive.setReferenceAcceleration(-8.0);
    EXPECT_EQ(drive.getScaledVelocityFeedback(), 4.0);
    EXPECT_EQ(drive.getScaledAccelerationFeedback(), -8.0);
}

TEST(VirtualDrive, IgnoresWhatARealDriveWouldDoByItself)
{
    VirtualDrive drive;
    // Gives the drive a position other than zero, so that a call which reset it would show up as
    // well as one that moved it.
    drive.moveRelative(3.0);
    drive.moveWithVelocityOrTorque(MovementValues(100.0, 50.0, 20.0, 5.0));
    drive.setFeedbackAsRefPosition();
    drive.updatePositionCommandValue();
    drive.setAbsolutePositionInUserCoordinates(99.0);
    drive.configureScaler(42.0, 7);
    drive.setModuloPeriod(360.0);
    drive.halt();
    drive.leaveOperationStateWithStop();
    EXPECT_EQ(drive.getScaledPositionFeedback(), 3.0);
    EXPECT_EQ(drive.getScaledVelocityFeedback(), 0.0);
    // The 360.0 passed above is not kept; the period stays 0.0.
    EXPECT_EQ(drive.getModuloPeriod(), 0.0);
}


TEST(VirtualDrive, EnableDecidesStatusAndFollowing)
{
    VirtualDrive drive;
    // The third pass checks that enabling works again after a disable. Status is read straight
    // after enable(), with no cycle in between.
    for (bool on : {true, false, true}) {
        drive.enable(on);
        const auto status = drive.getCurrentAxisSpecificDriveStatus();
        EXPECT_EQ(status.enabled, on);
        EXPECT_EQ(status.statusActive, on);
        EXPECT_EQ(status.hasToBeFollowed, !on);
        EXPECT_FALSE(status.error);
        EXPECT_FALSE(status.readyAndPowerApplied);
        // Expected true even while disabled and on the first pass, so it does not depend on
        // enable().
        EXPECT_TRUE(status.wasInOperationStateInLastCycle);
        EXPECT_EQ(drive.isReadyToOperate(), on);
        EXPECT_EQ(drive.isDriveStatusActive(), on);
    }
}

TEST(VirtualDrive, ConnectionFlagFollowsConnectAndDisconnect)
{
    VirtualDrive drive;
    drive.disconnectFromAxis();
    EXPECT_FALSE(drive.isConnectedToAxis());
    // The flag is set even for a null axis.
    drive.connectToAxis(nullptr);
    EXPECT_TRUE(drive.isConnectedToAxis());
}

TEST(VirtualDrive, AnswersAsASimulatedDriveWithoutBus)
{
    VirtualDrive drive;
    EXPECT_EQ(drive.getType(), 0) << "never connectable as a drive";
    EXPECT_EQ(drive.getCurrentWorkingMode(), DeviceAPI::WorkingMode::Simulated);
    EXPECT_EQ(drive.getOperationModeFromCommandWord(), RefValueChain::OperationMode::Position);
    EXPECT_EQ(drive.getOperationModeFromStatusWord(), RefValueChain::OperationModeStatus::Position);
    EXPECT_EQ(drive.getMappedDatasForCyclicSynchronousDriveModes(), 0);
    EXPECT_EQ(drive.getTriedMappedDatasForCyclicSynchronousDriveModes(), 0);
    // Callers have to expect null here, as there is no bus to talk to.
    EXPECT_EQ(drive.getSlaveAsyncBusCommunicationAspect(), nullptr);
    EXPECT_EQ(drive.checkAndExecuteDeviceReset(), DeviceAPI::PlcLibDefined::DeviceResetState::Done);
    EXPECT_FALSE(drive.isCommunicationToDeviceLost());
    EXPECT_FALSE(drive.getTimeoutError());
    EXPECT_FALSE(drive.hasOperationModeSwitchTakenTooLong());
    // False even though a fresh drive reports velocity 0.0, so standstill cannot be read from this
    // answer.
    EXPECT_FALSE(drive.isDriveInStandstill());
    EXPECT_FALSE(drive.isDriveStatusHalt());
    EXPECT_EQ(drive.getContinuousStallTorqueInNm(), 0.0);
    EXPECT_NO_THROW(drive.throwExceptionOnDeviceError());
}

} // namespace
