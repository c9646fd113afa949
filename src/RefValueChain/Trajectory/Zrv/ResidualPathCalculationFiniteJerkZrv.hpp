#pragma once

// The residual path of a jerk-limited positioning move, worked out by acceleration
// characteristics: the cruising velocities are split at the six velocities where the
// composing or the decomposing section changes between complete and truncated or
// between positive and negative, and inside each interval one of the sixteen
// characteristics gives D(v) in closed form.
//
// Start and end accelerations beyond the limits are first brought back with one
// constant-jerk phase each; the calculation then works on the move in between, and the
// two correction phases are put back at the ends of the composed trajectory.
//
// An alternative to the PLCopen calculation: it implements the same interface, so an
// optimiser can drive either.

#include "RefValueChain/Trajectory/JerkControlledTrajectory.hpp"
#include "RefValueChain/Trajectory/ResidualPathCalculationIf.hpp"
#include "RefValueChain/Trajectory/VelocityList.hpp"
#include "RefValueChain/Trajectory/Zrv/ComposedPathCalculatorZrv.hpp"
#include "RefValueChain/Trajectory/Zrv/PositioningBoundaryConditionZRV.hpp"
#include "RefValueChain/Trajectory/Zrv/SetOfPossibleAccelerationCharacteristics.hpp"

#include <cstdint>

namespace RefValueChain {

class ResidualPathCalculationFiniteJerkZrv : public ResidualPathCalculationIf {
public:
    ResidualPathCalculationFiniteJerkZrv();
    ResidualPathCalculationFiniteJerkZrv(const ResidualPathCalculationFiniteJerkZrv&) = delete;
    ResidualPathCalculationFiniteJerkZrv& operator=(const ResidualPathCalculationFiniteJerkZrv&) = delete;
    ~ResidualPathCalculationFiniteJerkZrv() override = default;

    // More than two velocities, else RefPosGeneratorException_PathCalculatorNotInitialized.
    const VelocityList& getSortedVelocitiesWherePathCalculationChanges() const override;
    bool canGetRootOfRemainingCruisingDistance() override { return false; }
    double getRootOfRemainingCruisingDistance(double) override { return 0.0; }
    double getDerivative(double) const override { return 0.0; }
    const TrajectoryGeneralDescriptionIf& getTrajectory() const override { return trajectory_; }

    // The path length is the record's target position; the start state comes from the
    // movement values.
    void initialize(const Physics::MovementValues& movementValues, const PositioningParameters& parameters) override;
    void setConfigurationWithVelocity(double v) override;
    // D(v) of the current characteristic; the caller configures for v first.
    double calculateLengthOfResidualPath(double v) override;
    void composeTrajectory(double tolerance) override;
    // The sections' phases for the last velocity, each with its correction phase.
    void calculateDurationsOfChanges(double& composing, double& decomposing) override;

    // Configures for v and returns the roots of the characteristic's polynomial form.
    virtual Math::PolynomialRoots& getRootsOfRemainingCruisingDistance(double v);
    virtual void forceCalculationIntoValidAccelerationRange();
    virtual void forceCalculationIntoValidAccelerationRangeForInitialAcceleration();
    virtual void forceCalculationIntoValidAccelerationRangeForFinalAcceleration(double acceleration);

    // The velocity reached when the initial acceleration is ramped to zero.
    double calculateVelocityAfterOneFlankedPhase1() const;
    // The velocity from which a ramp to the final acceleration ends at the final velocity.
    double calculateVelocityBeforeOneFlankedPhase3() const;
    // Stores the characteristic number for v without changing the characteristic.
    void calculateCompletenessOfAccelerationPhases(double v);

    std::uint32_t getConfiguration() const { return configuration_; }
    const PositioningBoundaryConditionZRV& getBoundaryConditions() const { return boundaryConditions_; }
    double getLastResidualDistance() const { return lastResidualDistance_; }
    double getVelocityOfLastResidualDistance() const { return velocityOfLastResidualDistance_; }
    double getCruisingDuration() const { return cruisingDuration_; }
    const PhaseDurations& getComposingDurations() const { return composingDurations_; }
    const PhaseDurations& getDecomposingDurations() const { return decomposingDurations_; }

private:
    void splitVelocityRange();
    void calculateTimeStamps4Phases(double tolerance);
    void compoundPathOfRequiredMotion(double tolerance);

    std::uint32_t configuration_ = 0;
    SetOfPossibleAccelerationCharacteristics characteristics_;
    VelocityList velocityList_;
    double composingThreshold1_ = 0.0;
    double composingThreshold2_ = 0.0;
    double composingThreshold3_ = 0.0;
    double decomposingThreshold1_ = 0.0;
    double decomposingThreshold2_ = 0.0;
    double decomposingThreshold3_ = 0.0;
    double uncorrectedPathLength_ = 0.0;
    double initialVelocity_ = 0.0;
    double initialAcceleration_ = 0.0;
    double maximumVelocity_ = 0.0;
    // Before the calculator that keeps its address.
    PositioningBoundaryConditionZRV boundaryConditions_;
    ComposedPathCalculatorZrv composedPathCalculator_;
    JerkControlledTrajectory trajectory_;
    double initialCorrectionDuration_ = 0.0;
    double initialCorrectionJerk_ = 0.0;
    double finalCorrectionDuration_ = 0.0;
    double finalCorrectionJerk_ = 0.0;
    PhaseDurations composingDurations_{};
    PhaseDurations decomposingDurations_{};
    double cruisingDuration_ = 0.0;
    double lastResidualDistance_ = 0.0;
    double velocityOfLastResidualDistance_ = 0.0;
};

} // namespace RefValueChain
