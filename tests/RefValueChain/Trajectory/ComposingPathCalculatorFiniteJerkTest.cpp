#include "RefValueChain/RefPosGeneratorException.hpp"
#include "RefValueChain/Trajectory/ComposingPathCalculatorFiniteJerkPLCO.hpp"
#include "RefValueChain/Trajectory/JerkControlledTrajectory.hpp"
#include "TrajectoryTestSupport.hpp"
#include "common/TestFileScope.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace ZV_TEST_FILE_NAMESPACE {

using namespace RefValueChain;
using Seq = JerkSequence::SequenceType;

constexpr double Infinity = std::numeric_limits<double>::infinity();

struct Row {
    const char* name;
    double V0, a0, A, D, J;
    // The sequences of the ranges, from the highest velocities down.
    std::vector<Seq> ranges;
};

// Start states covering every branch of the range split: standstill, both kinds of zero
// crossing, both orders of A and D, a0 at the limit, mirrored starts, the three ways an
// initial acceleration outside the limits is forced back, the crossings ramped back to -A
// (A < D), a start acceleration that must pass zero beyond A, and standstill with an
// acceleration beyond D (A > D).
const std::vector<Row>& rows()
{
    static const std::vector<Row> table = {
        {"standstill", 0, 0, 2, 3, 10, {Seq::PZN, Seq::PN, Seq::NP, Seq::NZP}},
        {"standstill a0>0", 0, 1, 2, 3, 10, {Seq::PZN, Seq::PN, Seq::NP, Seq::NZP}},
        {"standstill a0<0", 0, -1.5, 2, 3, 10, {Seq::PZN, Seq::PN, Seq::NP, Seq::NZP}},
        {"plateau crossing A<=D", 1, 0.5, 2, 3, 10, {Seq::PZN, Seq::PN, Seq::NP, Seq::NZP, Seq::PZPS}},
        {"plateau crossing A>D", 1, 0.5, 4, 3, 10, {Seq::PZN, Seq::PN, Seq::NP, Seq::NZP, Seq::NPS, Seq::NZPS}},
        {"ramp crossing A^2>w^2", 0.1, -1, 2, 3, 10, {Seq::PZN, Seq::PN, Seq::NP, Seq::NPS, Seq::NZPS}},
        {"ramp crossing A^2<=w^2", 0.1, -1, 1.5, 3, 10, {Seq::PZN, Seq::PN, Seq::NP, Seq::PZPS}},
        {"a0 at A", 2, 2, 2, 3, 10, {Seq::PZN, Seq::NP, Seq::NZP, Seq::PZPS}},
        {"a0 at -D", 2, -3, 2, 3, 10, {Seq::PZN, Seq::PN, Seq::NZP, Seq::PZPS}},
        {"mirrored", -1, -0.5, 2, 3, 10, {Seq::PZN, Seq::PN, Seq::NP, Seq::NZP, Seq::PZPS}},
        {"mirrored ramp crossing", -0.1, 1, 2, 3, 10, {Seq::PZN, Seq::PN, Seq::NP, Seq::NPS, Seq::NZPS}},
        {"forced a0>A", 1, 5, 2, 3, 10, {Seq::PZN, Seq::NP, Seq::NZP, Seq::PZPS}},
        {"forced a0<-D, stays forward", 5, -4, 2, 3, 10, {Seq::PZN, Seq::PN, Seq::NZP, Seq::PZPS}},
        {"forced a0<-D, stops", 1, -6, 5, 3, 10, {Seq::PZN, Seq::PN, Seq::NP, Seq::NZP, Seq::NPS, Seq::NZPS}},
        {"forced a0<-D, reverses", 1, -6, 2, 3, 10, {Seq::PZN, Seq::NP, Seq::NZP, Seq::PZPS}},
        {"forced mirrored a0>D", -1, 6, 2, 3, 10, {Seq::PZN, Seq::NP, Seq::NZP, Seq::PZPS}},
        {"forced mirrored a0<-A", -1, -5, 2, 3, 10, {Seq::PZN, Seq::NP, Seq::NZP, Seq::PZPS}},
        {"forced standstill a0>A", 0, 2.5, 2, 3, 10, {Seq::PZN, Seq::NP, Seq::PZPS}},
        {"forced standstill a0<-A", 0, -2.5, 2, 3, 10, {Seq::PZN, Seq::NP, Seq::PZPS}},
        {"realistic", 120, -800, 5000, 4000, 2e5, {Seq::PZN, Seq::PN, Seq::NP, Seq::NZP, Seq::NPS, Seq::NZPS}},
        {"plateau crossing A<D, NP to the crossing at A", 0.5, 0, 1, 3, 10, {Seq::PZN, Seq::PN, Seq::NP, Seq::PZPS}},
        {"trough held at -D, ramped back to -A", 2, 0, 1, 2, 10, {Seq::PZN, Seq::PN, Seq::NP, Seq::NZP, Seq::PZPS}},
        {"forced a0 must pass zero beyond A", 0.1, -2.5, 1, 3, 10, {Seq::PZN, Seq::NP, Seq::PZPS}},
        {"forced mirrored a0 must pass zero beyond A", -0.1, 2.5, 1, 3, 10, {Seq::PZN, Seq::NP, Seq::PZPS}},
        {"standstill a0>D, A>D", 0, 1.5, 3, 1, 10, {Seq::PZN, Seq::PN, Seq::NP, Seq::NZP, Seq::NPS, Seq::NZPS}},
        {"standstill a0<-D, A>D", 0, -1.5, 3, 1, 10, {Seq::PZN, Seq::PN, Seq::NP, Seq::NZP, Seq::NPS, Seq::NZPS}},
    };
    return table;
}

struct Probe {
    double v;
    // Relative tolerance of the checks against the numeric integration. At a threshold
    // where a square-root term vanishes (PN meeting NP, a ramp of zero length) its
    // radicand is a difference of large terms, and the root turns its rounding error of
    // about 1e-16 into about 1e-8: the closed form and the phases then agree only to
    // about 1e-7 of the distance.
    double tolerance;
};

// The velocities to try for a composer: every handed-out threshold, points between and
// beyond them.
std::vector<Probe> probeVelocities(const ComposingPathCalculatorFiniteJerkPLCO& c)
{
    std::vector<double> finite;
    for (std::uint8_t i = 0; i < c.getNumberOfVelocityThresholds(); ++i) {
        const double t = c.getVelocityThreshold(i);
        if (std::isfinite(t)) {
            finite.push_back(t);
        }
    }
    std::sort(finite.begin(), finite.end());
    const double span = std::max(1.0, finite.back() - finite.front());
    constexpr double Between = 1e-9;
    constexpr double AtThreshold = 1e-6;
    std::vector<Probe> probes = {{finite.front() - span, Between},
                                 {finite.front() - 0.1 * span, Between},
                                 {finite.back() + 0.1 * span, Between},
                                 {finite.back() + span, Between}};
    for (std::size_t i = 0; i < finite.size(); ++i) {
        probes.push_back({finite[i], AtThreshold});
        if (i + 1 < finite.size()) {
            for (double f : {0.25, 0.5, 0.75}) {
                probes.push_back({finite[i] + f * (finite[i + 1] - finite[i]), Between});
            }
        }
    }
    return probes;
}

double evaluate(const ResidualPathFiniteJerkCoefficients& c, double v)
{
    double r = c.k0;
    for (std::uint32_t i = 0; i < c.numberOfPolynomialTerms; ++i) {
        const auto& t = c.polynomialTerms[i];
        r += (v - t.kv) * (t.k1 + t.k2 * (v - t.kv));
    }
    for (std::uint32_t i = 0; i < c.numberOfRootTerms; ++i) {
        const auto& t = c.rootTerms[i];
        r += (t.m0 + t.m1 * v) * std::sqrt(std::max(0.0, t.r0 + t.r1 * (v - t.rv)));
    }
    return r;
}

// The composer's distance to v; expects the coefficients it hands out for the range of v
// to give the same distance.
double distanceAgreeingWithItsCoefficients(ComposingPathCalculatorFiniteJerkPLCO& c, double v, double tolerance)
{
    c.setConfigurationWithVelocity(v);
    const double distance = c.calculateRequiredDistance(v);
    ResidualPathFiniteJerkCoefficients coefficients;
    c.setConfigurationWithVelocity(v, coefficients);
    EXPECT_NEAR(-evaluate(coefficients, v), distance, tolerance * std::max(1.0, std::fabs(distance)));
    return distance;
}

TEST(ComposingPathCalculatorFiniteJerk, EveryRangeUsesItsSequenceAndTheThresholdBelongsToTheRangeAbove)
{
    for (const Row& row : rows()) {
        SCOPED_TRACE(row.name);
        ComposingPathCalculatorFiniteJerkPLCO c;
        c.initializeAsComposer(row.V0, row.a0, row.A, row.D, row.J);
        const std::uint8_t n = c.getNumberOfVelocityThresholds();
        ASSERT_EQ(n, row.ranges.size());
        EXPECT_EQ(c.getVelocityThreshold(n - 1), -Infinity);
        for (std::uint8_t i = 0; i + 1 < n; ++i) {
            c.setConfigurationWithVelocity(c.getVelocityThreshold(i));
            EXPECT_EQ(c.getActiveSequence().getSequenceType(), row.ranges[i]) << "range " << int(i);
        }
        // Beyond the lowest finite threshold of the working frame.
        const double lowest = c.getVelocityThreshold(n - 2);
        c.setConfigurationWithVelocity(c.isMirrored() ? lowest + 100.0 : lowest - 100.0);
        EXPECT_EQ(c.getActiveSequence().getSequenceType(), row.ranges[n - 1]);
    }
}

// The heart of the path calculation: for every start state and every candidate velocity
// the closed-form distance equals the numeric integration of the phases the composer
// appends, which end exactly at v without acceleration, within the jerk limit.
TEST(ComposingPathCalculatorFiniteJerk, ClosedFormDistancesMatchTheIntegratedPhases)
{
    for (const Row& row : rows()) {
        ComposingPathCalculatorFiniteJerkPLCO c;
        c.initializeAsComposer(row.V0, row.a0, row.A, row.D, row.J);
        for (const Probe& probe : probeVelocities(c)) {
            const double v = probe.v;
            const double Tolerance = probe.tolerance;
            SCOPED_TRACE(std::string(row.name) + " v=" + std::to_string(v));
            const double distance = distanceAgreeingWithItsCoefficients(c, v, Tolerance);

            JerkControlledTrajectory t;
            t.setInitialPositions(0.0, row.V0, row.a0);
            c.setVelocityForLastCalculation(v);
            c.addPhasesForLastCalculation(t);
            const TrajectoryTest::Integrated numeric = TrajectoryTest::integrate(t, 0.0, row.V0, row.a0);
            const double scale = std::max({1.0, std::fabs(v), std::fabs(row.V0)});
            EXPECT_NEAR(numeric.velocity, v, Tolerance * scale);
            EXPECT_NEAR(numeric.acceleration, 0.0, Tolerance * std::max(row.A, row.D));
            EXPECT_NEAR(numeric.position, distance, Tolerance * std::max(1.0, std::fabs(distance)));
            EXPECT_NEAR(t.getEndPosition(), numeric.position, Tolerance * std::max(1.0, std::fabs(distance)));
            EXPECT_LE(numeric.maxAbsJerk, row.J);
            EXPECT_LE(numeric.maxAbsAcceleration, std::max({row.A, row.D, std::fabs(row.a0)}) * (1.0 + 1e-12));
        }
    }
}

// The decomposer is the composer of the move run backwards: from any cruising velocity its
// phases end exactly in the required final state, over the distance it reports, also when
// the final acceleration lies outside the limits.
TEST(ComposingPathCalculatorFiniteJerk, DecomposerPhasesEndInTheFinalStateOverTheReportedDistance)
{
    for (const Row& row : rows()) {
        const double vEnd = row.V0;
        const double aEnd = row.a0;
        ComposingPathCalculatorFiniteJerkPLCO c;
        c.initializeAsDecomposer(vEnd, aEnd, row.A, row.D, row.J);
        EXPECT_TRUE(c.isDecomposer());
        for (const Probe& probe : probeVelocities(c)) {
            const double v = probe.v;
            const double Tolerance = probe.tolerance;
            SCOPED_TRACE(std::string(row.name) + " v=" + std::to_string(v));
            const double distance = distanceAgreeingWithItsCoefficients(c, v, Tolerance);

            JerkControlledTrajectory t;
            t.setInitialPositions(0.0, v, 0.0);
            c.setVelocityForLastCalculation(v);
            c.addPhasesForLastCalculation(t);
            const TrajectoryTest::Integrated numeric = TrajectoryTest::integrate(t, 0.0, v, 0.0);
            const double scale = std::max({1.0, std::fabs(v), std::fabs(vEnd)});
            EXPECT_NEAR(numeric.velocity, vEnd, Tolerance * scale);
            EXPECT_NEAR(numeric.acceleration, aEnd, Tolerance * std::max({row.A, row.D, std::fabs(aEnd)}));
            EXPECT_NEAR(numeric.position, distance, Tolerance * std::max(1.0, std::fabs(distance)));
            EXPECT_LE(numeric.maxAbsJerk, row.J);
        }
    }
}

TEST(ComposingPathCalculatorFiniteJerk, FromStandstillTheThresholdsAreAASquaredOverJZeroAndMinusThat)
{
    const double A = 2.0, D = 3.0, J = 10.0;
    ComposingPathCalculatorFiniteJerkPLCO c;
    c.initializeAsComposer(0.0, 0.0, A, D, J);
    ASSERT_EQ(c.getNumberOfVelocityThresholds(), 4u);
    EXPECT_DOUBLE_EQ(c.getVelocityThreshold(0), A * A / J);
    EXPECT_EQ(c.getVelocityThreshold(1), 0.0);
    EXPECT_DOUBLE_EQ(c.getVelocityThreshold(2), -A * A / J);
    EXPECT_EQ(c.getVelocityThreshold(3), -Infinity);
    EXPECT_EQ(c.getVelocityThreshold(9), -Infinity);

    // Below -A^2/J: NZP, plateauing at -A (speeding up backwards from standstill).
    const double v = -1.0;
    c.setConfigurationWithVelocity(v);
    ASSERT_EQ(c.getActiveSequence().getSequenceType(), Seq::NZP);
    JerkControlledTrajectory t;
    c.setVelocityForLastCalculation(v);
    c.addPhasesForLastCalculation(t);
    ASSERT_EQ(t.getNumberOfPhases(), 3u);
    double p = 0, vv = 0, a = 0;
    t.getMovementState(t.getEndTime() * 0.5, p, vv, a);
    EXPECT_NEAR(a, -A, 1e-12);
    EXPECT_NEAR(t.getEndVelocity(), v, 1e-12);
}

TEST(ComposingPathCalculatorFiniteJerk, AnAccelerationAboveTheLimitIsFirstRampedDown)
{
    const double V0 = 1.0, a0 = 5.0, A = 2.0, D = 3.0, J = 10.0;
    ComposingPathCalculatorFiniteJerkPLCO c;
    c.initializeAsComposer(V0, a0, A, D, J);
    EXPECT_DOUBLE_EQ(c.getForcedPhaseDuration(), (a0 - A) / J);
    EXPECT_EQ(c.getForcedPhaseJerk(), -J);
    EXPECT_EQ(c.getInitialValues().initialAcceleration, A);

    c.setConfigurationWithVelocity(10.0);
    JerkControlledTrajectory t;
    t.setInitialPositions(0.0, V0, a0);
    c.setVelocityForLastCalculation(10.0);
    c.addPhasesForLastCalculation(t);
    EXPECT_EQ(t.getJerkOfPhase(0), -J);
    EXPECT_DOUBLE_EQ(t.getDurationOfPhase(0), (a0 - A) / J);
}

TEST(ComposingPathCalculatorFiniteJerk, ANegativeStartIsMirrored)
{
    ComposingPathCalculatorFiniteJerkPLCO forward, backward;
    forward.initializeAsComposer(1.0, 0.5, 2.0, 3.0, 10.0);
    backward.initializeAsComposer(-1.0, -0.5, 2.0, 3.0, 10.0);
    EXPECT_FALSE(forward.isMirrored());
    EXPECT_TRUE(backward.isMirrored());
    ASSERT_EQ(forward.getNumberOfVelocityThresholds(), backward.getNumberOfVelocityThresholds());
    const std::uint8_t n = forward.getNumberOfVelocityThresholds();
    for (std::uint8_t i = 0; i + 1 < n; ++i) {
        EXPECT_EQ(backward.getVelocityThreshold(i), -forward.getVelocityThreshold(i));
    }
    EXPECT_EQ(backward.getVelocityThreshold(n - 1), -Infinity);

    for (double v : {3.0, 1.2, 0.2, -0.5, -4.0}) {
        SCOPED_TRACE(v);
        forward.setConfigurationWithVelocity(v);
        backward.setConfigurationWithVelocity(-v);
        EXPECT_DOUBLE_EQ(backward.calculateRequiredDistance(-v), -forward.calculateRequiredDistance(v));
        JerkControlledTrajectory tf, tb;
        forward.setVelocityForLastCalculation(v);
        backward.setVelocityForLastCalculation(-v);
        forward.addPhasesForLastCalculation(tf);
        backward.addPhasesForLastCalculation(tb);
        ASSERT_EQ(tf.getNumberOfPhases(), tb.getNumberOfPhases());
        for (std::uint32_t i = 0; i < tf.getNumberOfPhases(); ++i) {
            EXPECT_EQ(tb.getJerkOfPhase(i), -tf.getJerkOfPhase(i));
            EXPECT_EQ(tb.getDurationOfPhase(i), tf.getDurationOfPhase(i));
        }
    }
}

TEST(ComposingPathCalculatorFiniteJerk, AReversalCrossingZeroOnThePlateauUsesPZPSBelowMinusDSquaredOver2J)
{
    // With D = A, NZP's last ramp from -D crosses zero within A down to -D^2/(2J).
    const double V0 = 1.0, A = 3.0, D = 3.0, J = 10.0;
    ComposingPathCalculatorFiniteJerkPLCO c;
    c.initializeAsComposer(V0, 0.0, A, D, J);
    EXPECT_EQ(c.getParametersOfZeroCrossing().kind, ParametersOfZeroCrossing::CrossingInConstantDecelerationPhase);
    const double threshold = -D * D / (2.0 * J);
    c.setConfigurationWithVelocity(threshold);
    EXPECT_EQ(c.getActiveSequence().getSequenceType(), Seq::NZP);
    c.setConfigurationWithVelocity(std::nextafter(threshold, -Infinity));
    EXPECT_EQ(c.getActiveSequence().getSequenceType(), Seq::PZPS);
}

TEST(ComposingPathCalculatorFiniteJerk, WithDAboveAAReversalUsesPZPSBelowMinusASquaredOver2JCrossingAtMinusA)
{
    // NZP's last ramp from -D would cross zero beyond A below -A^2/(2J): PZPS takes over
    // there, ramping the deceleration back from -D to reach the crossing at -A.
    const double V0 = 1.0, A = 2.0, D = 3.0, J = 10.0;
    ComposingPathCalculatorFiniteJerkPLCO c;
    c.initializeAsComposer(V0, 0.0, A, D, J);
    const ParametersOfZeroCrossing& zc = c.getParametersOfZeroCrossing();
    EXPECT_EQ(zc.kind, ParametersOfZeroCrossing::CrossingAfterRampingBackToAccelerationLimit);
    EXPECT_EQ(zc.accelerationAtZeroCrossing, -A);
    // The trough m of (0 - m^2)/(2J) + (A^2 - m^2)/(2J) = -V0 lies beyond -D: the
    // deceleration is held at -D for the rest of the velocity.
    const double trough2 = (2.0 * J * V0 + A * A) / 2.0;
    ASSERT_GT(trough2, D * D);
    EXPECT_NEAR(zc.durationOfNegativeJerkPhase, D / J, 1e-15);
    EXPECT_NEAR(zc.durationOfZeroJerkPhase, (trough2 - D * D) / (D * J), 1e-15);
    EXPECT_NEAR(zc.durationOfPositiveJerkPhase, (D - A) / J, 1e-15);

    const double threshold = -A * A / (2.0 * J);
    c.setConfigurationWithVelocity(threshold);
    EXPECT_EQ(c.getActiveSequence().getSequenceType(), Seq::NZP);
    const double below = std::nextafter(threshold, -Infinity);
    c.setConfigurationWithVelocity(below);
    EXPECT_EQ(c.getActiveSequence().getSequenceType(), Seq::PZPS);
    // Both sides of the threshold are the same profile: the distance is continuous.
    c.setConfigurationWithVelocity(threshold);
    const double atThreshold = c.calculateRequiredDistance(threshold);
    c.setConfigurationWithVelocity(below);
    EXPECT_NEAR(c.calculateRequiredDistance(below), atThreshold, 1e-12);

    // Well below: -J to -D, -D held, +J to -A at zero velocity, -A held, +J to 0.
    const double v = -2.0;
    c.setConfigurationWithVelocity(v);
    c.setVelocityForLastCalculation(v);
    JerkControlledTrajectory t;
    t.setInitialPositions(0.0, V0, 0.0);
    c.addPhasesForLastCalculation(t);
    ASSERT_EQ(t.getNumberOfPhases(), 5u);
    const double jerks[] = {-J, 0.0, J, 0.0, J};
    double time = 0.0, p = 0.0, vv = 0.0, a = 0.0;
    for (std::uint32_t i = 0; i < 5; ++i) {
        EXPECT_EQ(t.getJerkOfPhase(i), jerks[i]) << i;
        time += t.getDurationOfPhase(i);
        if (i == 2) {
            t.getMovementState(time, p, vv, a);
            EXPECT_NEAR(vv, 0.0, 1e-14);
            EXPECT_NEAR(a, -A, 1e-13);
        }
    }
    EXPECT_NEAR(t.getEndVelocity(), v, 1e-13);
    EXPECT_LE(TrajectoryTest::worstShareOfDirectionalLimits(t, A, D), 1.0 + 1e-12);
}

// The phases of every start within the limits, to every candidate velocity, hold the
// acceleration to A where it points the way the axis moves and to D where it points
// against it. A start outside the limits is checked from where its forced phase ends; a
// start that must pass zero beyond A, from there too, as that crossing cannot be helped.
TEST(ComposingPathCalculatorFiniteJerk, ThePhasesKeepAWhileTheSpeedRisesAndDWhileItFalls)
{
    for (const Row& row : rows()) {
        ComposingPathCalculatorFiniteJerkPLCO forced;
        forced.initializeAsComposer(row.V0, row.a0, row.A, row.D, row.J);
        const double s = forced.isMirrored() ? -1.0 : 1.0;
        const double V0 = s * forced.getInitialValues().initialVelocity;
        const double a0 = s * forced.getInitialValues().initialAcceleration;
        ComposingPathCalculatorFiniteJerkPLCO c;
        c.initializeAsComposer(V0, a0, row.A, row.D, row.J);
        EXPECT_EQ(c.getForcedPhaseDuration(), 0.0) << row.name;
        for (const Probe& probe : probeVelocities(c)) {
            SCOPED_TRACE(std::string(row.name) + " v=" + std::to_string(probe.v));
            c.setConfigurationWithVelocity(probe.v);
            c.setVelocityForLastCalculation(probe.v);
            JerkControlledTrajectory t;
            t.setInitialPositions(0.0, V0, a0);
            c.addPhasesForLastCalculation(t);
            EXPECT_LE(TrajectoryTest::worstShareOfDirectionalLimits(t, row.A, row.D), 1.0 + 1e-9);
        }
    }
}

} // namespace
