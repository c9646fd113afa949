/*
 * Checks how a velocity change record is built in memory supplied by the caller and what it holds
 * afterwards. Creation either returns the record at the start of that memory or throws an
 * exception with a result code and a text. A refused creation must leave the memory as it was, so
 * the buffer is filled with a known byte first and compared after the throw. The remaining tests
 * cover an accepted record, a later change of its limits, and the values of default construction.
 */
#include "RefValueChain/Algorithms/ChangeVelocityParameters.hpp"
#include "RefValueChain/Algorithms/DefaultErrorStopJobChangeVelocityParameters.hpp"
#include "RefValueChain/RefPosGeneratorException.hpp"
#include "common/TestFileScope.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <limits>

namespace ZV_TEST_FILE_NAMESPACE {

using namespace RefValueChain;

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr double Inf = std::numeric_limits<double>::infinity();
// The smallest positive double passes a check for greater than zero, yet dividing by it overflows
// to infinity.
constexpr double Denormal = std::numeric_limits<double>::denorm_min();

struct RefusedCase {
    double acceleration;
    double deceleration;
    double jerk;
    std::uint32_t code;
    const char* message;
};

// The texts are compared character by character, so rewording one in the checked code breaks these
// tests.
constexpr const char* JerkText = "Negative jerk value in VelocityGenerator!";
constexpr const char* AccText = "Nonpositive acceleration threshold in VelocityGenerator!";
constexpr const char* DecText = "Nonpositive deceleration threshold in VelocityGenerator!";



TEST(ChangeVelocityParameters, FirstFailingCheckDecidesAndNothingIsWritten)
{
    // The rows fix the order jerk, acceleration, deceleration. With -1.0 in all three the code is
    // 6, and {-5.0, 0.0, 0.0} gives 7 although the deceleration of 0.0 would also fail with 8.
    const RefusedCase cases[] = {
        // The jerk is looked at before the acceleration.
        {-1.0, 1.0, -1.0, 6, JerkText},
        {-1.0, -1.0, -1.0, 6, JerkText},
        {0.0, 0.0, 0.0, 7, AccText},
        {-5.0, 0.0, 0.0, 7, AccText},
        {1.0, 0.0, 0.0, 8, DecText},
        {1.0, -2.0, 0.0, 8, DecText},
        {1.0, NaN, 0.0, 8, DecText},
        // Values that the comparisons alone let through.
        {1.0, 1.0, NaN, 6, JerkText},
        {1.0, 1.0, Inf, 6, JerkText},
        {1.0, 1.0, -Inf, 6, JerkText},
        {NaN, 1.0, 0.0, 7, AccText},
        {Inf, 1.0, 0.0, 7, AccText},
        {1.0, Inf, 0.0, 8, DecText},
        // Subnormal limits: a profile with them never ends, or its durations overflow.
        {1.0, 1.0, Denormal, 6, JerkText},
        {Denormal, 1.0, 0.0, 7, AccText},
        {1.0, Denormal, 0.0, 8, DecText},
    };
    for (const RefusedCase& c : cases) {
        // The rows have no names, so a failure is identified by the three values added here.
        SCOPED_TRACE(testing::Message() << "acc " << c.acceleration << " dec " << c.deceleration << " jerk " << c.jerk);
        // A plain byte array is only guaranteed byte alignment, while an object placed into it
        // needs the alignment of its own type.
        alignas(ChangeVelocityParameters) std::array<unsigned char, sizeof(ChangeVelocityParameters)> memory{};
        // A nonzero pattern also reveals a stray write of zeros, which a cleared buffer would
        // hide.
        memory.fill(0xA5);
        try {
            (void)ChangeVelocityParameters::createInstance(memory.data(), 1.0, c.acceleration, c.deceleration, c.jerk,
                                                           OperationMode::Position);
            // This records the failure without leaving the function, so the remaining rows still
            // run.
            ADD_FAILURE() << "accepted";
        } catch (const RefPosGeneratorException& e) {
            EXPECT_EQ(e.getResultCode(), c.code);
            EXPECT_STREQ(e.what(), c.message);
        }
        EXPECT_TRUE(std::all_of(memory.begin(), memory.end(), [](unsigned char b) { return b == 0xA5; }));
    }
}

TEST(ChangeVelocityParameters, ZeroJerkIsInfiniteJerkAndAccepted)
{
    alignas(ChangeVelocityParameters) std::array<unsigned char, sizeof(ChangeVelocityParameters)> memory{};
    ChangeVelocityParameters* parameters =
        ChangeVelocityParameters::createInstance(memory.data(), -20.0, 100.0, 200.0, 0.0, OperationMode::Velocity);
    // The later lines use the pointer, so a wrong address has to end the test here.
    ASSERT_EQ(static_cast<void*>(parameters), static_cast<void*>(memory.data()));
    EXPECT_DOUBLE_EQ(parameters->getDesiredVelocity(), -20.0);
    EXPECT_DOUBLE_EQ(parameters->getAccelerationThreshold(), 100.0);
    EXPECT_DOUBLE_EQ(parameters->getDecelerationThreshold(), 200.0);
    EXPECT_DOUBLE_EQ(parameters->getJerk(), 0.0);
    EXPECT_EQ(parameters->getOperationMode(), OperationMode::Velocity);

    // setThresholds keeps the desired velocity.
    EXPECT_EQ(parameters->setThresholds(99.0, 1.0, 2.0, 3.0), parameters);
    EXPECT_DOUBLE_EQ(parameters->getDesiredVelocity(), -20.0);
    EXPECT_DOUBLE_EQ(parameters->getAccelerationThreshold(), 1.0);
    EXPECT_DOUBLE_EQ(parameters->getDecelerationThreshold(), 2.0);
    EXPECT_DOUBLE_EQ(parameters->getJerk(), 3.0);
    // The array only gives back its bytes, so the object built inside it has to be destroyed by
    // hand.
    parameters->~ChangeVelocityParameters();
}

TEST(ChangeVelocityParameters, Defaults)
{
    const ChangeVelocityParameters defaults;
    EXPECT_DOUBLE_EQ(defaults.getDesiredVelocity(), 0.0);
    EXPECT_DOUBLE_EQ(defaults.getAccelerationThreshold(), 1000.0);
    EXPECT_DOUBLE_EQ(defaults.getDecelerationThreshold(), 1000.0);
    EXPECT_DOUBLE_EQ(defaults.getJerk(), 1000000.0);
    EXPECT_EQ(defaults.getOperationMode(), OperationMode::Position);

    // No operation mode is passed here, so the Position expected below comes from the record
    // itself.
    const DefaultErrorStopJobChangeVelocityParameters errorStop(0.0, 36000.0, 36000.0, 0.0);
    EXPECT_DOUBLE_EQ(errorStop.getDecelerationThreshold(), 36000.0);
    EXPECT_EQ(errorStop.getOperationMode(), OperationMode::Position);
}

} // namespace
