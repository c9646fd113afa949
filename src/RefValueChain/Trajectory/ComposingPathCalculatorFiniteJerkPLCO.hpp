#pragma once

// For one end of a jerk-limited positioning move: if the axis cruises at velocity v, how
// far does it travel while changing from its current state to v (composer) or from v to
// the required final state (decomposer), and which phases does it run. Velocity
// thresholds split the candidate cruising velocities into ranges; inside a range one
// PLCopen sequence applies, so the distance is a closed function of v there.
//
//   ComposingPathCalculatorFiniteJerkPLCO composer;
//   composer.initializeAsComposer(V0, a0, A, D, J);
//   composer.setConfigurationWithVelocity(v);
//   double d = composer.calculateRequiredDistance(v);
//   composer.setVelocityForLastCalculation(v);
//   composer.addPhasesForLastCalculation(trajectory);
//
// Inside, the calculator works in a frame where the initial velocity is not negative (the
// caller's frame with velocity and acceleration negated when it is). An initial
// acceleration outside the limits is first brought to the limit by a forced phase. Where
// the jerk cannot do that before the speed passes the larger of the velocity limit and the
// initial speed, the forced phase instead ramps the acceleration to 0 just as the speed
// reaches that ceiling, with the jerk that takes; without any headroom the acceleration
// steps to 0. The decomposer is the composer of the time-reversed move: it starts from the
// final state with its velocity negated and with the two limits exchanged.

#include "RefValueChain/Trajectory/ComposerInitialValuesPLCO.hpp"
#include "RefValueChain/Trajectory/JerkSequenceNP.hpp"
#include "RefValueChain/Trajectory/JerkSequenceNPS.hpp"
#include "RefValueChain/Trajectory/JerkSequenceNZP.hpp"
#include "RefValueChain/Trajectory/JerkSequenceNZPS.hpp"
#include "RefValueChain/Trajectory/JerkSequencePN.hpp"
#include "RefValueChain/Trajectory/JerkSequencePZN.hpp"
#include "RefValueChain/Trajectory/JerkSequencePZPS.hpp"
#include "RefValueChain/Trajectory/ParametersOfZeroCrossing.hpp"
#include "RefValueChain/Trajectory/ResidualPathFiniteJerkCoefficients.hpp"

#include <array>
#include <cstdint>
#include <limits>

namespace RefValueChain {

class JerkControlledTrajectory;

class ComposingPathCalculatorFiniteJerkPLCO {
public:
    static constexpr std::uint32_t MaxNumberOfVelocityThresholds = 6;

    ComposingPathCalculatorFiniteJerkPLCO() noexcept;
    ComposingPathCalculatorFiniteJerkPLCO(const ComposingPathCalculatorFiniteJerkPLCO&) = delete;
    ComposingPathCalculatorFiniteJerkPLCO& operator=(const ComposingPathCalculatorFiniteJerkPLCO&) = delete;
    virtual ~ComposingPathCalculatorFiniteJerkPLCO() = default;

    // Composer: the forced phase, then the active sequence's phases for the last velocity.
    // Decomposer: the active sequence's phases in reverse, then the forced phase reversed.
    // Neighbouring phases of equal jerk are appended as one, so that each end of a move
    // takes at most five phases.
    virtual void addPhasesForLastCalculation(JerkControlledTrajectory& trajectory) const;

    // The distance travelled while changing to (composer) or from (decomposer) v, forced
    // phase included; call setConfigurationWithVelocity(v) first.
    virtual double calculateRequiredDistance(double v);
    // How long the change to (composer) or from (decomposer) v takes, forced phase
    // included; call setConfigurationWithVelocity first, for v or a velocity of its range.
    // lead: how far the distance of the change grows ahead of v times its duration as v
    // grows, d(distance)/dv - v d(duration)/dv, in seconds: half the phase next to the
    // cruise (the one that ramps its acceleration between 0 and w takes w / J, and the
    // lead is w / (2 J)).
    double calculateRequiredDuration(double v, double& lead) const
    {
        double lastPhase = 0.0;
        const double duration = activeSequence_->calculateDurationOfComposing(mirrored_ ? -v : v, lastPhase);
        lead = 0.5 * lastPhase;
        return forcedPhaseDuration_ + duration;
    }

    virtual std::uint8_t getNumberOfVelocityThresholds() const;
    // Threshold i in the caller's frame, descending; the last is -infinity. An index not
    // below the count yields -infinity.
    virtual double getVelocityThreshold(std::uint8_t i) const;

    // Chooses the sequence of v's range (a v exactly at a threshold belongs to the range
    // above it), then subtracts its distance function and the forced phase's distance
    // from the record.
    virtual void setConfigurationWithVelocity(double v, ResidualPathFiniteJerkCoefficients& coefficients);
    virtual void setConfigurationWithVelocity(double v);

    // velocityLimit: the speed no forced phase takes the axis beyond (beyond the initial
    // speed); infinity leaves every forced phase at the jerk.
    void initializeAsComposer(double initialVelocity, double initialAcceleration, double accelerationLimit,
                              double decelerationLimit, double jerk,
                              double velocityLimit = std::numeric_limits<double>::infinity());
    void initializeAsDecomposer(double endVelocity, double endAcceleration, double accelerationLimit,
                                double decelerationLimit, double jerk);
    void setVelocityForLastCalculation(double v);

    // For inspection.
    const JerkSequence& getActiveSequence() const noexcept { return *activeSequence_; }
    bool isMirrored() const noexcept { return mirrored_; }
    bool isDecomposer() const noexcept { return decomposer_; }
    double getForcedPhaseDuration() const noexcept { return forcedPhaseDuration_; }
    double getForcedPhaseJerk() const noexcept { return forcedPhaseJerk_; }
    // The acceleration the composer's phases start from: the initial one, or 0 where the
    // forced phase steps it there.
    double getStartAcceleration() const noexcept { return startAcceleration_; }
    double getRequiredDistance() const noexcept { return requiredDistance_; }
    const ComposerInitialValuesPLCO& getInitialValues() const noexcept { return initialValues_; }
    const ParametersOfZeroCrossing& getParametersOfZeroCrossing() const noexcept { return zeroCrossing_; }

private:
    // Share of the smaller limit beyond which what the rounding leaves over of the forced
    // phase's end acceleration matters.
    static constexpr double RoundingOfTheForcedEnd = 1e-9;

    void forceInitialAccelerationIntoLimits(double& V0, double& a0);
    // Whether a forced phase of jerk +-J is needed; if so it is set and V0, a0 are its end.
    bool rampInitialAccelerationIntoLimits(double& V0, double& a0);
    // Replaces a forced phase from (V0, a0) whose speed would pass the ceiling.
    void keepForcedPhaseBelowTheCeiling(double initialVelocity, double initialAcceleration, double& V0, double& a0);
    void applySlowDownRule(double& V0, double& a0);
    void setForcedPhase(double duration, double jerk, double V0, double a0);
    void splitVelocityRange();
    // The reversing ranges of a start whose deceleration, ramped towards -D, would reach
    // the zero crossing beyond an acceleration limit A < D, and their crossing at -A.
    void splitReversalRampingBackToAccelerationLimit();
    void addRange(double threshold, JerkSequence& sequence) noexcept;
    // The forced phase's travel in the direction of the move described (a decomposer
    // runs it backwards in time, so it travels the other way).
    double forcedPhaseTravel() const noexcept;

    ComposerInitialValuesPLCO initialValues_{};
    std::array<double, MaxNumberOfVelocityThresholds> rawThresholds_{};
    std::array<double, MaxNumberOfVelocityThresholds> handedOutThresholds_{};
    std::uint32_t numberOfThresholds_ = 0;
    bool mirrored_ = false;
    // The ranges are those of a start from standstill (NZP plateaus at A).
    bool rangesFromStandstill_ = false;
    double requiredDistance_ = 0.0;
    double lastVelocity_ = 0.0;
    bool decomposer_ = false;
    double forcedPhaseDistance_ = 0.0;
    double forcedPhaseDuration_ = 0.0;
    double forcedPhaseJerk_ = 0.0;
    // Where the forced phase was worked out to end, and whether the profile is set there
    // after it (where the rounding of its end matters).
    double forcedPhaseEndVelocity_ = 0.0;
    double forcedPhaseEndAcceleration_ = 0.0;
    bool forcedPhaseEndMustBePinned_ = false;
    double velocityLimit_ = std::numeric_limits<double>::infinity();
    double startAcceleration_ = 0.0;
    JerkSequence* activeSequence_;
    JerkSequencePZN pzn_;
    JerkSequencePN pn_;
    JerkSequenceNP np_;
    JerkSequenceNZP nzp_;
    JerkSequenceNPS nps_;
    JerkSequenceNZPS nzps_;
    JerkSequencePZPS pzps_;
    std::array<JerkSequence*, MaxNumberOfVelocityThresholds> rangeTable_{};
    ParametersOfZeroCrossing zeroCrossing_{};
};

} // namespace RefValueChain
