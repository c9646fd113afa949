/*
 * Checks that an algorithm keeps the position it was prepared with while velocity, acceleration
 * and torque are zero. prepare has to come before the cycles, as it supplies the position; later
 * relative shifts change that position for the following cycles.
 */
#include "RefValueChain/Algorithms/HoldPositionAlgorithm.hpp"
#include "common/TestFileScope.hpp"

#include <gtest/gtest.h>

namespace ZV_TEST_FILE_NAMESPACE {

using namespace RefValueChain;

TEST(HoldPositionAlgorithm, HoldsThePreparedPositionAtRest)
{
    HoldPositionAlgorithm algorithm;
    // Holding needs no parameters, so a null record is accepted here.
    algorithm.setParameters(nullptr);
    // Velocity, acceleration and torque start nonzero, so the zeros below show an immediate rest
    // rather than a ramp.
    algorithm.prepare(Physics::MovementValues(12.5, 30.0, -400.0, 3.5, 7));
    EXPECT_EQ(algorithm.getCurrentDefinitionRangeSection(), DefinitionRangeSection::InDefinitionRange);

    for (unsigned int cycle = 8; cycle < 11; ++cycle) {
        algorithm.calculateMovement(cycle);
        const Physics::MovementValues& values = algorithm.getMovementValues();
        EXPECT_DOUBLE_EQ(values.position, 12.5);
        EXPECT_DOUBLE_EQ(values.velocity, 0.0);
        EXPECT_DOUBLE_EQ(values.acceleration, 0.0);
        EXPECT_DOUBLE_EQ(values.torque, 0.0);
        EXPECT_EQ(values.timeStamp, cycle);
        EXPECT_EQ(algorithm.getCurrentDefinitionRangeSection(), DefinitionRangeSection::InDefinitionRange);
    }
}

TEST(HoldPositionAlgorithm, RelativeShiftMovesTheHeldPositionOnce)
{
    HoldPositionAlgorithm algorithm;
    algorithm.prepare(Physics::MovementValues(100.0, 0.0, 0.0));
    algorithm.calculateMovement(1);

    algorithm.setPositionRelative(2.5);
    algorithm.setPositionRelative(-1.0);
    // The shifts add up: 100.0 + 2.5 - 1.0 = 101.5.
    EXPECT_DOUBLE_EQ(algorithm.getHoldPosition(), 101.5);

    // The shift lives in the held position only, so it is not counted twice.
    algorithm.calculateMovement(2);
    EXPECT_DOUBLE_EQ(algorithm.getMovementValues().position, 101.5);
    // A further cycle without a new shift has to give the same position.
    algorithm.calculateMovement(3);
    EXPECT_DOUBLE_EQ(algorithm.getMovementValues().position, 101.5);
}

} // namespace
