/*
 * Checks the behaviour the algorithm base class gives to its subclasses, using a minimal subclass,
 * and the default values of the shared parameter blocks. The subclass advances the protected
 * movement values by one cycle per call, and the tests read the result back through the public
 * getters. Relative shifts are kept apart from those values and show up only when they are read,
 * until forced values discard them. The remaining cases pin down which calls the base refuses,
 * with the exact text and result code.
 */
#include "RefValueChain/Algorithms/MotionAlgorithmAbstract.hpp"
#include "RefValueChain/Algorithms/MotionAlgorithmParameters.hpp"
#include "RefValueChain/RefPosGeneratorException.hpp"
#include "common/TestFileScope.hpp"

#include <gtest/gtest.h>

namespace ZV_TEST_FILE_NAMESPACE {

using namespace RefValueChain;

// The smallest algorithm: it moves with constant velocity and applies the checks that
// every algorithm's setParameters shares.
class ConstantVelocityAlgorithm : public MotionAlgorithmAbstract {
public:
    void calculateMovement(unsigned int timeStamp) override
    {
        // Only the position changes and the velocity carries over from the forced values: at 100
        // units/s and 0.001 s each call adds 0.1. No relative shift is added here, because the
        // getter contributes it.
        currentMovementValues_.position += currentMovementValues_.velocity * getCycleTime();
        currentMovementValues_.timeStamp = timeStamp;
        // Until the first call the section stays Undefined, which the fresh-algorithm test relies
        // on.
        setCurrentDefinitionRangeSection(DefinitionRangeSection::InDefinitionRange);
    }
    void setParameters(const MotionAlgorithmParameters* parameters) override
    {
        // The record is dereferenced without a check, so callers must pass a non-null pointer.
        refuseLeaveAtMasterPosition(*parameters);
    }
};



TEST(MotionAlgorithmAbstract, FreshAlgorithmHasDefaultCycleTimeAndUndefinedSection)
{
    ConstantVelocityAlgorithm algorithm;
    EXPECT_DOUBLE_EQ(algorithm.getCycleTime(), 0.001);
    EXPECT_EQ(algorithm.getCurrentDefinitionRangeSection(), DefinitionRangeSection::Undefined);
    EXPECT_EQ(algorithm.getMovementValues().position, 0.0);
    EXPECT_FALSE(algorithm.isAbsolutePositioning());
    EXPECT_EQ(algorithm.getMasterAxis(), nullptr);

    algorithm.setCycleTime(0.004);
    EXPECT_DOUBLE_EQ(algorithm.getCycleTime(), 0.004);
}

TEST(MotionAlgorithmAbstract, RelativeShiftsAddUpUntilValuesAreForced)
{
    ConstantVelocityAlgorithm algorithm;
    algorithm.forceMovementValues(Physics::MovementValues(10.0, 100.0, 0.0, 0.5, 41, 1.0, 2.0, 3.0));

    // Two equal shifts tell adding from replacing: 10 + 2.5 + 2.5 gives 15, whereas a replaced
    // offset would read 12.5.
    algorithm.setPositionRelative(2.5);
    algorithm.setPositionRelative(2.5);
    const Physics::MovementValues& shifted = algorithm.getMovementValues();
    EXPECT_DOUBLE_EQ(shifted.position, 15.0);
    EXPECT_DOUBLE_EQ(shifted.velocity, 100.0);
    EXPECT_DOUBLE_EQ(shifted.torque, 0.5);
    EXPECT_EQ(shifted.timeStamp, 41U);
    EXPECT_DOUBLE_EQ(shifted.extra3, 3.0);

    // The offset rides on top of what the algorithm calculates.
    algorithm.calculateMovement(42);
    EXPECT_DOUBLE_EQ(algorithm.getMovementValues().position, 10.0 + 0.1 + 5.0);
    EXPECT_EQ(algorithm.getMovementValues().timeStamp, 42U);
    // Reading twice does not add the offset twice.
    EXPECT_DOUBLE_EQ(algorithm.getMovementValues().position, 15.1);

    // Forcing drops the accumulated offset of 5; had it survived, the position would read 2
    // instead of -3.
    algorithm.forceMovementValues(Physics::MovementValues(-3.0, 0.0, 0.0));
    EXPECT_DOUBLE_EQ(algorithm.getMovementValues().position, -3.0);
}

TEST(MotionAlgorithmAbstract, OperationsOnlyConcreteAlgorithmsAnswerThrow)
{
    ConstantVelocityAlgorithm algorithm;
    // Catches the common base class, so one helper serves different exception types; the concrete
    // types are checked separately at the end. A call that throws nothing is recorded as a failure
    // without stopping the checks after it.
    const auto expectThrow = [](auto&& call, const char* message) {
        try {
            call();
            ADD_FAILURE() << "nothing thrown for " << message;
        } catch (const RefPosGeneratorException& e) {
            EXPECT_STREQ(e.what(), message);
            EXPECT_EQ(e.getResultCode(), 1U);
        }
    };
    expectThrow([&] { (void)algorithm.getTargetPosition(); }, "Method isn't callable on abstract algorithm!");
    expectThrow([&] { algorithm.handleStalledPrepare(); }, "Method isn't callable on abstract algorithm!");
    expectThrow([&] { algorithm.prepare(Physics::MovementValues()); }, "prepare cannot be called with parameters");

    EXPECT_THROW((void)algorithm.getTargetPosition(), RefPosGeneratorMethodNotCallable);
    EXPECT_THROW(algorithm.prepare(Physics::MovementValues()), RefPosGeneratorInvalidFunctionCall);
}

TEST(MotionAlgorithmAbstract, LeaveAtMasterPositionIsRefusedByEveryAlgorithm)
{
    ConstantVelocityAlgorithm algorithm;
    for (std::uint32_t profileMode : {BasicCamParameters::NonPeriodic, BasicCamParameters::Periodic}) {
        const MotionAlgorithmParameters parameters(BasicCamParameters(0, nullptr, profileMode, 1.0, 1.0, 0.0, 0.0),
                                                   MotionStartModes(), MotionAlgorithmMovementParameters());
        EXPECT_NO_THROW(algorithm.setParameters(&parameters));
    }

    // Built outside the try block, so that an exception from construction could not pass for the
    // refusal. Only the profile mode differs from the accepted records above.
    const MotionAlgorithmParameters leaving(
        BasicCamParameters(0, nullptr, BasicCamParameters::LeaveAtMasterPosition, 1.0, 1.0, 0.0, 0.0),
        MotionStartModes(), MotionAlgorithmMovementParameters());
    try {
        algorithm.setParameters(&leaving);
        ADD_FAILURE() << "accepted";
    } catch (const RefPosGeneratorException& e) {
        EXPECT_STREQ(e.what(), "Leave at master position only allowed to be set by successor!");
        EXPECT_EQ(e.getResultCode(), 1U);
    }
}

TEST(MotionAlgorithmParameters, DefaultsOfTheSharedBlocks)
{
    // The defaults are not all zero: both scalings and the direction start at 1, so a zero-filled
    // record would fail here.
    const MotionAlgorithmParameters parameters;
    EXPECT_EQ(parameters.getBasicCamParameters().numberOfCamPoints, 0U);
    EXPECT_EQ(parameters.getBasicCamParameters().masterAxis, nullptr);
    EXPECT_EQ(parameters.getBasicCamParameters().profileMode, 0U);
    EXPECT_DOUBLE_EQ(parameters.getBasicCamParameters().masterScaling, 1.0);
    EXPECT_DOUBLE_EQ(parameters.getBasicCamParameters().slaveScaling, 1.0);
    EXPECT_EQ(parameters.getMotionStartModes().slaveStartMode, 0U);
    EXPECT_EQ(parameters.getMovementParameters().direction, 1U);
    EXPECT_DOUBLE_EQ(parameters.getMovementParameters().jerk, 0.0);
}

} // namespace
