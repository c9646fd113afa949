/*
 * Checks the closed formulas for D(v), the distance left for cruising at v, in sixteen shapes that
 * pair a composing section with a decomposing one. A record of boundary conditions goes into a
 * shape, which then yields jerks, phase durations and D, and writes the acceleration targets it
 * used back into that record. So the record has to outlive its use by the shape, and has to be
 * handed over again after its path length changes. Random moves are compared with exact
 * integration and fixed ones with expanded coefficients, while a scripted subclass drives the
 * shared root search with a D of the test's choosing.
 */
#include "RefValueChain/RefPosGeneratorException.hpp"
#include "RefValueChain/Trajectory/Zrv/AccelerationCharacteristic.hpp"
#include "RefValueChain/Trajectory/Zrv/AccelerationCharacteristicOfSections.hpp"
#include "RefValueChain/Trajectory/Zrv/SectionTimeStamps.hpp"
#include "RefValueChain/Trajectory/Zrv/SetOfPossibleAccelerationCharacteristics.hpp"
#include "ZrvTestSupport.hpp"
#include "common/TestFileScope.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <random>
#include <string>
#include <typeinfo>

namespace RefValueChain {
namespace ZV_TEST_FILE_NAMESPACE {

using ZrvTest::integrate;
using ZrvTest::makeRecord;
using ZrvTest::State;

// ---------------------------------------------------------------------------------------
// The sixteen shapes against exact integration of the phases they produce.

struct RandomCase {
    // Held by value because the shape works on this very record: targets appear here after a
    // calculation, and the root test alters s in it. The case must stay alive as long as the shape
    // is used with it.
    PositioningBoundaryConditionZRV record;
    double v = 0.0;
    double lower = 0.0;
    double upper = 0.0;
};

// A random move whose interval for the characteristic is at least minWidth wide, and a
// cruising velocity inside it.
RandomCase randomCaseFor(unsigned number, std::mt19937& random)
{
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    // Each value is drawn in a statement of its own, which fixes the order of the draws.
    // Reordering these lines gives different moves for the same seed.
    const auto between = [&](double lo, double hi) { return lo + (hi - lo) * unit(random); };
    for (int attempt = 0; attempt < 100000; ++attempt) {
        const double j = between(20.0, 2000.0);
        const double amax = between(0.5, 20.0);
        const double dmax = between(0.5, 20.0);
        // Both end accelerations stay within their limits, a0 within amax and af within dmax, so
        // no section has to begin by forcing an acceleration back.
        const double a0 = between(-amax, amax);
        const double af = between(-dmax, dmax);
        const double v0 = between(-3.0, 3.0);
        const double vf = between(-3.0, 3.0);
        const double s = between(-5.0, 5.0);
        RandomCase c;
        c.record = makeRecord(v0, a0, vf, af, j, amax, dmax, s);
        const auto [lower, upper] = ZrvTest::intervalOf(number, ZrvTest::thresholdsOf(c.record), 10.0);
        // A random move often leaves a shape no room at all. The test drops narrow intervals and
        // also inverted ones, whose width is negative.
        if (upper - lower < 1e-3) {
            continue;
        }
        c.lower = lower;
        c.upper = upper;
        // Keeps a tenth of the width clear at either end: an interval from 0 to 1 gives v between
        // 0.1 and 0.9. The root test relies on this margin when it steps 5 % to both sides.
        c.v = between(lower + 0.1 * (upper - lower), upper - 0.1 * (upper - lower));
        return c;
    }
    // GoogleTest's fatal assertions need a function returning void, so this records a failure and
    // hands back a default case.
    ADD_FAILURE() << "no case found for characteristic " << number;
    return {};
}

constexpr bool composingComplete(unsigned number)
{
    // The quotient by 4 names the composing section: 0 complete positive, 1 truncated positive, 2
    // truncated negative, 3 complete negative. The remainder names the decomposing one in the
    // opposite sign order: 0 complete negative, 1 truncated negative, 2 truncated positive, 3
    // complete positive. So 6 = 1 * 4 + 2 is truncated positive in both.
    return number / 4 == 0 || number / 4 == 3;
}
constexpr bool decomposingComplete(unsigned number)
{
    return number % 4 == 0 || number % 4 == 3;
}
constexpr bool composingPositive(unsigned number)
{
    // Quotients 0 and 1, that is numbers 0 to 7, reach the cruising velocity with positive
    // acceleration.
    return number / 4 == 0 || number / 4 == 1;
}
constexpr bool decomposingPositive(unsigned number)
{
    // The signs run the other way round from the composing side: here the upper two remainders are
    // the positive ones.
    return number % 4 == 2 || number % 4 == 3;
}

TEST(AccelerationCharacteristicShapes, DistanceDurationsJerksAndTargetsMatchTheIntegratedMove)
{
    // A fixed seed makes a failure repeatable. The engine's sequence is laid down by the standard
    // but the distribution's arithmetic is not, so another standard library may draw other moves.
    std::mt19937 random(20240611U);
    SetOfPossibleAccelerationCharacteristics set;

    for (unsigned number = 0; number < 16; ++number) {
        SCOPED_TRACE("characteristic " + std::to_string(number));
        AccelerationCharacteristic& characteristic = set.getAccelerationCharacteristic(number);
        // Fatal, because the expected signs and section kinds below are all derived from number
        // and would mean nothing for another shape.
        ASSERT_EQ(characteristic.getAccelerationCharacteristic(), number);

        for (int i = 0; i < 60; ++i) {
            RandomCase c = randomCaseFor(number, random);
            PositioningBoundaryConditionZRV& r = c.record;
            characteristic.initialiseBoundaryConditions(r);

            const double jc = characteristic.getComposingJerkValue();
            const double jd = characteristic.getDecomposingJerkValue();
            // The jerk returned is that of the section's first phase; the last phase runs with its
            // negative. A positive section therefore starts with +j.
            EXPECT_EQ(jc, composingPositive(number) ? r.j : -r.j);
            EXPECT_EQ(jd, decomposingPositive(number) ? r.j : -r.j);

            const PhaseDurations composing = characteristic.calculateAndReturnTimeStampsForComposingPhases(c.v);
            const PhaseDurations decomposing = characteristic.calculateAndReturnTimeStampsForDecomposingPhases(c.v);
            const double distance = characteristic.calculateAndReturnRemainingCruisingDistance(c.v);

            // Read after the durations on purpose: the peak of a truncated section depends on v,
            // so it is in the record only once a calculation at v has been made.
            const double targetA = r.composingAccelerationTarget;
            const double targetD = r.decomposingAccelerationTarget;
            if (composingComplete(number)) {
                EXPECT_EQ(targetA, composingPositive(number) ? r.amax : -r.amax);
            } else {
                EXPECT_NEAR(composing[1], 0.0, 1e-12) << "a truncated section has no plateau";
                // Without a plateau the peak is whatever the velocity change needs. It stays
                // within the limit because v was drawn from the interval belonging to this shape.
                EXPECT_LE(std::fabs(targetA), r.amax + 1e-9);
            }
            if (decomposingComplete(number)) {
                EXPECT_EQ(targetD, decomposingPositive(number) ? r.dmax : -r.dmax);
            } else {
                EXPECT_NEAR(decomposing[1], 0.0, 1e-12);
                EXPECT_LE(std::fabs(targetD), r.dmax + 1e-9);
            }

            // Starting at position 0 makes state.p the way covered, which is what D is compared
            // with at the end.
            State state{0.0, r.v0, r.a0};
            state = integrate(state, composing[0], jc);
            EXPECT_NEAR(state.a, targetA, 1e-9 * ZrvTest::scaleOf({targetA}));
            // A truncated section passes through here with a duration of 0, so the same three
            // steps serve both kinds.
            state = integrate(state, composing[1], 0.0);
            state = integrate(state, composing[2], -jc);
            EXPECT_NEAR(state.v, c.v, 1e-9 * ZrvTest::scaleOf({c.v, r.v0}));
            EXPECT_NEAR(state.a, 0.0, 1e-9 * ZrvTest::scaleOf({r.amax}));

            // Removes the rounding left over from the composing phases, up to about 1e-9.
            // Otherwise it would be carried through the decomposing phases and blur their check.
            state.a = 0.0;
            state = integrate(state, decomposing[0], jd);
            EXPECT_NEAR(state.a, targetD, 1e-9 * ZrvTest::scaleOf({targetD}));
            state = integrate(state, decomposing[1], 0.0);
            state = integrate(state, decomposing[2], -jd);
            EXPECT_NEAR(state.v, r.vf, 1e-9 * ZrvTest::scaleOf({c.v, r.vf}));
            EXPECT_NEAR(state.a, r.af, 1e-9 * ZrvTest::scaleOf({r.dmax}));

            // D is the path length less the way of both sections. From rest to rest with j = 100
            // and truncated sections, v = 1 takes two ramps of 0.2 at a mean speed of 0.5, 0.2 of
            // way together, so s = 3 leaves 2.8.
            EXPECT_NEAR(distance, r.s - state.p, 1e-9 * ZrvTest::scaleOf({r.s, state.p, 10.0}))
                << "v0=" << r.v0 << " a0=" << r.a0 << " vf=" << r.vf << " af=" << r.af << " j=" << r.j
                << " amax=" << r.amax << " dmax=" << r.dmax << " v=" << c.v;
        }
    }
}

TEST(AccelerationCharacteristicShapes, RootSearchFindsTheCruisingVelocityOfAMoveWithoutCruising)
{
    std::mt19937 random(777U);
    SetOfPossibleAccelerationCharacteristics set;
    // Bounds |D| at the root, which is a distance; how close the velocity then is depends on the
    // slope of D.
    constexpr double tolerance = 1e-9;

    for (unsigned number = 0; number < 16; ++number) {
        SCOPED_TRACE("characteristic " + std::to_string(number));
        AccelerationCharacteristic& characteristic = set.getAccelerationCharacteristic(number);
        int searched = 0;
        for (int i = 0; i < 200 && searched < 40; ++i) {
            RandomCase c = randomCaseFor(number, random);
            // Choose the path length so that the move at v needs no cruising.
            characteristic.initialiseBoundaryConditions(c.record);
            // D is s less the way at v, so taking D(v) off leaves s equal to that way and D(v) at
            // zero. With s = 3 and D = 2.8 the new path length is 0.2.
            c.record.s -= characteristic.calculateAndReturnRemainingCruisingDistance(c.v);
            // The path length is part of the constant coefficient, so the coefficients have to be
            // built again before D is evaluated.
            characteristic.initialiseBoundaryConditions(c.record);

            // Half the margin left by the random case, so both ends of the bracket still belong to
            // this shape's interval.
            const double delta = 0.05 * (c.upper - c.lower);
            const double lower = c.v - delta;
            const double upper = c.v + delta;
            const double lowerDistance = characteristic.calculateAndReturnRemainingCruisingDistance(lower);
            const double upperDistance = characteristic.calculateAndReturnRemainingCruisingDistance(upper);
            // A product that is not negative means no sign change. Ends closer to zero than 1e-6
            // are dropped too: one within the tolerance would be returned at once, without a
            // search.
            if (lowerDistance * upperDistance >= 0.0 || std::fabs(lowerDistance) < 1e-6 ||
                std::fabs(upperDistance) < 1e-6) {
                continue; // D is flat near v: no bracket
            }
            ++searched;
            const double root = characteristic.findAndSetRootOfRemainingCruisingDistance(
                lower, lowerDistance, upper, upperDistance, tolerance);
            EXPECT_GE(root, lower);
            EXPECT_LE(root, upper);
            EXPECT_LE(std::fabs(characteristic.calculateAndReturnRemainingCruisingDistance(root)), tolerance);
            // Wider than the tolerance on D, because where D has the slope k an error of 1e-9 in D
            // moves the root by 1e-9 / k.
            EXPECT_NEAR(root, c.v, 1e-5);
        }
        // Moves without a usable bracket are skipped, so the count makes sure that enough searches
        // took place for each shape.
        EXPECT_GE(searched, 10);
    }
}

// ---------------------------------------------------------------------------------------
// The coefficients that the closed forms give explicitly.

TEST(AccelerationCharacteristicCoefficients, ComplPosComplNegConstantAsExpanded)
{
    const auto r0 = makeRecord(0.4, 1.5, -0.3, -0.7, 120.0, 3.0, 4.5, 2.5);
    auto r = r0;
    ResidualPathCalculation4ComplPosComplNegAcceleration characteristic;
    characteristic.initialiseBoundaryConditions(r);

    // Dt is the decomposing target with its sign, -4.5 here, not the positive limit. The signs in
    // the expansion below depend on that.
    const double A = r.amax, Dt = -r.dmax, j = r.j, v0 = r.v0, vf = r.vf, a0 = r.a0, af = r.af, s = r.s;
    // The value of the polynomial at v = 0, over a common denominator. With two complete sections
    // there is no root term, so D is this constant plus a linear and a quadratic part.
    const double c0 =
        (-6 * A * af * af * (Dt * Dt - 2 * j * vf) + 12 * j * A * Dt * Dt * vf - 24 * j * A * Dt * af * vf +
         6 * Dt * a0 * a0 * (A * A - 2 * j * v0) + 12 * j * j * Dt * v0 * v0 + 24 * j * A * Dt * a0 * v0 +
         24 * j * j * A * Dt * s + 8 * A * Dt * af * af * af - 8 * A * Dt * a0 * a0 * a0 - 3 * A * std::pow(af, 4) +
         3 * Dt * std::pow(a0, 4) - 12 * j * A * A * Dt * v0 - 12 * j * j * A * vf * vf) /
        (24 * j * j * A * Dt);
    EXPECT_NEAR(characteristic.getConstantCoefficient(), c0, 1e-12 * std::fabs(c0));
    EXPECT_DOUBLE_EQ(characteristic.getLinearCoefficient(), -(r.amax + r.dmax) / (2 * j));
    // Equals -(1/(2 amax) + 1/(2 dmax)): with 3 and 4.5 that is -(0.1667 + 0.1111) = -0.2778.
    EXPECT_DOUBLE_EQ(characteristic.getQuadraticCoefficient(), (A - Dt) / (2 * A * Dt));
    // Complete sections have targets that do not depend on v, so initialising alone is enough to
    // put them into the record.
    EXPECT_EQ(r.composingAccelerationTarget, r.amax);
    EXPECT_EQ(r.decomposingAccelerationTarget, -r.dmax);
}

TEST(AccelerationCharacteristicCoefficients, ComplPosTruncNegAsExpanded)
{
    auto r = makeRecord(0.4, 1.5, -0.3, -0.7, 120.0, 3.0, 4.5, 2.5);
    ResidualPathCalculation4ComplPosTruncNegAcceleration characteristic;
    characteristic.initialiseBoundaryConditions(r);

    const double A = r.amax, j = r.j, v0 = r.v0, vf = r.vf, a0 = r.a0, af = r.af, s = r.s;
    const double c0 = s + v0 * v0 / (2 * A) + (a0 * v0 - v0 * a0 * a0 / (2 * A) - A * v0 / 2 - af * vf) / j +
                      (std::pow(a0, 4) / (8 * A) + (std::pow(af, 3) - std::pow(a0, 3)) / 3 + A * a0 * a0 / 4) / (j * j);
    EXPECT_NEAR(characteristic.getConstantCoefficient(), c0, 1e-12 * std::fabs(c0));
    EXPECT_DOUBLE_EQ(characteristic.getQuadraticCoefficient(), -1 / (2 * A));
    // The linear term of the complete section alone: the truncated one is all root term.
    EXPECT_DOUBLE_EQ(characteristic.getLinearCoefficient(), -A / (2 * j));
    // The single root term sits at index 0 although it belongs to the decomposing section; index 1
    // is used once both sections are truncated.
    const auto& term = characteristic.getRootTerms()[0];
    EXPECT_DOUBLE_EQ(term.m0, (af * af - 2 * j * vf) / (std::sqrt(8.0) * j * j));
    EXPECT_DOUBLE_EQ(term.m1, -1 / (std::sqrt(2.0) * j));
    // The radicand is r0 + r1 v, here 0.49 + 72 + 240 v, so v = 1 gives 312.49. The factor in
    // front of the root is m0 + m1 v.
    EXPECT_DOUBLE_EQ(term.r0, af * af - 2 * j * vf);
    EXPECT_DOUBLE_EQ(term.r1, 2 * j);
}

TEST(AccelerationCharacteristicCoefficients, TruncPosTruncNegAsExpanded)
{
    auto r = makeRecord(0.4, 1.5, -0.3, -0.7, 120.0, 3.0, 4.5, 2.5);
    ResidualPathCalculation4TruncPosTruncNegAcceleration characteristic;
    characteristic.initialiseBoundaryConditions(r);

    const double j = r.j, v0 = r.v0, vf = r.vf, a0 = r.a0, af = r.af, s = r.s;
    EXPECT_NEAR(characteristic.getConstantCoefficient(),
                s - (std::pow(a0, 3) - std::pow(af, 3)) / (3 * j * j) + (a0 * v0 - vf * af) / j, 1e-14);
    // With both sections truncated all dependence on v sits in the two root terms, so these must
    // be exactly 0 and not merely small.
    EXPECT_EQ(characteristic.getLinearCoefficient(), 0.0);
    EXPECT_EQ(characteristic.getQuadraticCoefficient(), 0.0);
    const auto& terms = characteristic.getRootTerms();
    // Index 0 is the composing term, built from v0 and a0, and index 1 the decomposing one. The
    // composing radicand, -93.75 + 240 v, reaches zero at v = 0.390625, which is v0 - a0^2 / (2
    // j).
    EXPECT_DOUBLE_EQ(terms[0].m0, (a0 * a0 - 2 * j * v0) / (std::sqrt(8.0) * j * j));
    EXPECT_DOUBLE_EQ(terms[0].m1, -1 / (std::sqrt(2.0) * j));
    EXPECT_DOUBLE_EQ(terms[1].m0, (af * af - 2 * j * vf) / (std::sqrt(8.0) * j * j));
    EXPECT_DOUBLE_EQ(terms[1].m1, -1 / (std::sqrt(2.0) * j));
}

TEST(AccelerationCharacteristicCoefficients, EqualLimitsMakeTheSameSignShapesLinear)
{
    for (const bool positive : {true, false}) {
        SCOPED_TRACE(positive ? "ComplPosComplPos" : "ComplNegComplNeg");
        // amax and dmax are both 2. With sections of the same sign the parts -v^2 / (2 amax) and
        // +v^2 / (2 dmax) then cancel, and D is a straight line.
        auto r = makeRecord(0.2, 0.5, 0.1, -0.3, 50.0, 2.0, 2.0, 1.0);
        ResidualPathCalculation4ComplPosComplPosAcceleration complPosComplPos;
        ResidualPathCalculation4ComplNegComplNegAcceleration complNegComplNeg;
        AccelerationCharacteristic& characteristic =
            positive ? static_cast<AccelerationCharacteristic&>(complPosComplPos) : complNegComplNeg;
        characteristic.initialiseBoundaryConditions(r);
        EXPECT_EQ(characteristic.getQuadraticCoefficient(), 0.0);

        characteristic.calculateRoots();
        // The usual quadratic formula would divide by a coefficient of 0 here, so the linear case
        // needs its own solution with exactly one root.
        ASSERT_EQ(characteristic.getRoots().size(), 1U);
        const double root = characteristic.getRoots()[0];
        EXPECT_NEAR(root, -characteristic.getConstantCoefficient() / characteristic.getLinearCoefficient(), 1e-12);
        EXPECT_NEAR(characteristic.calculateAndReturnRemainingCruisingDistance(root), 0.0, 1e-12);
    }
}

TEST(AccelerationCharacteristicCoefficients, MixedShapeRootsIncludeTheTrueRootOfTheSquaredEquation)
{
    // Complete positive composing, truncated negative decomposing; path length chosen so
    // that D vanishes at 1.2.
    auto r = makeRecord(0.0, 0.0, 0.0, 0.0, 100.0, 2.0, 5.0, 0.0);
    ResidualPathCalculation4ComplPosTruncNegAcceleration characteristic;
    characteristic.initialiseBoundaryConditions(r);
    // With s = 0, D is minus the way of both sections, so its negative is the path length that
    // leaves nothing to cruise. At 1.2 the ways are about 0.372 and 0.131, which gives s of about
    // 0.503.
    r.s = -characteristic.calculateAndReturnRemainingCruisingDistance(1.2);
    characteristic.initialiseBoundaryConditions(r);

    characteristic.calculateRoots();
    bool found = false;
    // Squaring removes the root but can bring in solutions that do not satisfy the original
    // equation. So the list is searched for 1.2, and further entries are accepted.
    for (const double root : characteristic.getRoots()) {
        found = found || std::fabs(root - 1.2) < 1e-8;
    }
    EXPECT_TRUE(found);
}

// ---------------------------------------------------------------------------------------
// Targets and durations at the edges.

TEST(AccelerationCharacteristicTargets, TruncatedTargetsAreThePeakAndAreWrittenIntoTheRecord)
{
    auto r = makeRecord(1.0, 0.5, 0.5, -0.4, 100.0, 5.0, 6.0, 3.0);
    ResidualPathCalculation4TruncPosTruncNegAcceleration positiveNegative;
    ResidualPathCalculation4TruncNegTruncPosAcceleration negativePositive;

    positiveNegative.initialiseBoundaryConditions(r);
    const double v = 1.1;
    EXPECT_DOUBLE_EQ(positiveNegative.getUsedAccelerationTargetWhileComposingCruisingVelocity(v),
                     std::sqrt(r.j * (v - r.v0) + r.a0 * r.a0 / 2));
    // The radicand is 100 * 0.1 + 0.125 = 10.125, a peak of about 3.18. The getter also writes it
    // into the record, so asking for a target changes shared state.
    EXPECT_EQ(r.composingAccelerationTarget, std::sqrt(r.j * (v - r.v0) + r.a0 * r.a0 / 2));
    // About -7.75, which is beyond dmax = 6: the getter returns the peak the formula gives and
    // does not hold it to the limit.
    EXPECT_DOUBLE_EQ(positiveNegative.getUsedAccelerationTargetWhileDecomposingCruisingVelocity(v),
                     -std::sqrt(r.j * (v - r.vf) + r.af * r.af / 2));
    EXPECT_EQ(r.decomposingAccelerationTarget, -std::sqrt(r.j * (v - r.vf) + r.af * r.af / 2));

    negativePositive.initialiseBoundaryConditions(r);
    // Lies below both v0 = 1 and vf = 0.5, as the mirrored shape needs: it slows down to w and
    // speeds up from it. The differences under the roots are turned round to match.
    const double w = 0.3;
    EXPECT_DOUBLE_EQ(negativePositive.getUsedAccelerationTargetWhileComposingCruisingVelocity(w),
                     -std::sqrt(r.j * (r.v0 - w) + r.a0 * r.a0 / 2));
    EXPECT_DOUBLE_EQ(negativePositive.getUsedAccelerationTargetWhileDecomposingCruisingVelocity(w),
                     std::sqrt(r.j * (r.vf - w) + r.af * r.af / 2));
}

TEST(AccelerationCharacteristicTargets, NegativeRadicandGivesZeroTargetAndNoPlateau)
{
    auto r = makeRecord(1.0, 0.0, 0.0, 0.0, 100.0, 5.0, 6.0, 3.0);
    ResidualPathCalculation4TruncPosTruncNegAcceleration characteristic;
    characteristic.initialiseBoundaryConditions(r);

    // Far below the start velocity a positive truncated section has nothing to do.
    const double v = -2.0;
    // The radicand is 100 * (-2 - 1) = -300. The target must come out as 0, since a square root of
    // it would be no number and would spread into the durations.
    EXPECT_EQ(characteristic.getUsedAccelerationTargetWhileComposingCruisingVelocity(v), 0.0);
    EXPECT_EQ(r.composingAccelerationTarget, 0.0);
    const PhaseDurations durations = characteristic.calculateAndReturnTimeStampsForComposingPhases(v);
    EXPECT_EQ(durations[0], 0.0);
    EXPECT_EQ(durations[1], 0.0);
    EXPECT_EQ(durations[2], 0.0);
}

TEST(AccelerationCharacteristicTargets, SectionDurationsClampNegativesAndSkipAZeroPlateau)
{
    const auto r = makeRecord(0.0, 2.0, 0.0, 0.0, 10.0, 5.0, 5.0, 0.0);
    // Target below the start acceleration: the first phase would run backwards.
    const PhaseDurations clampedFirst = calculateAndReturnTimeStampsForPositiveComposingPhases(1.0, 1.0, &r);
    EXPECT_EQ(clampedFirst[0], 0.0);
    EXPECT_GT(clampedFirst[1], 0.0);
    EXPECT_DOUBLE_EQ(clampedFirst[2], 0.1);

    // The velocity still has to change, but a plateau duration is a velocity change divided by the
    // target, so a target of 0 must be caught before the division.
    const PhaseDurations zeroTarget = calculateAndReturnTimeStampsForNegativeDecomposingPhases(1.0, 0.0, &r);
    EXPECT_EQ(zeroTarget[0], 0.0);
    EXPECT_EQ(zeroTarget[1], 0.0) << "no plateau at a target of 0";
    EXPECT_EQ(zeroTarget[2], 0.0);

    // These free functions get the record as a pointer, and null is answered with an exception.
    EXPECT_THROW(calculateAndReturnTimeStampsForPositiveDecomposingPhases(1.0, 1.0, nullptr), RefPosGeneratorException);
}

TEST(AccelerationCharacteristicTargets, RootTermBelowTheArgumentToleranceContributesNothing)
{
    // v0 = 0, a0 = 0: the composing root argument is 2 j v, below 1e-11 for tiny v.
    auto r = makeRecord(0.0, 0.0, 0.0, 0.0, 100.0, 5.0, 6.0, 1.0);
    ResidualPathCalculation4TruncPosComplNegAcceleration characteristic;
    characteristic.initialiseBoundaryConditions(r);
    const auto& term = characteristic.getRootTerms()[0];
    // D without its root terms, in nested form. Comparing against it singles out what the root
    // term adds.
    const auto polynomialPart = [&](double v) {
        return characteristic.getConstantCoefficient() +
               v * (characteristic.getLinearCoefficient() + v * characteristic.getQuadraticCoefficient());
    };

    // Dividing by 2 j turns the wanted root argument into a velocity: 4e-12 / 200 = 2e-14. The
    // other velocity is ten times larger, so the pair lies on either side of the 1e-11 tolerance.
    const double below = 4e-12 / (2 * r.j); // argument 4e-12
    EXPECT_EQ(characteristic.calculateAndReturnRemainingCruisingDistance(below), polynomialPart(below));
    const double above = 4e-11 / (2 * r.j); // argument 4e-11
    EXPECT_DOUBLE_EQ(characteristic.calculateAndReturnRemainingCruisingDistance(above),
                     polynomialPart(above) + (term.m0 + term.m1 * above) * std::sqrt(term.r0 + term.r1 * above));
}

// ---------------------------------------------------------------------------------------
// The shared root search, on a characteristic whose D the test chooses.

class ScriptedCharacteristic : public AccelerationCharacteristic {
public:
    explicit ScriptedCharacteristic(std::function<double(double)> distance) : distance_(std::move(distance)) {}

    // Counts each evaluation, so that tests can pin down how often the search asks for D as well
    // as what it returns.
    double calculateAndReturnRemainingCruisingDistance(const double& v) override
    {
        ++evaluations;
        return distance_(v);
    }
    void setRoots(std::initializer_list<double> roots)
    {
        // Fills the base's list directly, in the order given and in place of calculateRoots, so a
        // test can plant false roots and roots outside the bounds.
        roots_.clear();
        for (const double root : roots) {
            roots_.push_back(root);
        }
    }

    int evaluations = 0;

private:
    std::function<double(double)> distance_;
};

TEST(AccelerationCharacteristicRootSearch, FirstQualifyingStoredRootWins)
{
    ScriptedCharacteristic characteristic([](double v) { return (v - 0.4) * (v - 0.5); });
    // Outside the bounds, a false root (D = 0.06), then two true roots.
    characteristic.setRoots({5.0, 0.7, 0.5, 0.4});
    // 5.0 lies outside the bounds, 0.7 gives D = 0.3 * 0.2 = 0.06 and is rejected, and 0.5 gives 0
    // and ends the search before 0.4 is reached. Both end distances are positive, so a bisection
    // could not have started here.
    EXPECT_EQ(characteristic.findRootsInBounds(0.0, 0.2, 1.0, 0.3, 1e-9), 0.5);
    EXPECT_EQ(characteristic.evaluations, 2) << "the root outside the bounds is not evaluated";
}

TEST(AccelerationCharacteristicRootSearch, WithoutAQualifyingRootTheBracketIsBisected)
{
    ScriptedCharacteristic characteristic([](double v) { return 0.3 - v; });
    characteristic.setRoots({0.7}); // false root
    // The stored root gives D = -0.4 and costs one evaluation. Bisection then tries 0.5, 0.25,
    // 0.375 and so on; D has slope -1, so a tolerance of 1e-9 in D is the same in v.
    const double root = characteristic.findRootsInBounds(0.0, 0.3, 1.0, -0.7, 1e-9);
    EXPECT_NEAR(root, 0.3, 1e-9);
    EXPECT_LE(characteristic.evaluations, 1 + AccelerationCharacteristic::MaxBisectionEvaluations);
}

TEST(AccelerationCharacteristicRootSearch, AnEndWithinToleranceEndsTheSearchAtOnce)
{
    struct Case {
        double lowerDistance, upperDistance, expected;
    };
    const Case cases[] = {
        {1e-12, 0.5, 0.0},    // lower end good enough
        {0.5, -1e-10, 1.0},   // upper end good enough
        {1e-10, -1e-10, 1.0}, // tie: the upper end
        {0.0, 0.3, 0.0},      // exactly zero never throws
        {-0.3, 0.0, 1.0},
    };
    for (const Case& c : cases) {
        // An evaluation would return 42, far from any root, and would raise the count as well, so
        // the answer has to come from the two end distances alone.
        ScriptedCharacteristic characteristic([](double) { return 42.0; });
        EXPECT_EQ(characteristic.findAndSetRootOfRemainingCruisingDistance(0.0, c.lowerDistance, 1.0,
                                                                           c.upperDistance, 1e-9),
                  c.expected);
        EXPECT_EQ(characteristic.evaluations, 0);
    }
}

TEST(AccelerationCharacteristicRootSearch, DistancesOfTheSameSignThrowBeforeAnyEvaluation)
{
    for (const double sign : {1.0, -1.0}) {
        ScriptedCharacteristic characteristic([](double v) { return v; });
        try {
            // Both distances are far above the tolerance, so neither end can be accepted early and
            // the sign check is what answers.
            characteristic.findAndSetRootOfRemainingCruisingDistanceWithBisection(0.0, sign * 0.2, 1.0, sign * 0.1,
                                                                                  1e-9);
            FAIL() << "expected RefPosGeneratorPositioningNoRootForRemainingCruisingDistance";
        } catch (const RefPosGeneratorPositioningNoRootForRemainingCruisingDistance& e) {
            EXPECT_STREQ(e.what(), "Found no root for remaining cruising distance in the specified intevall");
            EXPECT_EQ(e.getErrorNumber(), 1);
        }
        EXPECT_EQ(characteristic.evaluations, 0);
    }
}

TEST(AccelerationCharacteristicRootSearch, BisectionStopsWhenAMidpointBringsNoProgress)
{
    // D jumps away from zero between the ends: the first midpoint is no improvement.
    ScriptedCharacteristic characteristic([](double) { return 10.0; });
    // The midpoint 0.5 gives 10, on the positive side but worse than the 1 already held at the
    // upper end. Halving on would not help, so the end with the smaller |D| is returned: 1 against
    // 2.
    EXPECT_EQ(characteristic.findAndSetRootOfRemainingCruisingDistance(0.0, -2.0, 1.0, 1.0, 1e-9), 1.0);
    EXPECT_EQ(characteristic.evaluations, 1);
}

TEST(AccelerationCharacteristicRootSearch, BisectionIsBoundedAndReturnsTheBetterEnd)
{
    ScriptedCharacteristic characteristic([](double v) { return v - 3.0; });
    // A power of two keeps the halvings exact. After 91 of them the upper end is 2^9 = 512, where
    // D is 509.
    const double upper = std::ldexp(1.0, 100);
    // Falling from a huge upper end, the bracket never gets within 1e-9 in 91 halvings.
    const double result = characteristic.findAndSetRootOfRemainingCruisingDistance(0.0, -3.0, upper, upper - 3.0, 1e-9);
    EXPECT_EQ(characteristic.evaluations, AccelerationCharacteristic::MaxBisectionEvaluations);
    EXPECT_EQ(result, 0.0) << "|D| = 3 at the lower end beats 509 at the upper one";
}

TEST(AccelerationCharacteristicRootSearch, FallingBracketIsNarrowedFromBothSides)
{
    ScriptedCharacteristic characteristic([](double v) { return 0.25 - v; });
    double lower = 0.0, lowerDistance = 0.25, upper = 1.0, upperDistance = -0.75;
    // The four bracket values are changed in place. Midpoint 0.5 gives -0.25 and becomes the upper
    // end; midpoint 0.25 gives exactly 0 and becomes the lower one. These are binary fractions, so
    // the exact comparisons hold.
    characteristic.adjustUpperAndLowerParameters(lower, lowerDistance, upper, upperDistance, 1e-12);
    EXPECT_EQ(lower, 0.25);
    EXPECT_EQ(lowerDistance, 0.0);
    EXPECT_FALSE(characteristic.areLowerDistanceNegativeAndUpperDistancePositive(0.25, -0.75));
    EXPECT_TRUE(characteristic.areLowerDistanceNegativeAndUpperDistancePositive(-0.25, 0.75));
    // A distance equal to the tolerance still counts as found, and the sign is ignored: -2e-9
    // fails by its size.
    EXPECT_TRUE(AccelerationCharacteristic::iterativeSolutionFound(1.0, 1e-9, 1e-9));
    EXPECT_FALSE(AccelerationCharacteristic::iterativeSolutionFound(1.0, -2e-9, 1e-9));
}

// ---------------------------------------------------------------------------------------
// The base alone and the set.

TEST(AccelerationCharacteristicBase, OperationsWithoutAShapeAreRefused)
{
    AccelerationCharacteristic base;
    auto r = makeRecord(0.0, 0.0, 0.0, 0.0, 100.0, 5.0, 6.0, 3.0);
    base.initialiseBoundaryConditions(r);
    // D and the roots have harmless defaults in the base, 0 and an empty list, while the
    // operations below have no sensible default and throw.
    EXPECT_EQ(base.calculateAndReturnRemainingCruisingDistance(1.0), 0.0);
    base.calculateRoots();
    EXPECT_TRUE(base.getRoots().empty());

    const auto expectMessage = [](const std::function<void()>& call, const char* message) {
        try {
            call();
            ADD_FAILURE() << "expected RefPosGeneratorException " << message;
        } catch (const RefPosGeneratorException& e) {
            EXPECT_STREQ(e.what(), message);
            EXPECT_EQ(e.getErrorNumber(), 1);
        }
    };
    // The message is compared letter by letter and the expected text is not the same for all
    // operations, so a change to one of them has to be matched here.
    expectMessage([&] { base.calculateAndReturnTimeStampsForComposingPhases(1.0); }, "not implented");
    expectMessage([&] { base.calculateAndReturnTimeStampsForDecomposingPhases(1.0); }, "not implemented");
    expectMessage([&] { (void)base.getAccelerationCharacteristic(); }, "not implemented");
    expectMessage([&] { (void)base.getComposingJerkValue(); }, "not implented");
    expectMessage([&] { (void)base.getDecomposingJerkValue(); }, "not implented");
    // The base keeps no record: its targets have nothing to read.
    EXPECT_THROW((void)base.getUsedAccelerationTargetWhileComposingCruisingVelocity(1.0), RefPosGeneratorException);
}

TEST(AccelerationCharacteristicBase, ShapeWithoutRecordIsRefusedInsteadOfReadingNothing)
{
    ResidualPathCalculation4TruncPosTruncNegAcceleration characteristic;
    // The shape is used before it has been given a record. That must end in the exception, because
    // the jerk value is read from the record.
    EXPECT_THROW((void)characteristic.getComposingJerkValue(), RefPosGeneratorException);
    EXPECT_THROW(characteristic.calculateAndReturnTimeStampsForComposingPhases(1.0), RefPosGeneratorException);
}

TEST(SetOfPossibleAccelerationCharacteristics, HoldsTheSixteenShapesByNumber)
{
    SetOfPossibleAccelerationCharacteristics set;
    // Listed in the order of the numbers, four rows for each composing section. Other tests work
    // out section kind and sign from the number, so this order must not change.
    const std::type_info* expected[] = {
        &typeid(ResidualPathCalculation4ComplPosComplNegAcceleration),
        &typeid(ResidualPathCalculation4ComplPosTruncNegAcceleration),
        &typeid(ResidualPathCalculation4ComplPosTruncPosAcceleration),
        &typeid(ResidualPathCalculation4ComplPosComplPosAcceleration),
        &typeid(ResidualPathCalculation4TruncPosComplNegAcceleration),
        &typeid(ResidualPathCalculation4TruncPosTruncNegAcceleration),
        &typeid(ResidualPathCalculation4TruncPosTruncPosAcceleration),
        &typeid(ResidualPathCalculation4TruncPosComplPosAcceleration),
        &typeid(ResidualPathCalculation4TruncNegComplNegAcceleration),
        &typeid(ResidualPathCalculation4TruncNegTruncNegAcceleration),
        &typeid(ResidualPathCalculation4TruncNegTruncPosAcceleration),
        &typeid(ResidualPathCalculation4TruncNegComplPosAcceleration),
        &typeid(ResidualPathCalculation4ComplNegComplNegAcceleration),
        &typeid(ResidualPathCalculation4ComplNegTruncNegAcceleration),
        &typeid(ResidualPathCalculation4ComplNegTruncPosAcceleration),
        &typeid(ResidualPathCalculation4ComplNegComplPosAcceleration),
    };
    for (unsigned number = 0; number < 16; ++number) {
        AccelerationCharacteristic& characteristic = set.getAccelerationCharacteristic(number);
        // Applied to a reference to a polymorphic class, typeid gives the type of the object
        // itself, so this tells the shapes apart even if one of them reports a wrong number.
        EXPECT_EQ(typeid(characteristic), *expected[number]) << number;
        EXPECT_EQ(characteristic.getAccelerationCharacteristic(), number);
        EXPECT_TRUE(characteristic.getRoots().empty());
    }
    // The first number past the end: it has to be refused and must not read beyond the sixteen
    // entries.
    EXPECT_THROW(set.getAccelerationCharacteristic(16), RefPosGeneratorException);
}

} // namespace
} // namespace RefValueChain
