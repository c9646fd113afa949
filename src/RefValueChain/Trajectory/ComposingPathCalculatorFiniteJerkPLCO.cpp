#include "RefValueChain/Trajectory/ComposingPathCalculatorFiniteJerkPLCO.hpp"

#include "RefValueChain/RefPosGeneratorException.hpp"
#include "RefValueChain/Trajectory/JerkControlledTrajectory.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace RefValueChain {

namespace {
constexpr double MinusInfinity = -std::numeric_limits<double>::infinity();

// A single phase of jerk +J that raises a deceleration a < -D of a forward-moving axis
// (V > 0) to the limit, stopping early where the velocity reaches zero.
struct SlowDownPhase {
    double duration = 0.0;
    double endVelocity = 0.0;
    double endAcceleration = 0.0;
};

SlowDownPhase slowDown(double V, double a, double A, double D, double J)
{
    SlowDownPhase phase;
    const double velocityAtLimit = V + (D * D - a * a) / (2.0 * J);
    if (velocityAtLimit >= 0.0) {
        phase.duration = (-D - a) / J;
        phase.endVelocity = velocityAtLimit;
        phase.endAcceleration = -D;
        return phase;
    }
    // The acceleration magnitude at which the velocity reaches zero.
    const double w = std::sqrt(a * a - 2.0 * J * V);
    if (w <= A) {
        phase.duration = (-w - a) / J;
        phase.endVelocity = 0.0;
        phase.endAcceleration = -w;
    } else {
        phase.duration = (-A - a) / J;
        phase.endVelocity = V + (A * A - a * a) / (2.0 * J);
        phase.endAcceleration = -A;
    }
    return phase;
}
// Appends phases to a profile, joining neighbours of equal jerk into one phase: the
// motion is the same, and a move that reverses at both ends after a forced phase at the
// jerk then needs at most five phases at each end, with its cruising phase eleven
// (separately it could need thirteen). A forced phase that keeps the speed below its
// ceiling has a jerk of its own and joins nothing: six at the start, twelve in all, as
// many as a profile holds. Phases without duration are dropped, as the profile would drop
// them.
class MergingPhaseAppender {
public:
    explicit MergingPhaseAppender(JerkControlledTrajectory& trajectory) noexcept : trajectory_(trajectory) {}

    void operator()(double duration, double jerk) { append(duration, jerk, nullptr); }

    // A phase that holds an acceleration starts from exactly that acceleration. The ramp
    // before it gets there only up to the rounding of the accelerations it passed (a unit
    // in the last place of a peak of 1e9 is 1e-7), which a plateau at a limit many orders
    // smaller (1e-5, say) would carry through all its long duration: a plateau of 3e6 s
    // at 6.5e-5 u/s^2 behind such a ramp ended 2e5 units off its target.
    void hold(double duration, double jerk, double acceleration) { append(duration, jerk, &acceleration); }

    void flush()
    {
        if (pending_) {
            pending_ = false;
            trajectory_.addJerkPhase(pendingDuration_, pendingJerk_);
        }
    }

private:
    void append(double duration, double jerk, const double* startAcceleration)
    {
        if (!(duration > 0.0)) {
            return;
        }
        if (pending_ && jerk == pendingJerk_) {
            pendingDuration_ += duration;
            return;
        }
        flush();
        // (A plateau the move starts with starts from the acceleration the axis has.)
        if (startAcceleration != nullptr && trajectory_.getNumberOfPhases() > 0) {
            trajectory_.forceEndAcceleration(*startAcceleration);
        }
        pending_ = true;
        pendingDuration_ = duration;
        pendingJerk_ = jerk;
    }

    JerkControlledTrajectory& trajectory_;
    bool pending_ = false;
    double pendingDuration_ = 0.0;
    double pendingJerk_ = 0.0;
};
} // namespace

// (No threshold is read before the ranges are split: every read stops at their number.)
ComposingPathCalculatorFiniteJerkPLCO::ComposingPathCalculatorFiniteJerkPLCO() noexcept : activeSequence_(&pzn_) {}

void ComposingPathCalculatorFiniteJerkPLCO::initializeAsComposer(double initialVelocity, double initialAcceleration,
                                                                 double accelerationLimit, double decelerationLimit,
                                                                 double jerk, double velocityLimit)
{
    velocityLimit_ = velocityLimit;
    // Every value is set below.
    ComposerInitialValuesPLCO& iv = initialValues_;
    iv.jerk = jerk;
    iv.accelerationLimit = accelerationLimit;
    iv.decelerationLimit = decelerationLimit;
    iv.jerkPow2 = jerk * jerk;
    iv.reciprocalJerk = 1.0 / jerk;
    iv.reciprocalJerkPow2 = iv.reciprocalJerk * iv.reciprocalJerk;

    double V0 = initialVelocity;
    double a0 = initialAcceleration;
    forceInitialAccelerationIntoLimits(V0, a0);

    // At standstill the axis moves off the way its acceleration points; with a deceleration
    // limit below the acceleration limit the ranges must tell speeding up from slowing down
    // even there, so they are set up for that direction (see splitVelocityRange).
    mirrored_ = V0 < 0.0 || (V0 == 0.0 && a0 < 0.0 && accelerationLimit > decelerationLimit);
    if (mirrored_) {
        V0 = -V0;
        a0 = -a0;
    }
    iv.initialVelocity = V0;
    iv.initialAcceleration = a0;
    iv.initialAccelerationPow2 = a0 * a0;
    iv.initialAccelerationPow3 = iv.initialAccelerationPow2 * a0;
    iv.initialAccelerationPow4 = iv.initialAccelerationPow2 * iv.initialAccelerationPow2;
    iv.initialVelocityPow2 = V0 * V0;
    iv.initialAccelerationMinusAccelerationLimit = a0 - accelerationLimit;

    pzn_.setInitialValues(&iv);
    pn_.setInitialValues(&iv);
    np_.setInitialValues(&iv);
    nzp_.setInitialValues(&iv);
    nps_.setInitialValues(&iv);
    nzps_.setInitialValues(&iv);
    pzps_.setInitialValues(&iv);

    splitVelocityRange();

    handedOutThresholds_ = rawThresholds_;
    if (mirrored_) {
        if (numberOfThresholds_ <= 2) {
            throw RefPosGeneratorException_NotEnoughVelocityThresholdsProvided(
                "There a to less velocity thresholds to start positioning!");
        }
        for (std::uint32_t i = 0; i + 1 < numberOfThresholds_; ++i) {
            handedOutThresholds_[i] = -handedOutThresholds_[i];
        }
    }
    decomposer_ = false;
}

void ComposingPathCalculatorFiniteJerkPLCO::initializeAsDecomposer(double endVelocity, double endAcceleration,
                                                                   double accelerationLimit, double decelerationLimit,
                                                                   double jerk)
{
    // Run backwards in time, the move from v to the final state is a move from the final
    // state with its velocity negated to -v, with the roles of the limits exchanged.
    initializeAsComposer(-endVelocity, endAcceleration, decelerationLimit, accelerationLimit, jerk);
    mirrored_ = !mirrored_;
    if (numberOfThresholds_ <= 2) {
        throw RefPosGeneratorException_NotEnoughVelocityThresholdsProvided(
            "There a to less velocity thresholds to start positioning!");
    }
    for (std::uint32_t i = 0; i + 1 < numberOfThresholds_; ++i) {
        handedOutThresholds_[i] = -handedOutThresholds_[i];
    }
    decomposer_ = true;
}

void ComposingPathCalculatorFiniteJerkPLCO::setForcedPhase(double duration, double jerk, double V0, double a0)
{
    double p = 0.0;
    double v = V0;
    double a = a0;
    JerkControlledTrajectory::calculateMovementState(jerk, duration, p, v, a);
    forcedPhaseDistance_ = p;
    forcedPhaseDuration_ = duration;
    forcedPhaseJerk_ = jerk;
}

void ComposingPathCalculatorFiniteJerkPLCO::forceInitialAccelerationIntoLimits(double& V0, double& a0)
{
    forcedPhaseDistance_ = 0.0;
    forcedPhaseDuration_ = 0.0;
    forcedPhaseJerk_ = 0.0;
    startAcceleration_ = a0;
    const double initialVelocity = V0;
    const double initialAcceleration = a0;
    if (rampInitialAccelerationIntoLimits(V0, a0)) {
        keepForcedPhaseBelowTheCeiling(initialVelocity, initialAcceleration, V0, a0);
    }
    forcedPhaseEndVelocity_ = V0;
    forcedPhaseEndAcceleration_ = a0;
    // The forced phase ends where a0 + j t cancels down to a limit or to 0: of an initial
    // acceleration far beyond the limits its rounding is left over, in units of the initial
    // acceleration's last place.
    const double leftOver = 2.0 * std::numeric_limits<double>::epsilon() * std::fabs(initialAcceleration);
    const double smallerLimit = std::min(initialValues_.accelerationLimit, initialValues_.decelerationLimit);
    forcedPhaseEndMustBePinned_ = forcedPhaseDuration_ > 0.0 && !(leftOver <= RoundingOfTheForcedEnd * smallerLimit);
}

void ComposingPathCalculatorFiniteJerkPLCO::keepForcedPhaseBelowTheCeiling(double initialVelocity,
                                                                           double initialAcceleration, double& V0,
                                                                           double& a0)
{
    // Ramped to 0 at J, the acceleration carries the velocity a0^2 / (2 J) further its own
    // way; whatever the phases after the forced one do, the speed gets at least that far
    // (a jerk of J brings the acceleration to 0 no sooner). A job that takes over an
    // acceleration far beyond its limits with a low jerk would run away for as long as the
    // ramp lasts. Where that passes the larger of the velocity limit and the initial speed,
    // the acceleration is ramped to 0 just as the speed reaches that ceiling instead: the
    // least jerk that keeps the speed there (a ramp to a in between, then J, would need
    // more), a step without headroom. Elsewhere the ramp at J stands.
    const double J = initialValues_.jerk;
    const double s = initialAcceleration > 0.0 ? 1.0 : -1.0;
    const double ceiling = std::max(velocityLimit_, std::fabs(initialVelocity));
    const double headroom = std::max(0.0, ceiling - s * initialVelocity);
    const double a02 = initialAcceleration * initialAcceleration;
    if (!(a02 > 2.0 * J * headroom)) {
        return;
    }
    const double duration = 2.0 * headroom / std::fabs(initialAcceleration);
    const double jerk = -initialAcceleration / duration;
    if (duration > 0.0 && std::isfinite(jerk)) {
        setForcedPhase(duration, jerk, initialVelocity, initialAcceleration);
    } else {
        forcedPhaseDistance_ = 0.0;
        forcedPhaseDuration_ = 0.0;
        forcedPhaseJerk_ = 0.0;
        startAcceleration_ = 0.0;
    }
    V0 = s * ceiling;
    a0 = 0.0;
}

bool ComposingPathCalculatorFiniteJerkPLCO::rampInitialAccelerationIntoLimits(double& V0, double& a0)
{
    const double J = initialValues_.jerk;
    const double A = initialValues_.accelerationLimit;
    const double D = initialValues_.decelerationLimit;

    if (V0 > 0.0) {
        if (a0 > A) {
            setForcedPhase((a0 - A) / J, -J, V0, a0);
            V0 += (a0 * a0 - A * A) / (2.0 * J);
            a0 = A;
            return true;
        } else if (a0 < -A && A < D && a0 * a0 - 2.0 * J * V0 > A * A) {
            // The velocity crosses zero whatever the jerk does, at a deceleration beyond A,
            // and from there the speed rises again: the acceleration is ramped towards -A
            // at once, through the crossing, so that it exceeds A as little and as briefly
            // as it can.
            setForcedPhase((-A - a0) / J, J, V0, a0);
            V0 += (A * A - a0 * a0) / (2.0 * J);
            a0 = -A;
            return true;
        } else if (a0 < -D) {
            const SlowDownPhase phase = slowDown(V0, a0, A, D, J);
            setForcedPhase(phase.duration, J, V0, a0);
            V0 = phase.endVelocity;
            a0 = phase.endAcceleration;
            return true;
        }
    } else if (V0 < 0.0) {
        if (a0 < -A) {
            setForcedPhase((-A - a0) / J, J, V0, a0);
            V0 -= (a0 * a0 - A * A) / (2.0 * J);
            a0 = -A;
            return true;
        } else if (a0 > A && A < D && a0 * a0 + 2.0 * J * V0 > A * A) {
            // As above, the other way round.
            setForcedPhase((a0 - A) / J, -J, V0, a0);
            V0 += (a0 * a0 - A * A) / (2.0 * J);
            a0 = A;
            return true;
        } else if (a0 > D) {
            const SlowDownPhase phase = slowDown(-V0, -a0, A, D, J);
            setForcedPhase(phase.duration, -J, V0, a0);
            V0 = -phase.endVelocity;
            a0 = -phase.endAcceleration;
            return true;
        }
    } else if (V0 == 0.0) {
        if (a0 > A) {
            setForcedPhase((a0 - A) / J, -J, V0, a0);
            V0 = (a0 * a0 - A * A) / (2.0 * J);
            a0 = A;
            return true;
        } else if (a0 < -A) {
            setForcedPhase((-A - a0) / J, J, V0, a0);
            V0 = -(a0 * a0 - A * A) / (2.0 * J);
            a0 = -A;
            return true;
        }
    }
    return false;
}

void ComposingPathCalculatorFiniteJerkPLCO::addRange(double threshold, JerkSequence& sequence) noexcept
{
    if (numberOfThresholds_ < MaxNumberOfVelocityThresholds) {
        rawThresholds_[numberOfThresholds_] = threshold;
        rangeTable_[numberOfThresholds_] = &sequence;
        ++numberOfThresholds_;
    }
}

void ComposingPathCalculatorFiniteJerkPLCO::splitVelocityRange()
{
    numberOfThresholds_ = 0;
    rawThresholds_.fill(MinusInfinity);
    rangeTable_.fill(nullptr);

    const ComposerInitialValuesPLCO& iv = initialValues_;
    const double V0 = iv.initialVelocity;
    const double a0 = iv.initialAcceleration;
    const double a02 = iv.initialAccelerationPow2;
    const double J = iv.jerk;
    const double A = iv.accelerationLimit;
    const double D = iv.decelerationLimit;
    const double halfReciprocalJerk = 0.5 * iv.reciprocalJerk;

    // From standstill the speed rises whichever way the axis goes, so NZP plateaus at A.
    // Where an acceleration at standstill would carry the axis beyond a deceleration limit
    // below A, the axis is already moving the way the acceleration points: the ranges of a
    // moving start tell speeding up from slowing down.
    rangesFromStandstill_ = V0 == 0.0 && (a0 == 0.0 || A <= D);
    if (rangesFromStandstill_) {
        addRange((2.0 * A * A - a02) * halfReciprocalJerk, pzn_);
        // PN needs its peak acceleration at or above a0 and NP its trough at or below it;
        // they meet where ramping a0 to zero ends, which is 0 only for a0 = 0.
        addRange(a0 * std::fabs(a0) * halfReciprocalJerk, pn_);
        addRange((a02 - 2.0 * A * A) * halfReciprocalJerk, np_);
        addRange(MinusInfinity, nzp_);
        return;
    }

    addRange(V0 + (2.0 * A * A - a02) * halfReciprocalJerk, pzn_);
    if (!(a0 >= A)) {
        addRange(a0 >= 0.0 ? V0 + a02 * halfReciprocalJerk : V0 - a02 * halfReciprocalJerk, pn_);
    }

    ParametersOfZeroCrossing& zc = zeroCrossing_;
    // Ramped down towards -D the acceleration would cross zero velocity beyond A. (One test
    // of both conditions: which of them holds is as good as random from plan to plan.)
    const bool crossingBeyondAccelerationLimit = (A < D) & (a02 + 2.0 * J * V0 > A * A);
    if (crossingBeyondAccelerationLimit) {
        splitReversalRampingBackToAccelerationLimit();
    } else if (V0 + (a02 - D * D) * halfReciprocalJerk >= 0.0) {
        // The velocity reaches zero on the deceleration plateau.
        const double npThreshold = V0 + (a02 - 2.0 * D * D) * halfReciprocalJerk;
        if (npThreshold < rawThresholds_[numberOfThresholds_ - 1]) {
            addRange(npThreshold, np_);
        }
        addRange(-D * D * halfReciprocalJerk, nzp_);
        if (A <= D) {
            addRange(MinusInfinity, pzps_);
        } else {
            addRange((D * D - 2.0 * A * A) * halfReciprocalJerk, nps_);
            addRange(MinusInfinity, nzps_);
        }
        zc.kind = ParametersOfZeroCrossing::CrossingInConstantDecelerationPhase;
        zc.accelerationAtZeroCrossing = -D;
        zc.durationOfNegativeJerkPhase = (D + a0) / J;
        zc.durationOfZeroJerkPhase = (2.0 * J * V0 - D * D + a02) / (2.0 * D * J);
        zc.distanceToZeroCrossing = (12.0 * J * V0 * (a0 + D) * (a0 + D) + 12.0 * J * J * V0 * V0 +
                                     3.0 * iv.initialAccelerationPow4 + 8.0 * D * iv.initialAccelerationPow3 -
                                     D * D * D * D + 6.0 * a02 * D * D) /
                                    (24.0 * D * iv.jerkPow2);
    } else {
        // The velocity reaches zero while the deceleration is still being ramped up.
        const double w2 = a02 + 2.0 * J * V0;
        const double w = std::sqrt(w2);
        addRange(-w2 * halfReciprocalJerk, np_);
        if (A * A <= w2) {
            addRange(MinusInfinity, pzps_);
        } else {
            addRange((w2 - 2.0 * A * A) * halfReciprocalJerk, nps_);
            addRange(MinusInfinity, nzps_);
        }
        zc.kind = ParametersOfZeroCrossing::CrossingInNegativeJerkPhase;
        zc.accelerationAtZeroCrossing = -w;
        zc.durationOfNegativeJerkPhase = (w + a0) / J;
        zc.durationOfZeroJerkPhase = 0.0;
        zc.distanceToZeroCrossing = (w2 * w + 3.0 * a0 * J * V0 + iv.initialAccelerationPow3) / (3.0 * iv.jerkPow2);
    }
    zc.accelerationAtZeroCrossingPow2 = zc.accelerationAtZeroCrossing * zc.accelerationAtZeroCrossing;
    zc.accelerationAtZeroCrossingPow4 = zc.accelerationAtZeroCrossingPow2 * zc.accelerationAtZeroCrossingPow2;
    if (zc.kind != ParametersOfZeroCrossing::CrossingAfterRampingBackToAccelerationLimit) {
        // (Where the crossing is reached at -A, NPS and NZPS have no range.)
        nps_.setValuesForZC(zc);
        nzps_.setValuesForZC(zc);
    }
    pzps_.setValuesForZC(zc);
}

void ComposingPathCalculatorFiniteJerkPLCO::splitReversalRampingBackToAccelerationLimit()
{
    const ComposerInitialValuesPLCO& iv = initialValues_;
    const double V0 = iv.initialVelocity;
    const double a0 = iv.initialAcceleration;
    const double a02 = iv.initialAccelerationPow2;
    const double J = iv.jerk;
    const double A = iv.accelerationLimit;
    const double D = iv.decelerationLimit;
    const double halfReciprocalJerk = 0.5 * iv.reciprocalJerk;

    // NP and NZP end with a ramp of +J to 0 in which the velocity crosses zero; below
    // -A^2/(2J) it would cross at a deceleration beyond A. Down to there they keep their
    // ranges (NP as far as its trough stays within D); below, PZPS reverses through the
    // crossing at -A, holds -A and ramps to 0.
    const double crossingWithinLimit = -A * A * halfReciprocalJerk;
    if (V0 + (a02 - D * D) * halfReciprocalJerk >= 0.0) {
        const double npThreshold = V0 + (a02 - 2.0 * D * D) * halfReciprocalJerk;
        if (npThreshold < rawThresholds_[numberOfThresholds_ - 1]) {
            addRange(npThreshold > crossingWithinLimit ? npThreshold : crossingWithinLimit, np_);
        }
        if (npThreshold > crossingWithinLimit) {
            addRange(crossingWithinLimit, nzp_);
        }
    } else {
        // The trough of NP stays within D down to the crossing at A (ramped straight down
        // the velocity would reach zero before the acceleration reached -D).
        addRange(crossingWithinLimit, np_);
    }
    addRange(MinusInfinity, pzps_);

    // Up to the crossing: -J from a0 down to a trough m, +J back to -A, reaching it just as
    // the velocity reaches zero: (a0^2 - m^2)/(2J) + (A^2 - m^2)/(2J) = -V0. A trough
    // beyond -D is held at -D for as long as that takes.
    const double troughPow2 = 0.5 * (a02 + 2.0 * J * V0 + A * A);
    ParametersOfZeroCrossing& zc = zeroCrossing_;
    zc.kind = ParametersOfZeroCrossing::CrossingAfterRampingBackToAccelerationLimit;
    zc.accelerationAtZeroCrossing = -A;
    // (Rounding may leave a ramp of no length slightly negative: it has none.)
    const auto lasting = [](double duration) { return duration > 0.0 ? duration : 0.0; };
    const double r = iv.reciprocalJerk;
    if (troughPow2 <= D * D) {
        const double trough = std::sqrt(troughPow2);
        zc.durationOfNegativeJerkPhase = lasting((a0 + trough) * r);
        zc.durationOfZeroJerkPhase = 0.0;
        zc.durationOfPositiveJerkPhase = lasting((trough - A) * r);
    } else {
        zc.durationOfNegativeJerkPhase = lasting((a0 + D) * r);
        zc.durationOfZeroJerkPhase = (troughPow2 - D * D) * r / D;
        zc.durationOfPositiveJerkPhase = (D - A) * r;
    }
    // The distance up to the crossing, phase by phase: a ramp of the acceleration from x to
    // y over t travels t (v + (2x + y) t / 6) and adds (x + y) t / 2 to the velocity v.
    const double tN = zc.durationOfNegativeJerkPhase;
    const double tZ = zc.durationOfZeroJerkPhase;
    const double tP = zc.durationOfPositiveJerkPhase;
    const double trough = a0 - J * tN;
    const double v1 = V0 + 0.5 * (a0 + trough) * tN;
    const double v2 = v1 + trough * tZ;
    zc.distanceToZeroCrossing = tN * (V0 + (2.0 * a0 + trough) * tN * (1.0 / 6.0)) + tZ * (v1 + 0.5 * trough * tZ) +
                                tP * (v2 + (2.0 * trough - A) * tP * (1.0 / 6.0));
}

double ComposingPathCalculatorFiniteJerkPLCO::forcedPhaseTravel() const noexcept
{
    return decomposer_ ? -forcedPhaseDistance_ : forcedPhaseDistance_;
}

void ComposingPathCalculatorFiniteJerkPLCO::setConfigurationWithVelocity(double v)
{
    const double workingVelocity = mirrored_ ? -v : v;
    for (std::uint32_t i = 0; i < numberOfThresholds_; ++i) {
        if (rawThresholds_[i] <= workingVelocity) {
            activeSequence_ = rangeTable_[i];
            break;
        }
    }
    const bool fromStandstill = activeSequence_ == &nzp_ && rangesFromStandstill_;
    activeSequence_->setAccThresholdNZP(fromStandstill ? initialValues_.accelerationLimit
                                                       : initialValues_.decelerationLimit);
}

void ComposingPathCalculatorFiniteJerkPLCO::setConfigurationWithVelocity(double v,
                                                                         ResidualPathFiniteJerkCoefficients& coefficients)
{
    setConfigurationWithVelocity(v);
    activeSequence_->extractPathCoefficients(coefficients, mirrored_);
    coefficients.k0 -= forcedPhaseTravel();
}

double ComposingPathCalculatorFiniteJerkPLCO::calculateRequiredDistance(double v)
{
    double d = 0.0;
    if (mirrored_) {
        d = -activeSequence_->calculateLengthOfComposingDistance(-v);
        lastVelocity_ = -v;
    } else {
        d = activeSequence_->calculateLengthOfComposingDistance(v);
        lastVelocity_ = v;
    }
    requiredDistance_ = forcedPhaseTravel() + d;
    return requiredDistance_;
}

void ComposingPathCalculatorFiniteJerkPLCO::setVelocityForLastCalculation(double v)
{
    lastVelocity_ = mirrored_ ? -v : v;
}

void ComposingPathCalculatorFiniteJerkPLCO::addPhasesForLastCalculation(JerkControlledTrajectory& trajectory) const
{
    const double s = mirrored_ ? -1.0 : 1.0;
    const JerkSequence::Phases phases = activeSequence_->calculateComposerPhases(lastVelocity_);
    MergingPhaseAppender append(trajectory);
    // Run backwards in time, the decomposer's phases keep their accelerations while their
    // jerks change sign, which mirroring it once more has folded into s.
    const double plateauFactor = decomposer_ ? -s : s;
    const auto appendPhase = [&](std::uint32_t i) {
        if (phases.jerks[i] == 0.0) {
            append.hold(phases.durations[i], s * phases.jerks[i], plateauFactor * phases.plateaus[i]);
        } else {
            append(phases.durations[i], s * phases.jerks[i]);
        }
    };
    if (!decomposer_) {
        append(forcedPhaseDuration_, forcedPhaseJerk_);
        if (forcedPhaseEndMustBePinned_) {
            // The phases after it start from the end it was worked out to reach, not from
            // what is left over of the rounding: an acceleration of 1e31 ramped to 0 left
            // 2e15, and the move ran away at it. It then joins no neighbour.
            append.flush();
            trajectory.forceEndVelocity(forcedPhaseEndVelocity_);
            trajectory.forceEndAcceleration(forcedPhaseEndAcceleration_);
        }
        for (std::uint32_t i = 0; i < phases.count; ++i) {
            appendPhase(i);
        }
    } else {
        for (std::uint32_t i = phases.count; i-- > 0;) {
            appendPhase(i);
        }
        append(forcedPhaseDuration_, -forcedPhaseJerk_);
    }
    append.flush();
}

std::uint8_t ComposingPathCalculatorFiniteJerkPLCO::getNumberOfVelocityThresholds() const
{
    return static_cast<std::uint8_t>(numberOfThresholds_);
}

double ComposingPathCalculatorFiniteJerkPLCO::getVelocityThreshold(std::uint8_t i) const
{
    return i < numberOfThresholds_ ? handedOutThresholds_[i] : MinusInfinity;
}

} // namespace RefValueChain
