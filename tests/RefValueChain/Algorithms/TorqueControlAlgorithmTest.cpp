/*
 * Checks how a torque algorithm steps towards its target cycle by cycle, which parameter records
 * it accepts, and how it weighs the desired torque against the stall torque of a drive. The ramp
 * cases go through preparedAlgorithm, which hands over parameters, cycle time and start values in
 * that order before calculateMovement is called with a rising cycle number. The other tests that
 * build an algorithm directly leave out the steps they do not need. Two tables feed parameterized
 * tests, so a further case is usually just one more row.
 */
#include "RefValueChain/Algorithms/ChangeVelocityParameters.hpp"
#include "RefValueChain/Algorithms/TorqueControlAlgorithm.hpp"
#include "RefValueChain/RefPosGeneratorException.hpp"
#include "common/TestFileScope.hpp"

#include "AlgorithmTestSupport.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace ZV_TEST_FILE_NAMESPACE {

using namespace RefValueChain;
using namespace AlgorithmTest;

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

// The torque step per cycle is ramp * cycleTime, so 1000 * 0.001 and 500 * 0.002 both give steps
// of 1.
struct RampCase {
    const char* name;
    double startTorque;
    double desiredTorque;
    double ramp;
    double cycleTime;
    // Torque after each cycle, and the first cycle (1-based) that reports section 4.
    std::vector<double> torques;
    unsigned int steadyCycle;
};

// The parameter record is a local that ends with this function, so the tests rely on the algorithm
// not reading through the pointer given to setParameters later on.
TorqueControlAlgorithm preparedAlgorithm(double startTorque, double desiredTorque, double ramp, double cycleTime)
{
    TorqueControlAlgorithm algorithm;
    const TorqueControlParameters parameters(desiredTorque, ramp);
    algorithm.setParameters(&parameters);
    algorithm.setCycleTime(cycleTime);
    // Position 5 and velocity 1.5 are the values the ramp test expects to find unchanged after its
    // cycles.
    algorithm.prepare(Physics::MovementValues(5.0, 1.5, 0.25, startTorque, 0));
    return algorithm;
}



class TorqueRamp : public ::testing::TestWithParam<RampCase> {};

TEST_P(TorqueRamp, ReachesTargetInTheExpectedCycle)
{
    const RampCase& c = GetParam();
    TorqueControlAlgorithm algorithm = preparedAlgorithm(c.startTorque, c.desiredTorque, c.ramp, c.cycleTime);
    // Prepared but not yet calculated, the algorithm reports the moving section even if start and
    // target agree, as in AlreadyThere (7 to 7).
    EXPECT_EQ(algorithm.getCurrentDefinitionRangeSection(), DefinitionRangeSection::InDefinitionRange);

    for (unsigned int cycle = 1; cycle <= c.torques.size(); ++cycle) {
        algorithm.calculateMovement(cycle);
        const Physics::MovementValues& values = algorithm.getMovementValues();
        EXPECT_DOUBLE_EQ(values.torque, c.torques[cycle - 1]) << "cycle " << cycle;
        // Landing exactly on the target is not yet steady: NegativeTarget goes 1, 0, -1, -2, is at
        // its target in cycle 3 and reports steady in cycle 4. OvershootUp would step from 2 to 3,
        // is cut to 2.5 in cycle 3 and reports steady in that same cycle.
        EXPECT_EQ(algorithm.getCurrentDefinitionRangeSection(),
                  cycle >= c.steadyCycle ? DefinitionRangeSection::SteadyStateInDefinitionRange
                                         : DefinitionRangeSection::InDefinitionRange)
            << "cycle " << cycle;
        // Torque control leaves the motion values alone.
        EXPECT_DOUBLE_EQ(values.position, 5.0);
        EXPECT_DOUBLE_EQ(values.velocity, 1.5);
        EXPECT_EQ(values.timeStamp, cycle);
    }
}

// The lambda makes the name field part of the test name, so names must be unique within the table
// and consist of letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Table, TorqueRamp,
    ::testing::Values(
        // Ten steps of 1 reach 10 in the tenth cycle; the eleventh reports steady.
        RampCase{"UpTo10", 0.0, 10.0, 1000.0, 0.001, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 10, 10}, 11},
        RampCase{"DownTo0", 10.0, 0.0, 1000.0, 0.001, {9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 0}, 11},
        RampCase{"NegativeTarget", 1.0, -2.0, 500.0, 0.002, {0, -1, -2, -2}, 4},
        // A step past the target lands on it and is steady at once.
        RampCase{"OvershootUp", 0.0, 2.5, 1000.0, 0.001, {1, 2, 2.5, 2.5}, 3},
        RampCase{"OvershootDown", 0.0, -2.5, 1000.0, 0.001, {-1, -2, -2.5}, 3},
        // Without a ramp the first step jumps to the target.
        RampCase{"RampZero", 0.0, 10.0, 0.0, 0.001, {10, 10}, 1},
        RampCase{"RampNegative", 3.0, -10.0, -1000.0, 0.001, {-10}, 1},
        RampCase{"RampNotANumber", 0.0, 10.0, NaN, 0.001, {10}, 1},
        RampCase{"AlreadyThere", 7.0, 7.0, 1000.0, 0.001, {7, 7}, 1}),
    [](const ::testing::TestParamInfo<RampCase>& info) { return std::string(info.param.name); });

TEST(TorqueControlAlgorithm, SteadyTorqueStaysWhenTheStartTorqueChanges)
{
    TorqueControlAlgorithm algorithm = preparedAlgorithm(0.0, 1.0, 0.0, 0.001);
    algorithm.calculateMovement(1);
    ASSERT_EQ(algorithm.getCurrentDefinitionRangeSection(), DefinitionRangeSection::SteadyStateInDefinitionRange);
    // The ramp of 0 has already brought the torque to 1 and the steady section. A torque of 4
    // forced in now must survive the next cycle instead of being pulled back to the desired 1.
    algorithm.forceMovementValues(Physics::MovementValues(0.0, 0.0, 0.0, 4.0));
    algorithm.calculateMovement(2);
    EXPECT_DOUBLE_EQ(algorithm.getMovementValues().torque, 4.0);
}

TEST(TorqueControlAlgorithm, CalculationOutsideItsProfileIsRefusedWithZeroTorque)
{
    TorqueControlAlgorithm algorithm;
    const TorqueControlParameters parameters(10.0, 1000.0);
    algorithm.setParameters(&parameters);
    // prepare has not been called, so the algorithm is not in its definition range yet. The torque
    // of 6 makes a reset to zero distinguishable from a value that was never touched.
    algorithm.forceMovementValues(Physics::MovementValues(0.0, 0.0, 0.0, 6.0));
    AlgorithmTest::expectCalculationOutsideTheProfileRefused(
        algorithm, "TorqueControlAlgorithm::calculateMovement do not expect "
                   "Undefined,AboveDefinitionRange,BelowDefinitionRange");
    EXPECT_DOUBLE_EQ(algorithm.getMovementValues().torque, 0.0);
}

TEST(TorqueControlAlgorithm, RefusesRecordsOfOtherKindsAndKeepsItsOwn)
{
    TorqueControlAlgorithm algorithm;
    const TorqueControlParameters own(4.0, 2.0);
    algorithm.setParameters(&own);

    const ChangeVelocityParameters velocity;
    // This record has the right type but is refused for its leave request; its 9 and 9 would show
    // up in the final checks if it replaced the 4 and 2.
    TorqueControlParameters leaving(9.0, 9.0);
    askToLeaveAtMasterPosition(leaving);

    struct Case {
        const MotionAlgorithmParameters* record;
        const char* message;
    };
    for (const Case& c : {Case{nullptr, "In setParameter the parameter type doesn't fit to TorqueControlAlgorithm"},
                          Case{&velocity, "In setParameter the parameter type doesn't fit to TorqueControlAlgorithm"},
                          Case{&leaving, "Leave at master position only allowed to be set by successor!"}}) {
        expectRecordRefused(algorithm, c.record, c.message);
    }
    EXPECT_DOUBLE_EQ(algorithm.getParameters().getDesiredTorque(), 4.0);
    EXPECT_DOUBLE_EQ(algorithm.getParameters().getTorqueRamp(), 2.0);
}

// A row is refused when the magnitude of desiredTorque exceeds thirty times stallTorque.
struct StallCase {
    const char* name;
    double desiredTorque;
    double stallTorque;
    bool refused;
};

class TorqueAgainstStallTorque : public ::testing::TestWithParam<StallCase> {};

TEST_P(TorqueAgainstStallTorque, AtMostThirtyTimesTheStallTorque)
{
    const StallCase& c = GetParam();
    TorqueControlAlgorithm algorithm;
    const TorqueControlParameters parameters(c.desiredTorque, 100.0);
    algorithm.setParameters(&parameters);
    if (!c.refused) {
        EXPECT_NO_THROW(algorithm.setContinuousStallTorqueOfDrive(c.stallTorque));
        return;
    }
    try {
        algorithm.setContinuousStallTorqueOfDrive(c.stallTorque);
        FAIL() << "expected code 128";
    } catch (const RefPosGeneratorException_TorqueInputValueIsOutOfRange& e) {
        EXPECT_EQ(e.getErrorNumber(), 128);
        EXPECT_STREQ(e.what(), "Required torque exceeds stall torque by a factor more then 30!");
    }
}

// With a stall torque of 10 the limit is 300 and inclusive, so 300 passes and 300.001 does not,
// with either sign. A stall torque of 0 leaves only a torque of 0. NaN needs its own row because a
// plain greater-than comparison with it is false and would let it pass.
INSTANTIATE_TEST_SUITE_P(
    Table, TorqueAgainstStallTorque,
    ::testing::Values(StallCase{"ThirtyTimes", 300.0, 10.0, false}, StallCase{"MinusThirtyTimes", -300.0, 10.0, false},
                      StallCase{"NothingOfNothing", 0.0, 0.0, false}, StallCase{"Above", 300.001, 10.0, true},
                      StallCase{"MinusAbove", -300.001, 10.0, true}, StallCase{"NoStallTorque", 1.0, 0.0, true},
                      StallCase{"Infinite", std::numeric_limits<double>::infinity(), 10.0, true},
                      // A torque that is no number would reach the drive.
                      StallCase{"NotANumber", NaN, 10.0, true}),
    [](const ::testing::TestParamInfo<StallCase>& info) { return std::string(info.param.name); });

} // namespace
