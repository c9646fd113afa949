/*
 * Evaluates D(v) for one pair of section shapes fixed at compile time. Initialisation registers
 * the record, sets the targets of complete sections and adds both sections' contributions to s:
 * the polynomial part goes to c0_, c1_ and c2_, the square root of a truncated section to
 * rootTerms_. The root search works from these stored coefficients, while the target and phase
 * methods read the record afresh, so the two agree only as long as the record is unchanged since
 * initialisation. Targets of truncated sections depend on v and are written back into the record
 * when they are requested.
 */
#include "RefValueChain/Trajectory/Zrv/AccelerationCharacteristicOfSections.hpp"

#include "Math/BasicMathConstants.hpp"
#include "Math/Polynomial.hpp"

#include <algorithm>
#include <cmath>

namespace RefValueChain {

namespace {

using Constants = Math::BasicMathConstants<double>;

// A root term whose argument is this small is taken as 0: its slope is infinite there.
constexpr double RootArgumentTolerance = 10.0 * Constants::ZeroTolerance;

// What one section takes away from the path length, as a contribution to D(v).
struct SectionContribution {
    // The signs are those of -S(v), so that the coefficients of both sections can simply be added
    // to s.
    double c0 = 0.0;
    double c1 = 0.0;
    double c2 = 0.0;
    // Stays zero for a complete section and is then not copied into rootTerms_.
    ResidualPathRootTerm rootTerm{};
};

// A complete composing section with target T: Sc(v) = v^2/(2T) + T v/(2 jj) - (...)/(24 T jj^2)
// with jj the jerk of its first phase.
SectionContribution completeComposing(const PositioningBoundaryConditionZRV& r, double target, double jj)
{
    // From rest with T = 2, jj = 1 and v = 6: c2 = -1/4 and c1 = -1 give -9 - 6 = -15. The phases
    // agree: 2 s of rising, 1 s of held and 2 s of falling acceleration at a mean velocity of 3.
    // At v = 4 the plateau vanishes and the value, -8, equals that of the truncated shape.
    const double t = target;
    SectionContribution c;
    c.c2 = -1.0 / (2.0 * t);
    c.c1 = -t / (2.0 * jj);
    // Gathers what depends on the start state alone; it is 0 for a start from rest. jPow2 can
    // stand for jj^2 because the sign of jj drops out.
    c.c0 = (6.0 * t * t * r.a0Pow2 - 12.0 * t * t * jj * r.v0 - 8.0 * t * r.a0Pow3 + 24.0 * t * r.a0 * jj * r.v0 +
            3.0 * r.a0Pow4 - 12.0 * r.a0Pow2 * jj * r.v0 + 12.0 * r.jPow2 * r.v0Pow2) /
           (24.0 * t * r.jPow2);
    return c;
}

// A complete decomposing section with target T: Sd(v) = -v^2/(2T) - T v/(2 jj) + (...)/(24 T jj^2)
// with jj the negated jerk of its first phase.
SectionContribution completeDecomposing(const PositioningBoundaryConditionZRV& r, double target, double jj)
{
    // This is completeComposing run backwards in time: a0 becomes -af, v0 becomes vf and the
    // target becomes -T, while jj stays. A change to one formula needs the matching change in the
    // other.
    const double t = target;
    SectionContribution c;
    c.c2 = 1.0 / (2.0 * t);
    c.c1 = t / (2.0 * jj);
    c.c0 = -(6.0 * t * t * r.afPow2 - 12.0 * t * t * jj * r.vf - 8.0 * t * r.afPow3 + 24.0 * t * r.af * jj * r.vf +
             3.0 * r.afPow4 - 12.0 * r.afPow2 * jj * r.vf + 12.0 * r.jPow2 * r.vfPow2) /
           (24.0 * t * r.jPow2);
    return c;
}

// The acceleration rises from a0 to a peak p and falls to 0, which adds (p^2 - a0^2)/(2j) and then
// p^2/(2j) to the velocity. Hence p^2 = j (v - v0) + a0^2/2, and the argument r0 + r1 v is 2 p^2.
SectionContribution truncatedPositiveComposing(const PositioningBoundaryConditionZRV& r)
{
    SectionContribution c;
    c.c0 = -r.a0Pow3 / (3.0 * r.jPow2) + r.a0 * r.v0 * r.jInverse;
    c.rootTerm.r0 = r.a0Pow2 - 2.0 * r.j * r.v0;
    c.rootTerm.r1 = 2.0 * r.j;
    // With j = 1, a0 = 0, v0 = 1 and v = 5, the argument is -2 + 10 = 8 and m0 + m1 v is -0.707 -
    // 3.536, so the term is -12: 4 s at a mean velocity of 3.
    c.rootTerm.m0 = c.rootTerm.r0 * Constants::ReciprocalOfSqrt8 * r.jInversePow2;
    c.rootTerm.m1 = -Constants::ReciprocalOfSqrt2 * r.jInverse;
    return c;
}

// The positive case mirrored: a0, v0 and v change sign, and so does the resulting distance. The
// argument now shrinks as v grows and reaches 0 at v = v0 + a0^2/(2j).
SectionContribution truncatedNegativeComposing(const PositioningBoundaryConditionZRV& r)
{
    SectionContribution c;
    c.c0 = -r.a0Pow3 / (3.0 * r.jPow2) - r.a0 * r.v0 * r.jInverse;
    c.rootTerm.r0 = r.a0Pow2 + 2.0 * r.j * r.v0;
    c.rootTerm.r1 = -2.0 * r.j;
    c.rootTerm.m0 = -c.rootTerm.r0 * Constants::ReciprocalOfSqrt8 * r.jInversePow2;
    c.rootTerm.m1 = -Constants::ReciprocalOfSqrt2 * r.jInverse;
    return c;
}

// Time-reversed truncatedNegativeComposing, with -af for a0 and vf for v0. Only the odd powers of
// af change sign, so r0, m0 and m1 keep the form they have there.
SectionContribution truncatedPositiveDecomposing(const PositioningBoundaryConditionZRV& r)
{
    SectionContribution c;
    c.c0 = r.afPow3 / (3.0 * r.jPow2) + r.af * r.vf * r.jInverse;
    c.rootTerm.r0 = r.afPow2 + 2.0 * r.j * r.vf;
    c.rootTerm.r1 = -2.0 * r.j;
    c.rootTerm.m0 = -c.rootTerm.r0 * Constants::ReciprocalOfSqrt8 * r.jInversePow2;
    c.rootTerm.m1 = -Constants::ReciprocalOfSqrt2 * r.jInverse;
    return c;
}

// Time-reversed truncatedPositiveComposing, again with -af for a0 and vf for v0.
SectionContribution truncatedNegativeDecomposing(const PositioningBoundaryConditionZRV& r)
{
    SectionContribution c;
    c.c0 = r.afPow3 / (3.0 * r.jPow2) - r.af * r.vf * r.jInverse;
    c.rootTerm.r0 = r.afPow2 - 2.0 * r.j * r.vf;
    c.rootTerm.r1 = 2.0 * r.j;
    c.rootTerm.m0 = c.rootTerm.r0 * Constants::ReciprocalOfSqrt8 * r.jInversePow2;
    c.rootTerm.m1 = -Constants::ReciprocalOfSqrt2 * r.jInverse;
    return c;
}

// The complete shapes read their target from the record, so it must have been set for this shape
// beforehand.
SectionContribution composingContribution(ComposingSectionShape shape, const PositioningBoundaryConditionZRV& r)
{
    switch (shape) {
    case ComposingSectionShape::CompletePositive:
        return completeComposing(r, r.composingAccelerationTarget, r.j);
    case ComposingSectionShape::TruncatedPositive:
        return truncatedPositiveComposing(r);
    case ComposingSectionShape::TruncatedNegative:
        return truncatedNegativeComposing(r);
    case ComposingSectionShape::CompleteNegative:
        break;
    }
    // Target and jerk are both negative here: c1 remains -amax/(2j), while c2 turns into +1/(2
    // amax).
    return completeComposing(r, r.composingAccelerationTarget, -r.j);
}

SectionContribution decomposingContribution(DecomposingSectionShape shape, const PositioningBoundaryConditionZRV& r)
{
    switch (shape) {
    case DecomposingSectionShape::CompleteNegative:
        // The first phase has jerk -j, and completeDecomposing expects it negated, hence +j
        // together with a negative target.
        return completeDecomposing(r, r.decomposingAccelerationTarget, r.j);
    case DecomposingSectionShape::TruncatedNegative:
        return truncatedNegativeDecomposing(r);
    case DecomposingSectionShape::TruncatedPositive:
        return truncatedPositiveDecomposing(r);
    case DecomposingSectionShape::CompletePositive:
        break;
    }
    return completeDecomposing(r, r.decomposingAccelerationTarget, -r.j);
}

double rootTermValue(const ResidualPathRootTerm& term, double v)
{
    const double argument = term.r0 + term.r1 * v;
    // Written as a negated comparison so that a NaN argument also yields 0 and does not reach the
    // square root.
    if (!(argument >= RootArgumentTolerance)) {
        return 0.0;
    }
    return (term.m0 + term.m1 * v) * std::sqrt(argument);
}

// The peak that lets a truncated section reach its velocity; a negative radicand means
// the section has nothing left to do.
double truncatedPeak(double radicand)
{
    // Rounding can push the radicand slightly below 0 where the peak vanishes; without the clamp
    // the target would be NaN.
    return std::sqrt(std::max(0.0, radicand));
}

} // namespace

template <ComposingSectionShape Composing, DecomposingSectionShape Decomposing>
void AccelerationCharacteristicOfSections<Composing, Decomposing>::initialiseBoundaryConditions(
    PositioningBoundaryConditionZRV& record)
{
    // Must come first, because the coefficient calculation below fetches the record through
    // boundaryConditions().
    setBoundaryConditions(record);
    // A complete section's target is the signed limit, independent of v. A truncated section
    // leaves the record's target alone until the getter computes it for a particular v.
    if constexpr (Composing == ComposingSectionShape::CompletePositive) {
        record.composingAccelerationTarget = record.amax;
    } else if constexpr (Composing == ComposingSectionShape::CompleteNegative) {
        record.composingAccelerationTarget = -record.amax;
    }
    if constexpr (Decomposing == DecomposingSectionShape::CompletePositive) {
        record.decomposingAccelerationTarget = record.dmax;
    } else if constexpr (Decomposing == DecomposingSectionShape::CompleteNegative) {
        record.decomposingAccelerationTarget = -record.dmax;
    }
    // Has to follow the targets, since complete sections divide by them. The targets live in the
    // caller's record: another shape initialised on the same record may overwrite them, while the
    // coefficients kept here do not change.
    calculateCoefficientsForRemainingCruisingDistancePolynomial();
}

template <ComposingSectionShape Composing, DecomposingSectionShape Decomposing>
void AccelerationCharacteristicOfSections<Composing,
                                          Decomposing>::calculateCoefficientsForRemainingCruisingDistancePolynomial()
{
    const PositioningBoundaryConditionZRV& record = boundaryConditions();
    const SectionContribution composing = composingContribution(Composing, record);
    const SectionContribution decomposing = decomposingContribution(Decomposing, record);

    // The path length s enters only the constant term, so a different s shifts D without changing
    // its shape.
    c0_ = record.s + composing.c0 + decomposing.c0;
    c1_ = composing.c1 + decomposing.c1;
    c2_ = composing.c2 + decomposing.c2;

    // The terms are packed from index 0. With a single truncated section its term is therefore at
    // index 0 whichever section it belongs to, and calculateRoots relies on that.
    std::uint32_t term = 0;
    if constexpr (ComposingTruncated) {
        rootTerms_[term++] = composing.rootTerm;
    }
    if constexpr (DecomposingTruncated) {
        rootTerms_[term++] = decomposing.rootTerm;
    }
}

template <ComposingSectionShape Composing, DecomposingSectionShape Decomposing>
double AccelerationCharacteristicOfSections<Composing, Decomposing>::calculateAndReturnRemainingCruisingDistance(
    const double& v)
{
    // Nested form of c0_ + c1_ v + c2_ v^2. For a composer from rest and a decomposer to rest,
    // both truncated with j = 1, the polynomial is just s, and at v = 4 D is s - 8 - 8.
    double distance = c0_ + v * (c1_ + c2_ * v);
    for (const ResidualPathRootTerm& term : rootTerms_) {
        distance += rootTermValue(term, v);
    }
    return distance;
}

template <ComposingSectionShape Composing, DecomposingSectionShape Decomposing>
void AccelerationCharacteristicOfSections<Composing, Decomposing>::calculateRoots()
{
    // When both sections accelerate the same way and amax equals dmax, their c2 cancel and the
    // polynomial is only linear.
    if constexpr (NumberOfRootTerms == 0) {
        Math::Polynomial polynomial(2);
        polynomial[0] = c0_;
        polynomial[1] = c1_;
        polynomial[2] = c2_;
        roots_ = polynomial.calculateAndReturnRoots();
    } else if constexpr (NumberOfRootTerms == 1) {
        // P(v) + (m0 + m1 v) sqrt(r0 + r1 v) = 0 squared: P^2 - (m0 + m1 v)^2 (r0 + r1 v) = 0.
        const ResidualPathRootTerm& t = rootTerms_[0];
        // Example with j = 1, dmax = 2, s = 16, rest at both ends, a truncated positive composer
        // and a complete negative decomposer: the coefficients are 256, -32, -7, -0.5 and 0.0625,
        // with zeros at 4 and 16. At 4, P is 8 and the root term -8, so D is 0. At 16 both are -64
        // and D is -128, which is why findRootsInBounds evaluates D again.
        Math::Polynomial polynomial(4);
        polynomial[0] = c0_ * c0_ - t.m0 * t.m0 * t.r0;
        polynomial[1] = 2.0 * c0_ * c1_ - t.m0 * t.m0 * t.r1 - 2.0 * t.m0 * t.m1 * t.r0;
        polynomial[2] = c1_ * c1_ + 2.0 * c0_ * c2_ - 2.0 * t.m0 * t.m1 * t.r1 - t.m1 * t.m1 * t.r0;
        polynomial[3] = 2.0 * c1_ * c2_ - t.m1 * t.m1 * t.r1;
        polynomial[4] = c2_ * c2_;
        roots_ = polynomial.calculateAndReturnRoots();
    }
    // Two root terms have no polynomial form: the search bisects.
}

template <ComposingSectionShape Composing, DecomposingSectionShape Decomposing>
double AccelerationCharacteristicOfSections<Composing, Decomposing>::findAndSetRootOfRemainingCruisingDistance(
    double lowerVelocity, double lowerDistance, double upperVelocity, double upperDistance, double tolerance)
{
    // roots_ is left as it was in this case, so getRoots says nothing about this search.
    if constexpr (NumberOfRootTerms == 2) {
        return bisectAndReturnBetterEnd(lowerVelocity, lowerDistance, upperVelocity, upperDistance, tolerance);
    } else {
        // The roots are computed anew on each search, so a stale set from earlier coefficients
        // cannot be picked up.
        calculateRoots();
        return findRootsInBounds(lowerVelocity, lowerDistance, upperVelocity, upperDistance, tolerance);
    }
}

template <ComposingSectionShape Composing, DecomposingSectionShape Decomposing>
PhaseDurations
AccelerationCharacteristicOfSections<Composing, Decomposing>::calculateAndReturnTimeStampsForComposingPhases(
    const double& v)
{
    // For a truncated section this call also stores the peak for v in the record, which is then
    // handed on by pointer; it therefore has to precede the phase calculation.
    const double target = getUsedAccelerationTargetWhileComposingCruisingVelocity(v);
    if constexpr (ComposingPositive) {
        return calculateAndReturnTimeStampsForPositiveComposingPhases(v, target, &boundaryConditions());
    } else {
        return calculateAndReturnTimeStampsForNegativeComposingPhases(v, target, &boundaryConditions());
    }
}

template <ComposingSectionShape Composing, DecomposingSectionShape Decomposing>
PhaseDurations
AccelerationCharacteristicOfSections<Composing, Decomposing>::calculateAndReturnTimeStampsForDecomposingPhases(
    const double& v)
{
    // As for composing: the target for this v is put into the record before the phases are
    // calculated.
    const double target = getUsedAccelerationTargetWhileDecomposingCruisingVelocity(v);
    if constexpr (DecomposingPositive) {
        return calculateAndReturnTimeStampsForPositiveDecomposingPhases(v, target, &boundaryConditions());
    } else {
        return calculateAndReturnTimeStampsForNegativeDecomposingPhases(v, target, &boundaryConditions());
    }
}

template <ComposingSectionShape Composing, DecomposingSectionShape Decomposing>
double AccelerationCharacteristicOfSections<Composing, Decomposing>::getComposingJerkValue() const
{
    const double j = boundaryConditions().j;
    return ComposingPositive ? j : -j;
}

template <ComposingSectionShape Composing, DecomposingSectionShape Decomposing>
double AccelerationCharacteristicOfSections<Composing, Decomposing>::getDecomposingJerkValue() const
{
    const double j = boundaryConditions().j;
    return DecomposingPositive ? j : -j;
}

template <ComposingSectionShape Composing, DecomposingSectionShape Decomposing>
double AccelerationCharacteristicOfSections<
    Composing, Decomposing>::getUsedAccelerationTargetWhileComposingCruisingVelocity(const double& v) const
{
    // Although the method is const, the truncated branches change the shared record, so the stored
    // target belongs to the v of the latest call.
    PositioningBoundaryConditionZRV& r = boundaryConditions();
    if constexpr (Composing == ComposingSectionShape::TruncatedPositive) {
        // The radicand is half the argument of the matching root term; the two must be kept in
        // step, or the phases would cover a different distance than D assumes. With j = 1, v0 = 0,
        // a0 = 2 and v = 2 it is 2 + 2 = 4: the peak equals a0, and the acceleration only has to
        // fall.
        r.composingAccelerationTarget = truncatedPeak(r.j * (v - r.v0) + 0.5 * r.a0Pow2);
    } else if constexpr (Composing == ComposingSectionShape::TruncatedNegative) {
        r.composingAccelerationTarget = -truncatedPeak(r.j * (r.v0 - v) + 0.5 * r.a0Pow2);
    }
    return r.composingAccelerationTarget;
}

template <ComposingSectionShape Composing, DecomposingSectionShape Decomposing>
double AccelerationCharacteristicOfSections<
    Composing, Decomposing>::getUsedAccelerationTargetWhileDecomposingCruisingVelocity(const double& v) const
{
    PositioningBoundaryConditionZRV& r = boundaryConditions();
    if constexpr (Decomposing == DecomposingSectionShape::TruncatedPositive) {
        // Here the acceleration starts at 0 and ends at af, so af takes the place of a0. With j =
        // 1, af = 0, vf = 4 and v = 0 the peak is 2; with vf = 0 and v = 4 the negative branch
        // gives -2.
        r.decomposingAccelerationTarget = truncatedPeak(r.j * (r.vf - v) + 0.5 * r.afPow2);
    } else if constexpr (Decomposing == DecomposingSectionShape::TruncatedNegative) {
        r.decomposingAccelerationTarget = -truncatedPeak(r.j * (v - r.vf) + 0.5 * r.afPow2);
    }
    return r.decomposingAccelerationTarget;
}

// clang-format off
template class AccelerationCharacteristicOfSections<ComposingSectionShape::CompletePositive, DecomposingSectionShape::CompleteNegative>;
// The member bodies are defined in this source file, so a pair of shapes used elsewhere links only
// if it is instantiated in this list. Four composing and four decomposing shapes make sixteen
// entries; a new shape needs a line for each partner.
template class AccelerationCharacteristicOfSections<ComposingSectionShape::CompletePositive, DecomposingSectionShape::TruncatedNegative>;
template class AccelerationCharacteristicOfSections<ComposingSectionShape::CompletePositive, DecomposingSectionShape::TruncatedPositive>;
template class AccelerationCharacteristicOfSections<ComposingSectionShape::CompletePositive, DecomposingSectionShape::CompletePositive>;
template class AccelerationCharacteristicOfSections<ComposingSectionShape::TruncatedPositive, DecomposingSectionShape::CompleteNegative>;
template class AccelerationCharacteristicOfSections<ComposingSectionShape::TruncatedPositive, DecomposingSectionShape::TruncatedNegative>;
template class AccelerationCharacteristicOfSections<ComposingSectionShape::TruncatedPositive, DecomposingSectionShape::TruncatedPositive>;
template class AccelerationCharacteristicOfSections<ComposingSectionShape::TruncatedPositive, DecomposingSectionShape::CompletePositive>;
template class AccelerationCharacteristicOfSections<ComposingSectionShape::TruncatedNegative, DecomposingSectionShape::CompleteNegative>;
template class AccelerationCharacteristicOfSections<ComposingSectionShape::TruncatedNegative, DecomposingSectionShape::TruncatedNegative>;
template class AccelerationCharacteristicOfSections<ComposingSectionShape::TruncatedNegative, DecomposingSectionShape::TruncatedPositive>;
template class AccelerationCharacteristicOfSections<ComposingSectionShape::TruncatedNegative, DecomposingSectionShape::CompletePositive>;
template class AccelerationCharacteristicOfSections<ComposingSectionShape::CompleteNegative, DecomposingSectionShape::CompleteNegative>;
template class AccelerationCharacteristicOfSections<ComposingSectionShape::CompleteNegative, DecomposingSectionShape::TruncatedNegative>;
template class AccelerationCharacteristicOfSections<ComposingSectionShape::CompleteNegative, DecomposingSectionShape::TruncatedPositive>;
template class AccelerationCharacteristicOfSections<ComposingSectionShape::CompleteNegative, DecomposingSectionShape::CompletePositive>;
// clang-format on

} // namespace RefValueChain
