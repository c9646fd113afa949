#pragma once

// The residual path of an acceleration-limited positioning move. With infinite jerk each
// section is one phase of constant acceleration, so the move has four shapes, told apart
// by whether the cruising velocity lies below the initial velocity (the composing section
// decelerates) and below the final velocity (the decomposing section accelerates):
//
//    0: +amax, then -dmax      3: +amax, then +dmax
//   12: -amax, then -dmax     15: -amax, then +dmax
//
// An alternative to the PLCopen calculation behind the same interface.

#include "Math/PolynomialRoots.hpp"
#include "RefValueChain/Trajectory/AccelerationControlledTrajectory.hpp"
#include "RefValueChain/Trajectory/ResidualPathCalculationIf.hpp"
#include "RefValueChain/Trajectory/VelocityList.hpp"

#include <cstdint>

namespace RefValueChain {

class ResidualPathCalculationInfiniteJerkZrv : public ResidualPathCalculationIf {
public:
    ResidualPathCalculationInfiniteJerkZrv() = default;
    ResidualPathCalculationInfiniteJerkZrv(const ResidualPathCalculationInfiniteJerkZrv&) = delete;
    ResidualPathCalculationInfiniteJerkZrv& operator=(const ResidualPathCalculationInfiniteJerkZrv&) = delete;
    ~ResidualPathCalculationInfiniteJerkZrv() override = default;

    // Not empty, else RefPosGeneratorException_PathCalculatorNotInitialized.
    const VelocityList& getSortedVelocitiesWherePathCalculationChanges() const override;
    bool canGetRootOfRemainingCruisingDistance() override { return false; }
    double getRootOfRemainingCruisingDistance(double) override { return 0.0; }
    double getDerivative(double) const override { return 0.0; }
    const TrajectoryGeneralDescriptionIf& getTrajectory() const override { return trajectory_; }

    // The path length is the record's target position; the accelerations of the start
    // state and of the target are not used.
    void initialize(const Physics::MovementValues& movementValues, const PositioningParameters& parameters) override;
    void setConfigurationWithVelocity(double v) override;
    // Configures for v itself.
    double calculateLengthOfResidualPath(double v) override;
    void composeTrajectory(double tolerance) override;
    // The two sections' phases for the last velocity.
    void calculateDurationsOfChanges(double& composing, double& decomposing) override;

    // Configures for v and solves D(v) = 0 for the shape of v: the root of positive sign
    // first, then its negative. A shape whose equation has no real solution yields none.
    virtual const Math::PolynomialRoots& getRootsOfRemainingCruisingDistance(double v);
    virtual void splitVelocityRange();

    std::uint32_t getConfiguration() const { return configuration_; }
    double getComposingDuration() const { return composingDuration_; }
    double getCruisingDuration() const { return cruisingDuration_; }
    double getDecomposingDuration() const { return decomposingDuration_; }
    double getTotalDuration() const { return totalDuration_; }
    double getLastResidualDistance() const { return lastResidualDistance_; }
    double getVelocityOfLastResidualDistance() const { return velocityOfLastResidualDistance_; }

private:
    void calculateTimeStamps4Phases(double tolerance);
    void compoundPathOfRequiredMotion();

    double initialVelocity_ = 0.0;
    double finalVelocity_ = 0.0;
    double pathLength_ = 0.0;
    double accelerationLimit_ = 0.0;
    double decelerationLimit_ = 0.0;
    double maximumVelocity_ = 0.0;
    VelocityList velocityList_;
    double composingDuration_ = 0.0;
    double cruisingDuration_ = 0.0;
    double decomposingDuration_ = 0.0;
    double totalDuration_ = 0.0;
    double lastResidualDistance_ = 0.0;
    double velocityOfLastResidualDistance_ = 0.0;
    Math::PolynomialRoots roots_;
    AccelerationControlledTrajectory trajectory_;
    std::uint32_t configuration_ = 0;
};

} // namespace RefValueChain
