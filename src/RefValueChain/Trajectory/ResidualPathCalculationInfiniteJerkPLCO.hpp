#pragma once

// The residual path of an acceleration-limited positioning move over two infinite-jerk
// PLCopen composing path calculators. Inside each range of cruising velocities
// R(v) = R0 + R2 v^2, so its root has a closed form and no iteration is needed.

#include "RefValueChain/Trajectory/AbstractResidualPathCalculationPLCO.hpp"
#include "RefValueChain/Trajectory/AccelerationControlledTrajectory.hpp"
#include "RefValueChain/Trajectory/ComposingPathCalculatorInfiniteJerkPLCO.hpp"
#include "RefValueChain/Trajectory/ResidualPathInfiniteJerkCoefficients.hpp"

namespace RefValueChain {

class ResidualPathCalculationInfiniteJerkPLCO final
    : public AbstractResidualPathCalculationPLCO<ComposingPathCalculatorInfiniteJerkPLCO,
                                                 AccelerationControlledTrajectory> {
public:
    ResidualPathCalculationInfiniteJerkPLCO(ComposingPathCalculatorInfiniteJerkPLCO& composer,
                                            ComposingPathCalculatorInfiniteJerkPLCO& decomposer) noexcept;
    ResidualPathCalculationInfiniteJerkPLCO(const ResidualPathCalculationInfiniteJerkPLCO&) = delete;
    ResidualPathCalculationInfiniteJerkPLCO& operator=(const ResidualPathCalculationInfiniteJerkPLCO&) = delete;
    ~ResidualPathCalculationInfiniteJerkPLCO() override = default;

    bool canGetRootOfRemainingCruisingDistance() override { return true; }
    // The root of R in the range of v, of v's sign; it becomes the last evaluation with
    // residual 0. A negative square (below -1e-12) throws
    // RefPosGeneratorPositioningUnableToCreateMotionProfiles "Negative radicand in root!".
    double getRootOfRemainingCruisingDistance(double v) override;

    void initialize(const Physics::MovementValues& movementValues, const PositioningParameters& parameters) override;
    void setConfigurationWithVelocity(double v) override;
    // R0 + R2 v^2.
    double calculateLengthOfResidualPath(double v) override;

private:
    void combineVelocityThresholds();

    ResidualPathInfiniteJerkCoefficients coefficients_;
    double residualCoefficient0_ = 0.0; // R0
    double residualCoefficient2_ = 0.0; // R2
    // The largest v^2 coefficient a change can have, 1/(2A) + 1/(2D): what a sum of the two
    // changes' coefficients is measured against.
    double largestChangeCoefficient_ = 0.0;
};

} // namespace RefValueChain
