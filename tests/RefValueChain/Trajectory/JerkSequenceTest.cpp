/*
 * Exercises the jerk-limited and acceleration-limited velocity changes one sequence at a time,
 * apart from the search that combines them. The tests hand a sequence the address of a block of
 * start values through setInitialValues and then query it for a target velocity v; the NZP
 * sequence also gets its plateau before it is queried. Distances, durations and phases are
 * compared with formulas written out in the tests and with an integration of the phases
 * themselves. A closed form and the phases it belongs to therefore cannot drift apart unnoticed.
 */
#include "RefValueChain/Trajectory/AccelerationControlledTrajectory.hpp"
#include "RefValueChain/Trajectory/AccelerationSequenceSD.hpp"
#include "RefValueChain/Trajectory/AccelerationSequenceSDSU.hpp"
#include "RefValueChain/Trajectory/AccelerationSequenceSU.hpp"
#include "RefValueChain/Trajectory/JerkControlledTrajectory.hpp"
#include "RefValueChain/Trajectory/JerkSequenceNP.hpp"
#include "RefValueChain/Trajectory/JerkSequenceNZP.hpp"
#include "RefValueChain/Trajectory/JerkSequencePN.hpp"
#include "RefValueChain/Trajectory/JerkSequencePZN.hpp"
#include "TrajectoryTestSupport.hpp"
#include "common/TestFileScope.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace ZV_TEST_FILE_NAMESPACE {

using namespace RefValueChain;

// Fills in the derived powers and reciprocals along with the five inputs, because they must always
// belong together: changing one field alone would leave the block contradictory. D is passed as a
// positive amount. For a0 = 0.7, J = 10, A = 2 the block holds a0^2 = 0.49, 1/J = 0.1 and a0 - A =
// -1.3.
ComposerInitialValuesPLCO makeValues(double V0, double a0, double J, double A, double D)
{
    ComposerInitialValuesPLCO iv;
    iv.initialVelocity = V0;
    iv.initialAcceleration = a0;
    iv.jerk = J;
    iv.accelerationLimit = A;
    iv.decelerationLimit = D;
    iv.initialAccelerationPow2 = a0 * a0;
    iv.initialAccelerationPow3 = a0 * a0 * a0;
    iv.initialAccelerationPow4 = a0 * a0 * a0 * a0;
    iv.jerkPow2 = J * J;
    // J must not be zero, or both reciprocals become infinite.
    iv.reciprocalJerk = 1.0 / J;
    iv.reciprocalJerkPow2 = 1.0 / (J * J);
    iv.initialVelocityPow2 = V0 * V0;
    iv.initialAccelerationMinusAccelerationLimit = a0 - A;
    return iv;
}

// Runs the sequence's composing phases from (0, V0, a0) and checks them against the
// numeric integration and the closed-form distance.
void expectPhasesReachVelocityAndDistance(const JerkSequence& sequence, const ComposerInitialValuesPLCO& iv, double v)
{
    JerkControlledTrajectory t;
    // Starting at position 0 makes the integrated end position the distance itself.
    t.setInitialPositions(0.0, iv.initialVelocity, iv.initialAcceleration);
    sequence.addComposerPhasesForLastCalculation(v, t, 1.0);
    const TrajectoryTest::Integrated numeric = TrajectoryTest::integrate(t, 0.0, iv.initialVelocity, iv.initialAcceleration);
    // The scale never drops below 1, so a target velocity of 0 still leaves a tolerance of 1e-9
    // instead of demanding an exact hit.
    EXPECT_NEAR(numeric.velocity, v, 1e-9 * std::max(1.0, std::fabs(v)));
    EXPECT_NEAR(numeric.acceleration, 0.0, 1e-9 * iv.accelerationLimit);
    const double distance = sequence.calculateLengthOfComposingDistance(v);
    EXPECT_NEAR(numeric.position, distance, 1e-9 * std::max(1.0, std::fabs(distance)));
    // No tolerance here: the phases must not exceed the jerk limit even by rounding.
    EXPECT_LE(numeric.maxAbsJerk, iv.jerk);
    // The duration summed without building the phases is theirs.
    double lastPhase = -1.0;
    // lastPhase is an output argument. It starts at -1, which no duration can be, so a call that
    // forgot to write it would fail the check below.
    EXPECT_NEAR(sequence.calculateDurationOfComposing(v, lastPhase), t.getEndTime(), 1e-14 * t.getEndTime());
    const JerkSequence::Phases phases = sequence.calculateComposerPhases(v);
    // Needs a v that yields at least one phase, since an empty list would make this index run
    // outside the array.
    EXPECT_NEAR(lastPhase, phases.durations[phases.count - 1], 1e-15);
}

// Rows are filled by position, so the order of these fields must match the braces in the tables
// below.
struct SequenceCase {
    double V0, a0, J, A, D;
    double v;
};

// From rest the acceleration climbs to A in A/J, holds, and falls back in A/J. This shape needs v
// >= A^2/J. With J = 10, A = 2, v = 1 the ramps take 0.2 s each and the hold 1/2 - 0.2 = 0.3 s.
// The last row sits right on the limit (1/4 = 0.25), where the hold shrinks to 0 but still counts
// as a phase.
TEST(JerkSequence, PZNFromRestHasTheTextbookPhasesAndDistance)
{
    const SequenceCase cases[] = {
        {0, 0, 10, 2, 3, 1.0}, {0, 0, 1000, 50, 50, 40.0}, {0, 0, 1e5, 100, 100, 1.0}, {0, 0, 4, 1, 1, 0.25}};
    for (const SequenceCase& c : cases) {
        SCOPED_TRACE(c.v);
        const ComposerInitialValuesPLCO iv = makeValues(c.V0, c.a0, c.J, c.A, c.D);
        JerkSequencePZN pzn;
        pzn.setInitialValues(&iv);
        const JerkSequence::Phases phases = pzn.calculateComposerPhases(c.v);
        // Stops the test here on a wrong count, because the checks below index three entries.
        ASSERT_EQ(phases.count, 3u);
        EXPECT_DOUBLE_EQ(phases.durations[0], c.A / c.J);
        EXPECT_NEAR(phases.durations[1], c.v / c.A - c.A / c.J, 1e-15);
        EXPECT_DOUBLE_EQ(phases.durations[2], c.A / c.J);
        EXPECT_EQ(phases.jerks[0], c.J);
        EXPECT_EQ(phases.jerks[1], 0.0);
        EXPECT_EQ(phases.jerks[2], -c.J);
        // The velocity curve is symmetric, so the distance is the mean velocity v/2 times the
        // total time v/A + A/J. In the first row that is 0.5 * 0.7 = 0.35.
        EXPECT_NEAR(pzn.calculateLengthOfComposingDistance(c.v), c.v * c.v / (2 * c.A) + c.A * c.v / (2 * c.J),
                    1e-12 * c.v * c.v / c.A);
        expectPhasesReachVelocityAndDistance(pzn, iv, c.v);
    }
}

TEST(JerkSequence, PNFromRestRampsUpAndDownInEqualHalves)
{
    // All three stay below A^2/J = 0.4, beyond which the acceleration would hit its limit of 2.
    // The peak is sqrt(v J), which for v = 0.1 is 1 after a ramp of 0.1 s.
    for (double v : {0.01, 0.1, 0.35}) {
        SCOPED_TRACE(v);
        const double J = 10.0;
        const ComposerInitialValuesPLCO iv = makeValues(0, 0, J, 2, 3);
        JerkSequencePN pn;
        pn.setInitialValues(&iv);
        const JerkSequence::Phases phases = pn.calculateComposerPhases(v);
        ASSERT_EQ(phases.count, 2u);
        EXPECT_NEAR(phases.durations[0], std::sqrt(v / J), 1e-15);
        EXPECT_NEAR(phases.durations[1], std::sqrt(v / J), 1e-15);
        EXPECT_NEAR(pn.calculateLengthOfComposingDistance(v), v * std::sqrt(v / J), 1e-15);
        expectPhasesReachVelocityAndDistance(pn, iv, v);
    }
}

// The distance is the mean velocity (V0 + v)/2 times the duration (V0 - v)/P + P/J. For v = 3 that
// gives 16/6 + 24/40 = 3.267.
TEST(JerkSequence, NZPFromCruisingCoversTheClosedFormDistance)
{
    const double V0 = 5.0, J = 20.0, P = 3.0;
    // The target -2 reverses the motion on the way, so the distance is the net displacement: 21/6
    // + 9/40 = 3.725, less than the 4.542 covered when stopping at 0.
    for (double v : {3.0, 0.0, -2.0}) {
        SCOPED_TRACE(v);
        const ComposerInitialValuesPLCO iv = makeValues(V0, 0, J, 2, P);
        JerkSequenceNZP nzp;
        nzp.setInitialValues(&iv);
        // The plateau is given as a positive amount although the sequence decelerates.
        nzp.setAccThresholdNZP(P);
        EXPECT_EQ(nzp.getPlateau(), P);
        EXPECT_NEAR(nzp.calculateLengthOfComposingDistance(v), (V0 * V0 - v * v) / (2 * P) + P * (V0 + v) / (2 * J),
                    1e-12);
        expectPhasesReachVelocityAndDistance(nzp, iv, v);
    }
}

TEST(JerkSequence, NZPWorksItsDistanceOutAgainForANewStartOrPlateau)
{
    // Every configuration sets the plateau; the coefficients follow a new start (given
    // anew through setInitialValues) or a new plateau, not only the first.
    const double J = 20.0;
    const auto closedForm = [J](double V0, double P, double v) {
        return (V0 * V0 - v * v) / (2 * P) + P * (V0 + v) / (2 * J);
    };
    ComposerInitialValuesPLCO iv = makeValues(5.0, 0, J, 2, 3.0);
    JerkSequenceNZP nzp;
    nzp.setInitialValues(&iv);
    nzp.setAccThresholdNZP(3.0);
    // Setting the same plateau a second time must leave the result as it was, 4 + 0.45 = 4.45.
    nzp.setAccThresholdNZP(3.0);
    EXPECT_NEAR(nzp.calculateLengthOfComposingDistance(1.0), closedForm(5.0, 3.0, 1.0), 1e-12);
    nzp.setAccThresholdNZP(2.0);
    EXPECT_NEAR(nzp.calculateLengthOfComposingDistance(1.0), closedForm(5.0, 2.0, 1.0), 1e-12);
    // Overwrites the block in place, so the address the sequence was given stays the same while
    // its contents change. The plateau also stays at 2, so coefficients refreshed only for a new
    // address or a new plateau would still give 6.3 instead of 12.4.
    iv = makeValues(7.0, 0, J, 2, 2.0);
    nzp.setInitialValues(&iv);
    nzp.setAccThresholdNZP(2.0);
    EXPECT_NEAR(nzp.calculateLengthOfComposingDistance(1.0), closedForm(7.0, 2.0, 1.0), 1e-12);
}

TEST(JerkSequence, GeneralStartStatesMatchNumericIntegration)
{
    // Each v inside the sequence's own range for its start state.
    struct Row {
        const char* name;
        SequenceCase c;
    };
    // Ramping a0 away alone leads to V0 + a0 |a0| / (2 J); above it lies PN, below it NP, until
    // the acceleration limit brings in PZN or NZP. For V0 = 1, a0 = 0.7 that velocity is 1.0245,
    // and PN ends at 1 + (2 * 4 - 0.49) / 20 = 1.3755, so 1.1 belongs to PN and 3.0 to PZN. A
    // changed row has to be placed by the same sums.
    const Row rows[] = {
        {"PZN a0>0", {1.0, 0.7, 10, 2, 3, 3.0}},   {"PZN a0<0", {1.0, -1.5, 10, 2, 3, 3.0}},
        {"PN a0>0", {1.0, 0.7, 10, 2, 3, 1.1}},    {"PN a0<0", {1.0, -1.0, 10, 2, 3, 0.98}},
        {"NP a0>0", {1.0, 0.7, 10, 2, 3, 0.9}},    {"NP a0<0", {1.0, -1.0, 10, 2, 3, 0.5}},
        {"NZP a0>0", {4.0, 0.7, 10, 2, 3, 1.0}},   {"NZP a0<0", {4.0, -2.5, 10, 2, 3, -0.2}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const SequenceCase& c = row.c;
        const ComposerInitialValuesPLCO iv = makeValues(c.V0, c.a0, c.J, c.A, c.D);
        JerkSequencePZN pzn;
        JerkSequencePN pn;
        JerkSequenceNP np;
        JerkSequenceNZP nzp;
        JerkSequence* sequences[] = {&pzn, &pn, &np, &nzp};
        for (JerkSequence* s : sequences) {
            s->setInitialValues(&iv);
        }
        nzp.setAccThresholdNZP(c.D);
        const std::string name = row.name;
        // rfind with position 0 tests for a prefix, so the row name picks the sequence. A name
        // that matches none of the three falls through to NZP.
        JerkSequence& s = name.rfind("PZN", 0) == 0 ? static_cast<JerkSequence&>(pzn)
                          : name.rfind("PN", 0) == 0 ? static_cast<JerkSequence&>(pn)
                          : name.rfind("NP", 0) == 0 ? static_cast<JerkSequence&>(np)
                                                     : static_cast<JerkSequence&>(nzp);
        expectPhasesReachVelocityAndDistance(s, iv, c.v);
    }
}

// The phases of one constant-jerk step after another, integrated in closed form.
double distanceOfPhases(const JerkSequence::Phases& phases, double V0, double a0)
{
    double p = 0.0, v = V0, a = a0;
    for (std::uint32_t i = 0; i < phases.count; ++i) {
        const double t = phases.durations[i];
        const double j = phases.jerks[i];
        // Position, then velocity, then acceleration: each line needs the values from the start of
        // the phase, so updating a or v earlier would mix in values from its end.
        p += v * t + a * t * t / 2.0 + j * t * t * t / 6.0;
        v += a * t + j * t * t / 2.0;
        a += j * t;
    }
    return p;
}

// Compares the closed-form distance with the sum over the phases the same sequence returns, for
// targets just beside the velocity that ramping a0 away leads to.
TEST(JerkSequence, ARampCloseToItsStartCoversTheDistanceItsPhasesRun)
{
    // A fast start, a slow jerk, a change of a few nano units/s or of a start acceleration
    // ramped away (the square root then runs from nearly 0): J V0 or a0^2 / 2 is large
    // beside the radicand, and a distance that takes it apart from J v would lose it to
    // rounding that the square root magnifies (once 7.6e-8 units here).
    const SequenceCase cases[] = {
        {716.57834787161062, 0.0, 1715.033744159357, 10788.78600679537, 10788.78600679537, 716.57834787161062 + 1e-9},
        {716.57834787161062, 0.0, 1715.033744159357, 10788.78600679537, 10788.78600679537, 716.57834787161062 - 1e-9},
        {1.656157006543584, -144.19859664109143, 2354.6733411573973, 304.87, 304.87, -2.759155068769 + 1e-9},
        {1.656157006543584, 144.19859664109143, 2354.6733411573973, 304.87, 304.87, 6.071313 - 1e-9},
    };
    for (const SequenceCase& c : cases) {
        SCOPED_TRACE(::testing::Message() << "V0 " << c.V0 << " a0 " << c.a0 << " v " << c.v);
        const ComposerInitialValuesPLCO iv = makeValues(c.V0, c.a0, c.J, c.A, c.D);
        JerkSequencePN pn;
        JerkSequenceNP np;
        pn.setInitialValues(&iv);
        np.setInitialValues(&iv);
        // The velocity left once a0 has been ramped to 0 at jerk J. In the third row it is 1.656 -
        // 4.415 = -2.759, and v lies 1e-9 above it, so PN applies.
        const double natural = c.V0 + c.a0 * std::fabs(c.a0) / (2.0 * c.J);
        const JerkSequence& sequence = c.v >= natural ? static_cast<const JerkSequence&>(pn) : np;
        const double run = distanceOfPhases(sequence.calculateComposerPhases(c.v), c.V0, c.a0);
        // The first row runs two ramps of sqrt(1e-9 / 1715) = 7.6e-7 s at 716.6 units/s, about
        // 1.1e-3 units, which leaves a tolerance near 1.1e-16.
        EXPECT_NEAR(sequence.calculateLengthOfComposingDistance(c.v), run, 1e-13 * std::max(1e-3, std::fabs(run)));
    }
}

TEST(JerkSequence, AtTheVelocityWhereTheStartAccelerationRampsAwayThereIsNoFurtherRamp)
{
    // PN with a0 < 0 (and NP with a0 > 0) end their range where ramping a0 away straight
    // ends, V0 - a0 |a0| / (2 J) as the composer computes its threshold. There the peak
    // (trough) is 0: a radicand a0^2 / 2 + J (v - V0) that keeps a rounding of a0^2 would
    // add ramps of sqrt(a0^2 DBL_EPSILON) / J each way (1.2e-9 s here) and a distance of v
    // times that, which the search takes for a residual of its own.
    const double V0 = 12.169231570672087, a0 = -808.64443787088851, J = 6731.8470885005963, A = 3110.3593169685528;
    // The second pass mirrors the start state, turning the PN case into its NP counterpart: the
    // thresholds are about -36.4 and +36.4.
    for (const double s : {1.0, -1.0}) {
        SCOPED_TRACE(s);
        const ComposerInitialValuesPLCO iv = makeValues(s * V0, s * a0, J, A, A);
        const double a02 = iv.initialAccelerationPow2;
        const double halfReciprocalJerk = 0.5 * iv.reciprocalJerk;
        // Uses the stored square and half the reciprocal rather than dividing by 2 J, because the
        // two can differ in the last bit and the exact zero below is demanded for precisely this
        // value.
        const double threshold = s > 0.0 ? iv.initialVelocity - a02 * halfReciprocalJerk
                                         : iv.initialVelocity + a02 * halfReciprocalJerk;
        JerkSequencePN pn;
        JerkSequenceNP np;
        pn.setInitialValues(&iv);
        np.setInitialValues(&iv);
        const JerkSequence& sequence = s > 0.0 ? static_cast<const JerkSequence&>(pn) : np;
        const JerkSequence::Phases phases = sequence.calculateComposerPhases(threshold);
        ASSERT_EQ(phases.count, 2u);
        const double rampAway = std::fabs(a0) / J;
        // The second ramp stays in the list with a length of exactly 0; the whole change is the
        // first ramp of |a0| / J = 0.12 s.
        EXPECT_EQ(phases.durations[1], 0.0);
        EXPECT_NEAR(phases.durations[0], rampAway, 1e-15 * rampAway);
        // Distance of that single ramp, whose jerk s J points against the start acceleration.
        const double ramped = iv.initialVelocity * rampAway + iv.initialAcceleration * rampAway * rampAway / 2.0 +
                              s * J * rampAway * rampAway * rampAway / 6.0;
        EXPECT_NEAR(sequence.calculateLengthOfComposingDistance(threshold), ramped, 1e-14 * std::fabs(ramped));
        double lastPhase = -1.0;
        EXPECT_NEAR(sequence.calculateDurationOfComposing(threshold, lastPhase), rampAway, 1e-15 * rampAway);
        EXPECT_EQ(lastPhase, 0.0);
    }
}

TEST(JerkSequence, ANegativeRadicandContributesNothing)
{
    // PN below its range: the root of a negative number counts as 0, leaving c0.
    const ComposerInitialValuesPLCO iv = makeValues(1.0, 0.0, 10, 2, 3);
    JerkSequencePN pn;
    pn.setInitialValues(&iv);
    EXPECT_NEAR(pn.calculateLengthOfComposingDistance(-5.0), 0.0, 1e-15); // c0 = a0^3/(3J^2) - a0 V0/J = 0
    const JerkSequence::Phases phases = pn.calculateComposerPhases(-5.0);
    // A NaN would fail this comparison as well, so it also proves that no root of a negative
    // number got through.
    for (std::uint32_t i = 0; i < phases.count; ++i) {
        EXPECT_GE(phases.durations[i], 0.0);
    }
}

// Decomposing keeps the signs of the jerks and only reverses their order: +J, 0, -J becomes -J, 0,
// +J. That leads from velocity 3 without acceleration back to 0.5, arriving with -0.3, the start
// acceleration negated.
TEST(JerkSequence, TheDirectionFactorFlipsEveryJerkAndDecomposingReversesTheOrder)
{
    const ComposerInitialValuesPLCO iv = makeValues(0.5, 0.3, 10, 2, 3);
    JerkSequencePZN pzn;
    pzn.setInitialValues(&iv);
    JerkControlledTrajectory forward, backward, decomposing;
    pzn.addComposerPhasesForLastCalculation(3.0, forward, 1.0);
    pzn.addComposerPhasesForLastCalculation(3.0, backward, -1.0);
    pzn.addDecomposerPhasesForLastCalculation(3.0, decomposing, 1.0);
    ASSERT_EQ(forward.getNumberOfPhases(), 3u);
    ASSERT_EQ(backward.getNumberOfPhases(), 3u);
    ASSERT_EQ(decomposing.getNumberOfPhases(), 3u);
    for (std::uint32_t i = 0; i < 3; ++i) {
        EXPECT_EQ(backward.getJerkOfPhase(i), -forward.getJerkOfPhase(i));
        EXPECT_EQ(backward.getDurationOfPhase(i), forward.getDurationOfPhase(i));
        EXPECT_EQ(decomposing.getJerkOfPhase(i), forward.getJerkOfPhase(2 - i));
        EXPECT_EQ(decomposing.getDurationOfPhase(i), forward.getDurationOfPhase(2 - i));
    }
}

TEST(JerkSequence, SequenceNumbers)
{
    // The jerk and acceleration sequences each count from 0, so a number identifies a sequence
    // only within its own family.
    EXPECT_EQ(JerkSequencePZN().getSequenceType(), 0u);
    EXPECT_EQ(JerkSequencePN().getSequenceType(), 1u);
    EXPECT_EQ(JerkSequenceNP().getSequenceType(), 2u);
    EXPECT_EQ(JerkSequenceNZP().getSequenceType(), 3u);
    EXPECT_EQ(JerkSequence::NPS, 4u);
    EXPECT_EQ(JerkSequence::NZPS, 5u);
    EXPECT_EQ(JerkSequence::PZPS, 6u);
    EXPECT_EQ(AccelerationSequenceSDSU().getSequenceType(), 0u);
    EXPECT_EQ(AccelerationSequenceSU().getSequenceType(), 1u);
    EXPECT_EQ(AccelerationSequenceSD().getSequenceType(), 2u);
}

TEST(AccelerationSequence, DistancesPhasesAndCoefficients)
{
    // The square is given by hand and has to be changed along with V0.
    ComposerInitialValuesInfiniteJerkPLCO iv{4.0, 2.0, 5.0, 16.0}; // V0, A, D, V0^2
    AccelerationSequenceSU su;
    AccelerationSequenceSD sd;
    AccelerationSequenceSDSU sdsu;
    su.setInitialValues(&iv);
    sd.setInitialValues(&iv);
    sdsu.setInitialValues(&iv);

    struct Row {
        const AccelerationSequence* sequence;
        double v;
        double distance;
        double duration;
    };
    // SU goes from 4 to 6 at 2 in 1 s over 5 units. SDSU first stops at 5 (0.8 s, +1.6 units) and
    // then runs backwards to -3 at 2 (1.5 s, -2.25 units), so its distance is a net -0.65.
    const Row rows[] = {
        {&su, 6.0, (36.0 - 16.0) / 4.0, 1.0},
        {&sd, 1.0, (16.0 - 1.0) / 10.0, 0.6},
        {&sdsu, -3.0, 16.0 / 10.0 - 9.0 / 4.0, 0.8 + 1.5},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.sequence->getSequenceType());
        EXPECT_NEAR(row.sequence->calculateLengthOfComposingDistance(row.v), row.distance, 1e-14);
        AccelerationControlledTrajectory t;
        t.setInitialPositions(0.0, 4.0, 0.0);
        row.sequence->addComposerPhasesForLastCalculation(row.v, t, 1.0);
        EXPECT_NEAR(t.getEndTime(), row.duration, 1e-14);
        EXPECT_NEAR(t.getEndVelocity(), row.v, 1e-14);
        const TrajectoryTest::Integrated numeric = TrajectoryTest::integrate(t, 0.0, 4.0);
        EXPECT_NEAR(numeric.position, row.distance, 1e-12);

        // Decomposing from v back to V0 (the same phases reversed, signs reversed).
        AccelerationControlledTrajectory back;
        back.setInitialPositions(0.0, row.v, 0.0);
        row.sequence->addDecomposerPhasesForLastCalculation(row.v, back, 1.0);
        EXPECT_NEAR(back.getEndVelocity(), 4.0, 1e-14);

        ResidualPathInfiniteJerkCoefficients forward, backward;
        row.sequence->extractPathCoefficients(forward, false);
        row.sequence->extractPathCoefficients(backward, true);
        EXPECT_NEAR(forward.valueAt(row.v), row.distance, 1e-14);
        // Compared exactly, since the flag only flips the sign of the coefficients and a change of
        // sign does not round.
        EXPECT_EQ(backward.valueAt(row.v), -forward.valueAt(row.v));
        EXPECT_EQ(backward.k2, -forward.k2);
    }
    // Reaching the start velocity takes no phase at all.
    AccelerationControlledTrajectory none;
    // Unlike the jerk sequences above, which keep a ramp of length 0, no phase is added here.
    sd.addComposerPhasesForLastCalculation(4.0, none, 1.0);
    EXPECT_EQ(none.getNumberOfPhases(), 0u);
}

} // namespace
