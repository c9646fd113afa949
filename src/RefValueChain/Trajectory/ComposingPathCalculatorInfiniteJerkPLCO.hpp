#pragma once

// The acceleration-limited counterpart of ComposingPathCalculatorFiniteJerkPLCO: for one
// end of a positioning move, the distance travelled while changing between the start
// (or final) velocity and a cruising velocity v, and the phases of that change. Two
// thresholds, 0 and the start velocity, split the cruising velocities into the ranges of
// the sequences SU, SD and SDSU. The start acceleration is not used: the profiles start
// and end without acceleration.

#include "RefValueChain/Trajectory/AccelerationSequenceSD.hpp"
#include "RefValueChain/Trajectory/AccelerationSequenceSDSU.hpp"
#include "RefValueChain/Trajectory/AccelerationSequenceSU.hpp"
#include "RefValueChain/Trajectory/ComposerInitialValuesInfiniteJerkPLCO.hpp"
#include "RefValueChain/Trajectory/ResidualPathInfiniteJerkCoefficients.hpp"

#include <cstdint>

namespace RefValueChain {

class AccelerationControlledTrajectory;

class ComposingPathCalculatorInfiniteJerkPLCO {
public:
    ComposingPathCalculatorInfiniteJerkPLCO() noexcept;
    ComposingPathCalculatorInfiniteJerkPLCO(const ComposingPathCalculatorInfiniteJerkPLCO&) = delete;
    ComposingPathCalculatorInfiniteJerkPLCO& operator=(const ComposingPathCalculatorInfiniteJerkPLCO&) = delete;
    virtual ~ComposingPathCalculatorInfiniteJerkPLCO() = default;

    // The active sequence's composing (composer) or decomposing (decomposer) phases for
    // the last velocity.
    virtual void addPhasesForLastCalculation(AccelerationControlledTrajectory& trajectory) const;
    // The distance travelled, signed in the caller's frame; call
    // setConfigurationWithVelocity(v) first.
    virtual double calculateRequiredDistance(double v);
    // How long the change to (composer) or from (decomposer) v takes; call
    // setConfigurationWithVelocity first, for v or a velocity of its range. lead: how far
    // the distance of the change grows ahead of v times its duration as v grows,
    // d(distance)/dv - v d(duration)/dv: 0 at constant acceleration.
    double calculateRequiredDuration(double v, double& lead) const
    {
        lead = 0.0;
        return activeSequence_->calculateDurationOfComposing(v);
    }
    virtual std::uint8_t getNumberOfVelocityThresholds() const { return 2; }
    // 0: 0.0; 1: the start velocity (the final velocity of a decomposer).
    virtual double getVelocityThreshold(std::uint8_t i) const;

    // a0 is not used.
    void initializeAsComposer(double initialVelocity, double initialAcceleration, double accelerationLimit,
                              double decelerationLimit);
    // The final velocity takes the place of the start velocity and the two limits are
    // exchanged.
    void initializeAsDecomposer(double endVelocity, double endAcceleration, double accelerationLimit,
                                double decelerationLimit);
    // x = s v beyond s V0: SU; else x <= 0: SDSU; else SD.
    void setConfigurationWithVelocity(double v);
    // As above, then adds the sequence's distance function to the record (subtracts it
    // when moving backward).
    void setConfigurationWithVelocity(double v, ResidualPathInfiniteJerkCoefficients& coefficients);
    void setVelocityForLastCalculation(double v) { lastVelocity_ = v; }

    const AccelerationSequence& getActiveSequence() const noexcept { return *activeSequence_; }
    bool isMovingBackward() const noexcept { return movingBackward_; }
    bool isDecomposer() const noexcept { return decomposer_; }
    double getRequiredDistance() const noexcept { return requiredDistance_; }

private:
    void initialize(double velocity, double speedUpLimit, double slowDownLimit);

    ComposerInitialValuesInfiniteJerkPLCO initialValues_{};
    double thresholds_[2] = {0.0, 0.0};
    bool movingBackward_ = false;
    double requiredDistance_ = 0.0;
    double lastVelocity_ = 0.0;
    bool decomposer_ = false;
    double directionFactor_ = 1.0;
    AccelerationSequenceSDSU sdsu_;
    AccelerationSequenceSU su_;
    AccelerationSequenceSD sd_;
    AccelerationSequence* activeSequence_;
};

} // namespace RefValueChain
