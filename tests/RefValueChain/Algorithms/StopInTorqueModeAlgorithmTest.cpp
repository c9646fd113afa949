#include "RefValueChain/Algorithms/StopInTorqueModeAlgorithm.hpp"
#include "RefValueChain/RefPosGeneratorException.hpp"
#include "common/TestFileScope.hpp"

#include "AlgorithmTestSupport.hpp"
#include "fakes/FakeAxisSpecificDrive.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace ZV_TEST_FILE_NAMESPACE {

using namespace RefValueChain;
using ::testing::InSequence;
using ::testing::NiceMock;
using ::testing::Return;

class StopInTorqueModeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        algorithm.setMotionJobSpecificDriveIf(&drive);
        algorithm.setParameters(nullptr);
        algorithm.prepare(Physics::MovementValues(50.0, 20.0, 1.0, 3.5, 4));
    }

    NiceMock<Fakes::FakeAxisSpecificDrive> drive;
    StopInTorqueModeAlgorithm algorithm;
};



TEST_F(StopInTorqueModeTest, PreparedFromPositionAndTorque)
{
    EXPECT_EQ(algorithm.getCurrentDefinitionRangeSection(), DefinitionRangeSection::InDefinitionRange);
    EXPECT_DOUBLE_EQ(algorithm.getMovementValues().position, 50.0);
    EXPECT_DOUBLE_EQ(algorithm.getMovementValues().torque, 3.5);
}

TEST_F(StopInTorqueModeTest, HaltsTheDriveAndFollowsItUntilItStandsInHalt)
{
    // Before the drive showed its halt the axis followed it and handed the stop its speed.
    algorithm.forceMovementValues(Physics::MovementValues(50.5, 24.35, -3.0, 3.5, 4));
    // The first cycle at rest in its halt: the axis takes the drive's position, at rest; the
    // drive stays halted.
    {
        InSequence order;
        EXPECT_CALL(drive, updateAccumulatedVelocities());
        EXPECT_CALL(drive, halt());
        EXPECT_CALL(drive, isDriveInStandstill()).WillOnce(Return(true));
        EXPECT_CALL(drive, isDriveStatusHalt()).WillOnce(Return(true));
        EXPECT_CALL(drive, getScaledPositionFeedbackDrive()).WillOnce(Return(51.25));
    }
    EXPECT_CALL(drive, restartAfterHalt()).Times(0);
    algorithm.calculateMovement(5);
    EXPECT_EQ(algorithm.getCurrentDefinitionRangeSection(), DefinitionRangeSection::InDefinitionRange);
    EXPECT_DOUBLE_EQ(algorithm.getMovementValues().position, 51.25);
    EXPECT_EQ(algorithm.getMovementValues().velocity, 0.0);
    EXPECT_EQ(algorithm.getMovementValues().acceleration, 0.0);
    ::testing::Mock::VerifyAndClearExpectations(&drive);

    // The second: released where it stands.
    {
        InSequence order;
        EXPECT_CALL(drive, updateAccumulatedVelocities());
        EXPECT_CALL(drive, halt());
        EXPECT_CALL(drive, isDriveInStandstill()).WillOnce(Return(true));
        EXPECT_CALL(drive, isDriveStatusHalt()).WillOnce(Return(true));
        EXPECT_CALL(drive, restartAfterHalt());
        EXPECT_CALL(drive, getScaledPositionFeedbackDrive()).WillOnce(Return(51.25));
    }
    algorithm.calculateMovement(6);
    EXPECT_EQ(algorithm.getCurrentDefinitionRangeSection(), DefinitionRangeSection::SteadyStateInDefinitionRange);
    EXPECT_DOUBLE_EQ(algorithm.getMovementValues().position, 51.25);
    EXPECT_DOUBLE_EQ(algorithm.getMovementValues().torque, 3.5);
    EXPECT_EQ(algorithm.getMovementValues().timeStamp, 6U);
    ::testing::Mock::VerifyAndClearExpectations(&drive);

    // Once stopped the drive is left alone.
    EXPECT_CALL(drive, halt()).Times(0);
    EXPECT_CALL(drive, getScaledPositionFeedbackDrive()).Times(0);
    algorithm.calculateMovement(7);
    EXPECT_DOUBLE_EQ(algorithm.getMovementValues().position, 51.25);
}

// The status word reports the halt a cycle before the axis sees the drive's last braking
// step: a cycle at rest between cycles in motion, or the first of a new preparation, releases
// nothing.
TEST_F(StopInTorqueModeTest, ReleasesTheDriveOnlyAfterTwoCyclesRunningAtRestInItsHalt)
{
    struct Cycle {
        bool standstill;
        bool halted;
        bool released;
    };
    const Cycle cycles[] = {{true, true, false},  {false, true, false}, {true, true, false},
                            {true, false, false}, {true, true, false},  {true, true, true}};
    ON_CALL(drive, getScaledPositionFeedbackDrive()).WillByDefault(Return(49.0));
    unsigned int stamp = 5;
    for (const Cycle& c : cycles) {
        SCOPED_TRACE(stamp);
        ON_CALL(drive, isDriveInStandstill()).WillByDefault(Return(c.standstill));
        ON_CALL(drive, isDriveStatusHalt()).WillByDefault(Return(c.halted));
        EXPECT_CALL(drive, restartAfterHalt()).Times(c.released ? 1 : 0);
        algorithm.calculateMovement(stamp++);
        EXPECT_EQ(algorithm.getCurrentDefinitionRangeSection(),
                  c.released ? DefinitionRangeSection::SteadyStateInDefinitionRange
                             : DefinitionRangeSection::InDefinitionRange);
        ::testing::Mock::VerifyAndClearExpectations(&drive);
    }

    // Prepared anew, the count starts again.
    algorithm.prepare(Physics::MovementValues(49.0, 0.0, 0.0, 0.0));
    ON_CALL(drive, isDriveInStandstill()).WillByDefault(Return(true));
    ON_CALL(drive, isDriveStatusHalt()).WillByDefault(Return(true));
    EXPECT_CALL(drive, restartAfterHalt()).Times(0);
    algorithm.calculateMovement(stamp++);
    EXPECT_EQ(algorithm.getCurrentDefinitionRangeSection(), DefinitionRangeSection::InDefinitionRange);
}

struct DriveStatusCase {
    bool standstill;
    bool halted;
};

class StopInTorqueModeStatus : public StopInTorqueModeTest, public ::testing::WithParamInterface<DriveStatusCase> {};

TEST_P(StopInTorqueModeStatus, KeepsHaltingUntilStandstillAndHaltStatusTogether)
{
    const DriveStatusCase& c = GetParam();
    ON_CALL(drive, isDriveInStandstill()).WillByDefault(Return(c.standstill));
    ON_CALL(drive, isDriveStatusHalt()).WillByDefault(Return(c.halted));
    ON_CALL(drive, getScaledPositionFeedbackDrive()).WillByDefault(Return(49.0));
    EXPECT_CALL(drive, halt()).Times(2);
    EXPECT_CALL(drive, restartAfterHalt()).Times(0);

    for (unsigned int cycle = 5; cycle < 7; ++cycle) {
        algorithm.calculateMovement(cycle);
        EXPECT_EQ(algorithm.getCurrentDefinitionRangeSection(), DefinitionRangeSection::InDefinitionRange);
        EXPECT_DOUBLE_EQ(algorithm.getMovementValues().position, 49.0);
    }
}

INSTANTIATE_TEST_SUITE_P(Table, StopInTorqueModeStatus,
                         ::testing::Values(DriveStatusCase{false, false}, DriveStatusCase{true, false},
                                           DriveStatusCase{false, true}));

// A drive that another told to halt (the restore after a torque homing) is neither halted nor
// released by the stop: the stop follows it while it halts and ends once it stands released.
// The other may release it before the axis sees it stand: from then on the axis's position is
// the drive's command, and the stop holds where it last saw the drive instead of handing the
// drive its own (filtered, compensated) feedback, which would let it run on.
TEST_F(StopInTorqueModeTest, FollowsAHaltThatAnotherReleasesAndHoldsOnceReleasedUntilTheDriveStands)
{
    algorithm.setHaltsTheDrive(false);
    algorithm.prepare(Physics::MovementValues(50.0, 20.0, 1.0, 3.5, 4));
    // The speed the axis handed it while following the drive before its halt.
    algorithm.forceMovementValues(Physics::MovementValues(50.0, 20.0, 1.0, 3.5, 4));
    EXPECT_CALL(drive, halt()).Times(0);
    EXPECT_CALL(drive, restartAfterHalt()).Times(0);
    EXPECT_CALL(drive, updateAccumulatedVelocities()).Times(5);
    struct Step {
        bool standstill;
        bool haltCommanded;
        double feedback;
        double position;
        bool ends;
    };
    // Braking, standing halted, released but still moving (twice), standing released.
    const Step steps[] = {{false, true, 50.5, 50.5, false},
                          {true, true, 50.75, 50.75, false},
                          {false, false, 50.8, 50.75, false},
                          {false, false, 50.9, 50.75, false},
                          {true, false, 50.76, 50.75, true}};
    unsigned int cycle = 5;
    for (const Step& step : steps) {
        SCOPED_TRACE(cycle);
        ON_CALL(drive, isDriveInStandstill()).WillByDefault(Return(step.standstill));
        ON_CALL(drive, isHaltCommanded()).WillByDefault(Return(step.haltCommanded));
        ON_CALL(drive, isDriveStatusHalt()).WillByDefault(Return(step.haltCommanded && step.standstill));
        ON_CALL(drive, getScaledPositionFeedbackDrive()).WillByDefault(Return(step.feedback));
        algorithm.calculateMovement(cycle++);
        EXPECT_EQ(algorithm.getCurrentDefinitionRangeSection(),
                  step.ends ? DefinitionRangeSection::SteadyStateInDefinitionRange
                            : DefinitionRangeSection::InDefinitionRange);
        EXPECT_DOUBLE_EQ(algorithm.getMovementValues().position, step.position);
    }
    EXPECT_EQ(algorithm.getMovementValues().velocity, 0.0) << "it ends at rest";
    EXPECT_EQ(algorithm.getMovementValues().acceleration, 0.0);
    // A shift of the axis's coordinates while it holds is its own.
    algorithm.setPositionRelative(-360.0);
    algorithm.calculateMovement(cycle);
    EXPECT_DOUBLE_EQ(algorithm.getMovementValues().position, 50.75 - 360.0);
}

// The drive's position is the axis's while the stop follows it: a shift of the axis's
// coordinates (a modulo wrap) moves the feedback as well and is not added a second time. At
// rest the shift is the stop's own.
TEST_F(StopInTorqueModeTest, APositionShiftIsTheFeedbacksWhileFollowingAndItsOwnAtRest)
{
    ON_CALL(drive, isDriveInStandstill()).WillByDefault(Return(false));
    ON_CALL(drive, getScaledPositionFeedbackDrive()).WillByDefault(Return(370.0));
    algorithm.calculateMovement(5);
    algorithm.setPositionRelative(-360.0);
    EXPECT_DOUBLE_EQ(algorithm.getMovementValues().position, 10.0);
    ON_CALL(drive, getScaledPositionFeedbackDrive()).WillByDefault(Return(10.5));
    algorithm.calculateMovement(6);
    EXPECT_DOUBLE_EQ(algorithm.getMovementValues().position, 10.5);

    ON_CALL(drive, isDriveInStandstill()).WillByDefault(Return(true));
    ON_CALL(drive, isDriveStatusHalt()).WillByDefault(Return(true));
    algorithm.calculateMovement(7);
    algorithm.calculateMovement(8);
    ASSERT_EQ(algorithm.getCurrentDefinitionRangeSection(), DefinitionRangeSection::SteadyStateInDefinitionRange);
    algorithm.setPositionRelative(-360.0);
    algorithm.calculateMovement(9);
    EXPECT_DOUBLE_EQ(algorithm.getMovementValues().position, 10.5 - 360.0);
}

TEST(StopInTorqueModeAlgorithm, CalculationBeforePreparationIsRefusedWithZeroTorque)
{
    NiceMock<Fakes::FakeAxisSpecificDrive> drive;
    StopInTorqueModeAlgorithm algorithm;
    algorithm.setMotionJobSpecificDriveIf(&drive);
    algorithm.forceMovementValues(Physics::MovementValues(0.0, 0.0, 0.0, 2.0));
    EXPECT_CALL(drive, halt()).Times(0);
    AlgorithmTest::expectCalculationOutsideTheProfileRefused(
        algorithm, "TorqueControlAlgorithm::calculateMovement do not expect "
                   "Undefined,AboveDefinitionRange,BelowDefinitionRange");
    EXPECT_DOUBLE_EQ(algorithm.getMovementValues().torque, 0.0);
}

TEST(StopInTorqueModeAlgorithm, WithoutDriveTheStopIsRefusedInsteadOfCrashing)
{
    StopInTorqueModeAlgorithm algorithm;
    algorithm.prepare(Physics::MovementValues(50.0, 20.0, 1.0, 3.5));
    try {
        algorithm.calculateMovement(1);
        FAIL() << "expected code 29";
    } catch (const RefPosGeneratorException_DriveInvalid& e) {
        EXPECT_EQ(e.getErrorNumber(), 29);
    }
    EXPECT_DOUBLE_EQ(algorithm.getMovementValues().position, 50.0);
}

} // namespace
