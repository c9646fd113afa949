#pragma once

// The residual path of an acceleration-limited positioning move over two infinite-jerk
// PLCopen composing path calculators. Inside each range of cruising velocities
// R(v) = R0 + R2 v^2, so its root has a closed form and no iteration is needed.

#include "RefValueChain/Trajectory/AccelerationControlledTrajectory.hpp"
#include "RefValueChain/Trajectory/ComposingPathCalculatorInfiniteJerkPLCO.hpp"
#include "RefValueChain/Trajectory/ResidualPathCalculationIf.hpp"
#include "RefValueChain/Trajectory/ResidualPathInfiniteJerkCoefficients.hpp"
#include "RefValueChain/Trajectory/VelocityList.hpp"

#include <cstdint>

namespace RefValueChain {

class ResidualPathCalculationInfiniteJerkPLCO : public ResidualPathCalculationIf {
public:
    ResidualPathCalculationInfiniteJerkPLCO(ComposingPathCalculatorInfiniteJerkPLCO& composer,
                                            ComposingPathCalculatorInfiniteJerkPLCO& decomposer) noexcept;
    ResidualPathCalculationInfiniteJerkPLCO(const ResidualPathCalculationInfiniteJerkPLCO&) = delete;
    ResidualPathCalculationInfiniteJerkPLCO& operator=(const ResidualPathCalculationInfiniteJerkPLCO&) = delete;
    ~ResidualPathCalculationInfiniteJerkPLCO() override = default;

    const VelocityList& getSortedVelocitiesWherePathCalculationChanges() const override { return velocities_; }
    bool canGetRootOfRemainingCruisingDistance() override { return true; }
    // The root of R in the range of v, of v's sign; it becomes the last evaluation with
    // residual 0. A negative square (below -1e-12) throws
    // RefPosGeneratorPositioningUnableToCreateMotionProfiles "Negative radicand in root!".
    double getRootOfRemainingCruisingDistance(double v) override;
    double getDerivative(double) const override { return 0.0; }
    const TrajectoryGeneralDescriptionIf& getTrajectory() const override { return trajectory_; }

    void initialize(const Physics::MovementValues& movementValues, const PositioningParameters& parameters) override;
    void setConfigurationWithVelocity(double v) override;
    // R0 + R2 v^2.
    double calculateLengthOfResidualPath(double v) override;
    void composeTrajectory(double errorThreshold) override;

    virtual std::uint32_t getNumberOfVelocityThresholds() const { return velocities_.getSize(); }
    virtual bool isInitialized() const { return initialized_; }

    double getLastVelocity() const noexcept { return lastVelocity_; }
    double getLastResidual() const noexcept { return lastResidual_; }

private:
    void combineVelocityThresholds();

    VelocityList velocities_;
    bool initialized_ = false;
    double maximumVelocity_ = 0.0;
    AccelerationControlledTrajectory trajectory_;
    ComposingPathCalculatorInfiniteJerkPLCO& composer_;
    ComposingPathCalculatorInfiniteJerkPLCO& decomposer_;
    double distanceToGo_ = 0.0;
    double lastResidual_ = 0.0;
    double lastVelocity_ = 0.0;
    double initialVelocity_ = 0.0;
    double initialAcceleration_ = 0.0;
    ResidualPathInfiniteJerkCoefficients coefficients_;
    double residualCoefficient0_ = 0.0; // R0
    double residualCoefficient2_ = 0.0; // R2
};

} // namespace RefValueChain
