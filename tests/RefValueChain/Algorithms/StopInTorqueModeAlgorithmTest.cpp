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
    {
        InSequence order;
        EXPECT_CALL(drive, updateAccumulatedVelocities());
        EXPECT_CALL(drive, halt());
        EXPECT_CALL(drive, isDriveInStandstill()).WillOnce(Return(true));
        EXPECT_CALL(drive, isDriveStatusHalt()).WillOnce(Return(true));
        EXPECT_CALL(drive, restartAfterHalt());
        EXPECT_CALL(drive, getScaledPositionFeedbackDrive()).WillOnce(Return(51.25));
    }
    algorithm.calculateMovement(5);
    EXPECT_EQ(algorithm.getCurrentDefinitionRangeSection(), DefinitionRangeSection::SteadyStateInDefinitionRange);
    EXPECT_DOUBLE_EQ(algorithm.getMovementValues().position, 51.25);
    EXPECT_DOUBLE_EQ(algorithm.getMovementValues().torque, 3.5);
    EXPECT_EQ(algorithm.getMovementValues().timeStamp, 5U);
    ::testing::Mock::VerifyAndClearExpectations(&drive);

    // Once stopped the drive is left alone.
    EXPECT_CALL(drive, halt()).Times(0);
    EXPECT_CALL(drive, getScaledPositionFeedbackDrive()).Times(0);
    algorithm.calculateMovement(6);
    EXPECT_DOUBLE_EQ(algorithm.getMovementValues().position, 51.25);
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
