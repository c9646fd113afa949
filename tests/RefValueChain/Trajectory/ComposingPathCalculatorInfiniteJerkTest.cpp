#include "RefValueChain/Trajectory/AccelerationControlledTrajectory.hpp"
#include "RefValueChain/Trajectory/ComposingPathCalculatorInfiniteJerkPLCO.hpp"
#include "TrajectoryTestSupport.hpp"
#include "common/TestFileScope.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace ZV_TEST_FILE_NAMESPACE {

using namespace RefValueChain;
using Seq = AccelerationSequence::SequenceType;

struct Row {
    double V0;
    double v;
    Seq sequence;
    std::uint32_t phases;
};

// Composer and decomposer, both directions: the sequence chosen for v, the phases, and the
// signed distance against the integrated phases.
TEST(ComposingPathCalculatorInfiniteJerk, SequencesPhasesAndSignedDistances)
{
    const double A = 2.0, D = 4.0;
    const Row rows[] = {
        {3, 5, Seq::SU, 1},  {3, 3, Seq::SD, 0},    {3, 1, Seq::SD, 1},    {3, 0, Seq::SDSU, 1},
        {3, -2, Seq::SDSU, 2}, {-3, -5, Seq::SU, 1}, {-3, -1, Seq::SD, 1}, {-3, 2, Seq::SDSU, 2},
        {0, 2, Seq::SU, 1},  {0, -2, Seq::SDSU, 1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE("V0=" + std::to_string(row.V0) + " v=" + std::to_string(row.v));
        ComposingPathCalculatorInfiniteJerkPLCO composer;
        composer.initializeAsComposer(row.V0, 123.0, A, D); // the acceleration is not used
        EXPECT_EQ(composer.getNumberOfVelocityThresholds(), 2u);
        EXPECT_EQ(composer.getVelocityThreshold(0), 0.0);
        EXPECT_EQ(composer.getVelocityThreshold(1), row.V0);
        composer.setConfigurationWithVelocity(row.v);
        EXPECT_EQ(composer.getActiveSequence().getSequenceType(), row.sequence);
        const double distance = composer.calculateRequiredDistance(row.v);
        ResidualPathInfiniteJerkCoefficients coefficients;
        composer.setConfigurationWithVelocity(row.v, coefficients);
        // The record receives the signed distance as well (subtracted when moving backward).
        EXPECT_NEAR(coefficients.valueAt(row.v), distance, 1e-14);

        AccelerationControlledTrajectory t;
        t.setInitialPositions(0.0, row.V0, 0.0);
        composer.setVelocityForLastCalculation(row.v);
        composer.addPhasesForLastCalculation(t);
        EXPECT_EQ(t.getNumberOfPhases(), row.phases);
        const TrajectoryTest::Integrated numeric = TrajectoryTest::integrate(t, 0.0, row.V0);
        EXPECT_NEAR(numeric.velocity, row.v, 1e-11);
        EXPECT_NEAR(numeric.position, distance, 1e-12);
        EXPECT_LE(numeric.maxAbsAcceleration, D);

        // The decomposer brings v to the same velocity as the final one, with the limits
        // exchanged: slowing down at D, speeding up at A.
        const double vEnd = row.V0;
        ComposingPathCalculatorInfiniteJerkPLCO decomposer;
        decomposer.initializeAsDecomposer(vEnd, 0.0, A, D);
        EXPECT_TRUE(decomposer.isDecomposer());
        decomposer.setConfigurationWithVelocity(row.v);
        const double back = decomposer.calculateRequiredDistance(row.v);
        AccelerationControlledTrajectory u;
        u.setInitialPositions(0.0, row.v, 0.0);
        decomposer.setVelocityForLastCalculation(row.v);
        decomposer.addPhasesForLastCalculation(u);
        const TrajectoryTest::Integrated end = TrajectoryTest::integrate(u, 0.0, row.v);
        EXPECT_NEAR(end.velocity, vEnd, 1e-11);
        EXPECT_NEAR(end.position, back, 1e-12);
        for (std::uint32_t i = 0; i < u.getNumberOfPhases(); ++i) {
            // Moving away from zero is speeding up (A), towards it slowing down (D).
            double p = 0, v = 0, a = 0;
            u.getMovementState((i == 0 ? 0.0 : u.getDurationOfPhase(0)) + 1e-9, p, v, a);
            EXPECT_EQ(std::fabs(a), v * a > 0 ? A : D);
        }
    }
}

} // namespace
