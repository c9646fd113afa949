/*
 * Checks the movement that takes a start difference in position and velocity down to rest at zero,
 * cycle by cycle. Each test sets the start mode and dynamics first; those that expect motion then
 * call prepare with the start values, the modulo period and the current cycle, and
 * calculateMovement advances from that cycle on. One table covers how the start difference is
 * wrapped into the period, a second parameterised test follows a whole run, and the rest cover
 * start modes and resetting.
 */
#include "RefValueChain/Algorithms/RampInAlgorithm.hpp"
#include "common/TestFileScope.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace ZV_TEST_FILE_NAMESPACE {

using namespace RefValueChain;

// Velocity limit 100, acceleration and deceleration limits 1000 each; a jerk of 0 leaves the
// acceleration free to jump.
MotionAlgorithmMovementParameters rampDynamics(std::uint32_t directionMode, double jerk = 0.0)
{
    return MotionAlgorithmMovementParameters(directionMode, 100.0, 1000.0, 1000.0, jerk);
}

// In every row position equals startPosition plus correction, so the correction is a whole number
// of periods, or 0 where nothing is wrapped. The name becomes part of the test name, so it must be
// unique and alphanumeric.
struct ModuloCase {
    const char* name;
    double position;
    double period;
    std::uint32_t directionMode;
    double startPosition;
    double correction;
};



class RampInModulo : public ::testing::TestWithParam<ModuloCase> {};

TEST_P(RampInModulo, StartsInsideThePeriodTowardsTheDirection)
{
    const ModuloCase& c = GetParam();
    RampInAlgorithm algorithm;
    algorithm.setParameters(SlaveStartMode::RampIn, rampDynamics(c.directionMode));
    algorithm.prepare(Physics::MovementValues(c.position, 0.0, 0.0), c.period, 1);

    EXPECT_DOUBLE_EQ(algorithm.getMovementValues().position, c.startPosition);
    EXPECT_DOUBLE_EQ(algorithm.getAppliedModuloCorretion(), c.correction);
    EXPECT_GT(algorithm.getRemainingRampInTime(), 0.0);
    EXPECT_FALSE(algorithm.isRampInFinished());
}

// Mode 2 picks the nearest equivalent: 1000 - 3 * 360 = -80, so the correction is 1080. Mode 0
// wants a start at or below zero (350 becomes -10), mode 1 the mirror image (-10 becomes 350).
// Period 0 means no wrapping at all.
INSTANTIATE_TEST_SUITE_P(
    Table, RampInModulo,
    ::testing::Values(ModuloCase{"ShortestWayWrapsDown", 350.0, 360.0, 2, -10.0, 360.0},
                      ModuloCase{"ShortestWayKeepsNear", 100.0, 360.0, 2, 100.0, 0.0},
                      ModuloCase{"ShortestWayWrapsUp", -350.0, 360.0, 2, 10.0, -360.0},
                      ModuloCase{"ShortestWaySeveralPeriods", 1000.0, 360.0, 2, -80.0, 1080.0},
                      // Positive: the slave comes from below, so the difference is not positive.
                      ModuloCase{"PositiveWrapsDown", 350.0, 360.0, 0, -10.0, 360.0},
                      ModuloCase{"PositiveKeepsNegative", -350.0, 360.0, 0, -350.0, 0.0},
                      ModuloCase{"NegativeKeepsPositive", 350.0, 360.0, 1, 350.0, 0.0},
                      ModuloCase{"NegativeWrapsUp", -10.0, 360.0, 1, 350.0, -360.0},
                      ModuloCase{"LinearAxis", 350.0, 0.0, 2, 350.0, 0.0}),
    [](const ::testing::TestParamInfo<ModuloCase>& info) { return std::string(info.param.name); });

class RampInRun : public ::testing::TestWithParam<double> {};

// Runs once per jerk value, so both the acceleration-limited and the jerk-limited profile are
// followed to their end.
TEST_P(RampInRun, ConvergesToRestAtZeroOnAWholeCycle)
{
    const double jerk = GetParam();
    RampInAlgorithm algorithm;
    algorithm.setCycleTime(0.001);
    algorithm.setParameters(SlaveStartMode::RampIn, rampDynamics(2, jerk));
    algorithm.prepare(Physics::MovementValues(-10.0, 5.0, 0.0), 0.0, 100);
    const double totalTime = algorithm.getTotalTime();
    ASSERT_GT(totalTime, 0.0);
    EXPECT_DOUBLE_EQ(algorithm.getRemainingRampInTime(), totalTime);

    // The cycle of the preparation keeps the start values.
    algorithm.calculateMovement(100);
    EXPECT_DOUBLE_EQ(algorithm.getMovementValues().position, -10.0);
    EXPECT_DOUBLE_EQ(algorithm.getMovementValues().velocity, 5.0);
    EXPECT_DOUBLE_EQ(algorithm.getRemainingRampInTime(), totalTime);

    // The count is exact only if the planned time is a whole number of cycles. With jerk 0 the
    // limits alone give 0.095 s up to 100, 0.000125 s there and 0.1 s of braking, 195.125 cycles;
    // a plan of that length would have 0.000125 s left after cycle 195 and fail below.
    const auto cycles = static_cast<unsigned int>(std::lround(totalTime * 1000.0));
    double previousRemaining = totalTime;
    for (unsigned int i = 1; i < cycles; ++i) {
        algorithm.calculateMovement(100 + i);
        EXPECT_NEAR(algorithm.getRemainingRampInTime(), previousRemaining - 0.001, 1e-9) << "cycle " << i;
        previousRemaining = algorithm.getRemainingRampInTime();
        // Finishing even one cycle early stops the test here.
        ASSERT_FALSE(algorithm.isRampInFinished()) << "cycle " << i;
    }
    algorithm.calculateMovement(100 + cycles);
    EXPECT_TRUE(algorithm.isRampInFinished());
    EXPECT_EQ(algorithm.getRemainingRampInTime(), 0.0);
    EXPECT_NEAR(algorithm.getMovementValues().position, 0.0, 1e-9);
    EXPECT_NEAR(algorithm.getMovementValues().velocity, 0.0, 1e-9);
    EXPECT_EQ(algorithm.getMovementValues().timeStamp, 100 + cycles);

    // A finished ramp-in stays where it is.
    algorithm.calculateMovement(200 + cycles);
    // The time stamp shows that the later call left the values untouched, not merely recalculated
    // to the same position.
    EXPECT_EQ(algorithm.getMovementValues().timeStamp, 100 + cycles);
}

INSTANTIATE_TEST_SUITE_P(Jerk, RampInRun, ::testing::Values(0.0, 100000.0));

TEST(RampInAlgorithm, OtherStartModesDoNotMove)
{
    for (auto mode : {SlaveStartMode::ShortestModuloDistance, SlaveStartMode::Relative}) {
        RampInAlgorithm algorithm;
        algorithm.setParameters(mode, rampDynamics(1));
        EXPECT_EQ(algorithm.getDirectionMode(), 1U);
        // No prepare here: the cycles run straight from the initialised state, and even the time
        // stamp must stay 0.
        algorithm.initialize();
        for (unsigned int cycle = 1; cycle < 4; ++cycle) {
            algorithm.calculateMovement(cycle);
        }
        const Physics::MovementValues& values = algorithm.getMovementValues();
        EXPECT_EQ(values.position, 0.0);
        EXPECT_EQ(values.velocity, 0.0);
        EXPECT_EQ(values.timeStamp, 0U);
        EXPECT_EQ(algorithm.getRemainingRampInTime(), 0.0);
    }
}

TEST(RampInAlgorithm, StartModeAboveRampInActsAsRampIn)
{
    // The cam connects every mode from 2 on by ramp-in; the ramp-in must then run too,
    // or its start difference would stay superimposed on the cam for good.
    RampInAlgorithm algorithm;
    algorithm.setParameters(static_cast<SlaveStartMode::Type>(3), rampDynamics(2));
    algorithm.prepare(Physics::MovementValues(-1.0, 0.0, 0.0), 0.0, 1);
    // The bound turns a ramp-in that never ends into a failed expectation instead of a hang.
    for (unsigned int cycle = 1; cycle < 10000 && !algorithm.isRampInFinished(); ++cycle) {
        algorithm.calculateMovement(cycle);
    }
    EXPECT_TRUE(algorithm.isRampInFinished());
    EXPECT_NEAR(algorithm.getMovementValues().position, 0.0, 1e-9);
}

TEST(RampInAlgorithm, InitializeClearsTheMovementValues)
{
    RampInAlgorithm algorithm;
    algorithm.setParameters(SlaveStartMode::RampIn, rampDynamics(2));
    // All five start values are non-zero, so a field that initialize forgets to clear can show up
    // below.
    algorithm.prepare(Physics::MovementValues(-3.0, 1.0, 2.0, 4.0, 9), 0.0, 9);
    algorithm.initialize();
    const Physics::MovementValues& values = algorithm.getMovementValues();
    EXPECT_EQ(values.position, 0.0);
    EXPECT_EQ(values.velocity, 0.0);
    EXPECT_EQ(values.acceleration, 0.0);
    EXPECT_EQ(values.torque, 0.0);
    EXPECT_EQ(values.timeStamp, 0U);
}

} // namespace
