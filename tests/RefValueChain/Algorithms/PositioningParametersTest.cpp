/*
 * Tests how positioning and additive parameter records are built from a target and movement
 * limits. The createInstance calls work on aligned byte buffers owned by the test, and the results
 * are read back through getters. Refused input must raise an exception with the expected code and
 * text and leave the buffer unchanged. Accepted records are destroyed by hand, because a byte
 * array runs no destructor for an object placed in it.
 */
#include "RefValueChain/Algorithms/AdditiveParameters.hpp"
#include "RefValueChain/Algorithms/PositioningParameters.hpp"
#include "RefValueChain/RefPosGeneratorException.hpp"
#include "common/TestFileScope.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <limits>

namespace ZV_TEST_FILE_NAMESPACE {

using namespace RefValueChain;

// NaN makes every ordered comparison false and positive infinity is greater than zero, so a check
// such as value <= 0 catches neither.
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr double Inf = std::numeric_limits<double>::infinity();

// Compared character for character with what(), so punctuation counts: the acceleration and
// deceleration texts have no final exclamation mark.
constexpr const char* JerkText = "Nonpositive jerk value in PositioningAlgorithm!";
constexpr const char* AccText = "Nonpositive acceleration threshold for acceleration phase in PositioningAlgorithm";
constexpr const char* DecText = "Nonpositive acceleration threshold for deceleration phase in PositioningAlgorithm";
constexpr const char* VelText = "Nonpositive cruising velocity in PositioningAlgorithm!";

struct RefusedCase {
    MotionAlgorithmMovementParameters movement; // direction word, velocity, acc, dec, jerk
    std::uint32_t code;
    const char* message;
};



TEST(PositioningParameters, ChecksJerkThenAccelerationThenDecelerationThenVelocity)
{
    // The first four rows remove one fault at a time to pin the order of checks. With all four
    // limits at -1.0, jerk wins with code 6; with jerk 0.0, acceleration 0.0 gives 7 although
    // deceleration and velocity are still bad. The rows with jerk 0.0 also show that zero jerk is
    // not refused, unlike zero in the other limits.
    const RefusedCase cases[] = {
        {{1, -1.0, -1.0, -1.0, -1.0}, 6, JerkText},
        {{1, -1.0, 0.0, -1.0, 0.0}, 7, AccText},
        {{1, -1.0, 1.0, 0.0, 0.0}, 8, DecText},
        {{1, 0.0, 1.0, 1.0, 0.0}, 9, VelText},
        {{1, -3.0, 1.0, 1.0, 0.0}, 9, VelText},
        {{1, NaN, 1.0, 1.0, 0.0}, 9, VelText},
        // Values that the comparisons alone let through.
        {{1, Inf, 1.0, 1.0, 0.0}, 9, VelText},
        {{1, 1.0, 1.0, 1.0, NaN}, 6, JerkText},
        {{1, 1.0, 1.0, 1.0, Inf}, 6, JerkText},
        {{1, 1.0, NaN, 1.0, 0.0}, 7, AccText},
        {{1, 1.0, Inf, 1.0, 0.0}, 7, AccText},
        {{1, 1.0, 1.0, NaN, 0.0}, 8, DecText},
        {{1, 1.0, 1.0, Inf, 0.0}, 8, DecText},
    };
    const TargetPositionDescription target(false, 100.0);
    for (const RefusedCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "v " << c.movement.velocity << " acc " << c.movement.acceleration << " dec "
                                        << c.movement.deceleration << " jerk " << c.movement.jerk);
        alignas(PositioningParameters) std::array<unsigned char, sizeof(PositioningParameters)> memory{};
        // A known pattern makes writes into the buffer visible after the refusal.
        memory.fill(0x5A);
        try {
            (void)PositioningParameters::createInstance(memory.data(), target, c.movement, MovementDirection::Positive);
            // Reached only when nothing was thrown; the failure is non-fatal, so the remaining
            // rows still run.
            ADD_FAILURE() << "accepted";
        } catch (const RefPosGeneratorException& e) {
            EXPECT_EQ(e.getResultCode(), c.code);
            EXPECT_STREQ(e.what(), c.message);
        }
        // Holds only if the values are refused before anything is constructed in the caller's
        // memory.
        EXPECT_TRUE(std::all_of(memory.begin(), memory.end(), [](unsigned char b) { return b == 0x5A; }));
    }
}

TEST(PositioningParameters, CreatedRecordTakesTargetLimitsAndDirection)
{
    alignas(PositioningParameters) std::array<unsigned char, sizeof(PositioningParameters)> memory{};
    // Distinct nonzero values let a swapped or dropped field show up.
    const TargetPositionDescription target(false, 350.0, 2.0, 0.5);
    PositioningParameters* parameters = PositioningParameters::createInstance(
        memory.data(), target, MotionAlgorithmMovementParameters(1, 10.0, 20.0, 30.0, 0.0),
        MovementDirection::ShortestWay);

    const TargetPositionDescription& stored = parameters->getTargetPositionDescription();
    EXPECT_FALSE(stored.relative);
    EXPECT_DOUBLE_EQ(stored.targetPosition, 350.0);
    EXPECT_DOUBLE_EQ(stored.targetVelocity, 2.0);
    EXPECT_DOUBLE_EQ(stored.targetAcceleration, 0.5);
    EXPECT_DOUBLE_EQ(parameters->getCruisingVelocity(), 10.0);
    EXPECT_DOUBLE_EQ(parameters->getAccelerationThreshold(), 20.0);
    EXPECT_DOUBLE_EQ(parameters->getDecelerationThreshold(), 30.0);
    EXPECT_DOUBLE_EQ(parameters->getJerk(), 0.0);
    EXPECT_EQ(parameters->getDirection(), MovementDirection::ShortestWay);
    // Must stay after the last read through stored, which is a reference and not a copy.
    parameters->~PositioningParameters();
}

TEST(PositioningParameters, Defaults)
{
    const PositioningParameters defaults;
    EXPECT_TRUE(defaults.getTargetPositionDescription().relative);
    EXPECT_DOUBLE_EQ(defaults.getTargetPositionDescription().targetPosition, 0.0);
    EXPECT_DOUBLE_EQ(defaults.getCruisingVelocity(), 1.0);
    EXPECT_DOUBLE_EQ(defaults.getAccelerationThreshold(), 1000.0);
    EXPECT_DOUBLE_EQ(defaults.getDecelerationThreshold(), 1000.0);
    EXPECT_DOUBLE_EQ(defaults.getJerk(), 1000000.0);
    EXPECT_EQ(defaults.getDirection(), MovementDirection::Positive);
}

TEST(AdditiveParameters, IsARelativeMoveOverTheDistance)
{
    alignas(AdditiveParameters) std::array<unsigned char, sizeof(AdditiveParameters)> memory{};
    AdditiveParameters* parameters = AdditiveParameters::createInstance(
        memory.data(), -12.5, MotionAlgorithmMovementParameters(1, 5.0, 6.0, 7.0, 8.0));
    const TargetPositionDescription& target = parameters->getTargetPositionDescription();
    EXPECT_TRUE(target.relative);
    EXPECT_DOUBLE_EQ(target.targetPosition, -12.5);
    EXPECT_DOUBLE_EQ(target.targetVelocity, 0.0);
    EXPECT_DOUBLE_EQ(target.targetAcceleration, 0.0);
    EXPECT_DOUBLE_EQ(parameters->getCruisingVelocity(), 5.0);
    EXPECT_DOUBLE_EQ(parameters->getJerk(), 8.0);
    // The direction stays Positive even for a distance of -12.5; the sign is kept in the target
    // position alone.
    EXPECT_EQ(parameters->getDirection(), MovementDirection::Positive);
    parameters->~AdditiveParameters();
}

} // namespace
