/*
 * Keeps what the shapes of a velocity change share: the list of constant-jerk phases, its output
 * to a trajectory, and the two closed distance forms with their export to the residual path
 * record. A derived sequence sets c0_ to c4_ and the origins from the start values or the zero
 * crossing before a distance is asked for. The phases are rebuilt from v at each call, so they
 * need no earlier distance call. Start values and crossing are held by pointer and must outlive
 * their use here.
 */
#include "RefValueChain/Trajectory/JerkSequence.hpp"

#include "RefValueChain/Trajectory/JerkControlledTrajectory.hpp"

#include <cmath>

namespace RefValueChain {

namespace {
// What a sequence reads before its composer has given it anything: all zero.
const ComposerInitialValuesPLCO NoInitialValues{};
const ParametersOfZeroCrossing NoZeroCrossing{};
} // namespace

// A negative or NaN duration fails the comparison and becomes 0, but the phase still takes a slot,
// so count is the number of listed phases and not of those with time.
void JerkSequence::Phases::add(double duration, double jerk) noexcept
{
    if (count < MaxNumberOfPhases) {
        durations[count] = duration > 0.0 ? duration : 0.0;
        jerks[count] = jerk;
        plateaus[count] = 0.0;
        ++count;
    }
}

void JerkSequence::Phases::hold(double duration, double acceleration) noexcept
{
    // add() drops a phase silently when the list is full; without this check the plateau would
    // then overwrite that of the fifth phase.
    if (count < MaxNumberOfPhases) {
        add(duration, 0.0);
        plateaus[count - 1] = acceleration;
    }
}

// Both pointers start at the zero records and the setters map null to them, so values() and
// zeroCrossing() can dereference unchecked.
JerkSequence::JerkSequence(SequenceType type) noexcept
    : initialValues_(&NoInitialValues), sequenceType_(type), zeroCrossing_(&NoZeroCrossing)
{
}

void JerkSequence::setInitialValues(const ComposerInitialValuesPLCO* initialValues)
{
    // The address is kept, not a copy: a later change of the record reaches whatever reads
    // values(), but precomputed coefficients follow only after they are set again.
    initialValues_ = initialValues != nullptr ? initialValues : &NoInitialValues;
}

void JerkSequence::keepZeroCrossing(const ParametersOfZeroCrossing* parameters) noexcept
{
    zeroCrossing_ = parameters != nullptr ? parameters : &NoZeroCrossing;
}

void JerkSequence::addComposerPhasesForLastCalculation(double v, JerkControlledTrajectory& trajectory,
                                                       double s) const
{
    const Phases phases = calculateComposerPhases(v);
    for (std::uint32_t i = 0; i < phases.count; ++i) {
        trajectory.addJerkPhase(phases.durations[i], s * phases.jerks[i]);
    }
}

void JerkSequence::addDecomposerPhasesForLastCalculation(double v, JerkControlledTrajectory& trajectory,
                                                         double s) const
{
    const Phases phases = calculateComposerPhases(v);
    // Run backwards in time, a motion keeps its jerk and flips its acceleration: +J then -J from
    // rest to v becomes -J then +J from v to rest. Testing before the decrement lets the unsigned
    // index end at 0 and skips an empty list.
    for (std::uint32_t i = phases.count; i-- > 0;) {
        trajectory.addJerkPhase(phases.durations[i], s * phases.jerks[i]);
    }
}

double JerkSequence::calculateDurationOfComposing(double v, double& lastPhase) const
{
    const Phases phases = calculateComposerPhases(v);
    double duration = 0.0;
    for (std::uint32_t i = 0; i < phases.count; ++i) {
        duration += phases.durations[i];
    }
    lastPhase = phases.count > 0 ? phases.durations[phases.count - 1] : 0.0;
    return duration;
}

double JerkSequence::polynomialLength(double v) const noexcept
{
    // At the origin d is 0 and the result is exactly c0_, with no rounding from large terms that
    // cancel.
    const double d = v - polynomialOrigin_;
    return c0_ + d * (c1_ + d * c2_);
}

double JerkSequence::rootLength(double v) const noexcept
{
    const double radicand = c3_ + c4_ * (v - rootOrigin_);
    // Rounding can push the radicand just below 0 at the end of the range; the clamp then yields
    // c0_ instead of NaN.
    return c0_ + (c1_ + c2_ * v) * std::sqrt(radicand > 0.0 ? radicand : 0.0);
}

void JerkSequence::extractPolynomialCoefficients(ResidualPathFiniteJerkCoefficients& coefficients,
                                                 bool mirrored) const noexcept
{
    // A composer and a decomposer contribute one term each; the record is zeroed before
    // every configuration, so a third term never arrives.
    if (coefficients.numberOfPolynomialTerms >= ResidualPathFiniteJerkCoefficients::MaxNumberOfPolynomialTerms) {
        return;
    }
    ResidualPathFiniteJerkCoefficients::PolynomialTerm& term =
        coefficients.polynomialTerms[coefficients.numberOfPolynomialTerms];
    if (mirrored) {
        // -(-f(-v)) = c0 + (v + origin) (-c1 + c2 (v + origin)), to the bit.
        coefficients.k0 += c0_;
        // With c0 = 1, c1 = 2, c2 = 3, origin 4 and v = -5, f(5) is 6, and the term gives the
        // same: 1 + (-1) (-2 + 3 (-1)) = 6.
        term.k1 = -c1_;
        term.k2 = c2_;
        term.kv = -polynomialOrigin_;
    } else {
        coefficients.k0 -= c0_;
        term.k1 = -c1_;
        term.k2 = -c2_;
        term.kv = polynomialOrigin_;
    }
    ++coefficients.numberOfPolynomialTerms;
}

void JerkSequence::extractRootCoefficients(ResidualPathFiniteJerkCoefficients& coefficients,
                                           bool mirrored) const noexcept
{
    // A composer and a decomposer contribute one term each; the record is zeroed before
    // every configuration, so a third term never arrives.
    if (coefficients.numberOfRootTerms >= ResidualPathFiniteJerkCoefficients::MaxNumberOfRootTerms) {
        return;
    }
    ResidualPathFiniteJerkCoefficients::RootTerm& term = coefficients.rootTerms[coefficients.numberOfRootTerms];
    // Mirrored, the radicand c3 + c4 (-v - origin) is c3 + (-c4) (v + origin), to the bit.
    if (mirrored) {
        // Here f(-v) is added, so c1 keeps its sign and c2 changes with that of v; unmirrored,
        // f(v) is subtracted and both are negated.
        coefficients.k0 += c0_;
        term.m0 = c1_;
        term.m1 = -c2_;
        term.r0 = c3_;
        term.r1 = -c4_;
        term.rv = -rootOrigin_;
    } else {
        coefficients.k0 -= c0_;
        term.m0 = -c1_;
        term.m1 = -c2_;
        term.r0 = c3_;
        term.r1 = c4_;
        term.rv = rootOrigin_;
    }
    ++coefficients.numberOfRootTerms;
}

// Appends the first ramp for every kind, then one phase for a crossing on the plateau or two for a
// crossing after the ramp back, which leaves at least two of the five slots for what follows.
void JerkSequence::addZeroCrossingPhases(Phases& phases) const noexcept
{
    const ParametersOfZeroCrossing& zc = zeroCrossing();
    const double J = values().jerk;
    phases.add(zc.durationOfNegativeJerkPhase, -J);
    if (zc.kind == ParametersOfZeroCrossing::CrossingInConstantDecelerationPhase) {
        phases.hold(zc.durationOfZeroJerkPhase, zc.accelerationAtZeroCrossing);
    } else if (zc.kind == ParametersOfZeroCrossing::CrossingAfterRampingBackToAccelerationLimit) {
        phases.hold(zc.durationOfZeroJerkPhase, -values().decelerationLimit);
        phases.add(zc.durationOfPositiveJerkPhase, J);
    }
}

// Must follow the same kinds as addZeroCrossingPhases. Each term is clamped on its own, as
// Phases::add does; clamping the sum alone would let a negative duration shorten the others.
double JerkSequence::durationOfZeroCrossingPhases() const noexcept
{
    const ParametersOfZeroCrossing& zc = zeroCrossing();
    if (zc.kind == ParametersOfZeroCrossing::CrossingAfterRampingBackToAccelerationLimit) {
        return kept(zc.durationOfNegativeJerkPhase) + kept(zc.durationOfZeroJerkPhase) +
               kept(zc.durationOfPositiveJerkPhase);
    }
    const double plateau = zc.kind == ParametersOfZeroCrossing::CrossingInConstantDecelerationPhase
                               ? kept(zc.durationOfZeroJerkPhase)
                               : 0.0;
    return kept(zc.durationOfNegativeJerkPhase) + plateau;
}

} // namespace RefValueChain
