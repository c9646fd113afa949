/*
 * Checks which arguments createInstance accepts for a gear record and what the finished record
 * hands back. A table pairs arguments with an expected result code and text; each row is built in
 * its own buffer, and either the record comes back or the thrown exception is compared with the
 * row. A second test reads the values of an accepted record through its getters and then switches
 * its operation mode.
 */
#include "RefValueChain/Algorithms/LinearFollowingMotionParameters.hpp"
#include "RefValueChain/RefPosGeneratorException.hpp"
#include "common/TestFileScope.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cfloat>
#include <limits>

namespace ZV_TEST_FILE_NAMESPACE {

using namespace RefValueChain;

// NaN compares false with every number, so a test such as `value <= 0` does not catch it; positive
// infinity passes such a test as well.
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr double Inf = std::numeric_limits<double>::infinity();

// The texts are compared character for character with what(), so rewording a message in the record
// fails these tests.
constexpr const char* MasterText = "AddressOfMasterInstance is NULL";
constexpr const char* AccText =
    "Zero or nonpositive acceleration threshold for acceleration phase in LinearFollowingMotionParameters";
constexpr const char* DecText =
    "Zero or nonpositive deceleration threshold for deceleration phase in LinearFollowingMotionParameters";
constexpr const char* JerkText = "Non zero jerk value in LinearFollowingMotionParameters";

// The record only keeps the master; it never reaches through it.
int masterStandIn = 0;
AxisIf* const Master = reinterpret_cast<AxisIf*>(&masterStandIn);

struct Case {
    AxisIf* master;
    double acceleration;
    double deceleration;
    double jerk;
    std::uint32_t code; // 0: accepted
    const char* message;
};



TEST(LinearFollowingMotionParameters, ChecksMasterThenAccelerationThenDecelerationThenJerk)
{
    // The first three rows keep the later arguments bad too, which pins the order: with a null
    // master, -1, -1 and 5 the answer must be 20, not 7, 8 or 6.
    const Case cases[] = {
        {nullptr, -1.0, -1.0, 5.0, 20, MasterText},
        {Master, 0.0, -1.0, 5.0, 7, AccText},
        {Master, 1.0, 0.0, 5.0, 8, DecText},
        {Master, 1.0, 1.0, 1e-300, 6, JerkText},
        {Master, 1.0, 1.0, -1.0, 6, JerkText},
        {Master, 1.0, 1.0, DBL_MIN, 6, JerkText},
        {Master, 1.0, 1.0, Inf, 6, JerkText},
        // Values that the comparisons alone let through.
        {Master, 1.0, 1.0, NaN, 6, JerkText},
        {Master, NaN, 1.0, 0.0, 7, AccText},
        {Master, Inf, 1.0, 0.0, 7, AccText},
        {Master, 1.0, NaN, 0.0, 8, DecText},
        {Master, 1.0, Inf, 0.0, 8, DecText},
        // Accepted: a jerk of 0, or one too small to be a normal number.
        {Master, 1.0, 1.0, 0.0, 0, nullptr},
        {Master, 1.0, 1.0, -DBL_MIN / 4, 0, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "acc " << c.acceleration << " dec " << c.deceleration << " jerk "
                                        << c.jerk);
        // The record is built in memory the caller supplies, so the buffer needs its size and
        // alignment.
        alignas(LinearFollowingMotionParameters) std::array<unsigned char, sizeof(LinearFollowingMotionParameters)>
            memory{};
        try {
            auto* parameters = LinearFollowingMotionParameters::createInstance(
                memory.data(), c.master, BasicGearRatioParameters(3, 4), c.acceleration, c.deceleration, c.jerk);
            // Reached only when nothing was thrown, so a row expecting a refusal fails here. The
            // check does not abort, and the destructor still runs.
            EXPECT_EQ(c.code, 0U) << "accepted";
            parameters->~LinearFollowingMotionParameters();
        } catch (const RefPosGeneratorException& e) {
            EXPECT_EQ(e.getResultCode(), c.code);
            EXPECT_STREQ(e.what(), c.message);
        }
    }
}

TEST(LinearFollowingMotionParameters, CreatedRecordKeepsMasterRatioAndStartsInPositionMode)
{
    alignas(LinearFollowingMotionParameters) std::array<unsigned char, sizeof(LinearFollowingMotionParameters)>
        memory{};
    auto* parameters = LinearFollowingMotionParameters::createInstance(memory.data(), Master,
                                                                       BasicGearRatioParameters(-3, 4), 10.0, 20.0, 0.0);
    EXPECT_EQ(parameters->getMasterAxis(), Master);
    EXPECT_EQ(parameters->getRatioNumerator(), -3);
    EXPECT_EQ(parameters->getRatioDenominator(), 4U);
    EXPECT_DOUBLE_EQ(parameters->getAccelerationThreshold(), 10.0);
    EXPECT_DOUBLE_EQ(parameters->getDecelerationThreshold(), 20.0);
    EXPECT_EQ(parameters->getOperationMode(), OperationMode::Position);

    parameters->setOperationMode(OperationMode::Velocity);
    EXPECT_EQ(parameters->getOperationMode(), OperationMode::Velocity);
    // Ends the record's lifetime by hand; the array owns the bytes, so there is nothing to delete.
    parameters->~LinearFollowingMotionParameters();
}

} // namespace
