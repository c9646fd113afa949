#pragma once

// The residual path of an acceleration-limited positioning move over two infinite-jerk
// PLCopen composing path calculators. Inside each range of cruising velocities R(v) is
// R0 + R2 v^2, so its root has a closed form and no iteration is needed; it is evaluated
// about the speeds where the changes have no length (ResidualPathInfiniteJerkCoefficients).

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
    // The root of R in the range of v, of v's sign, as near as a velocity gets to it; it
    // becomes the last evaluation, with the residual it leaves. A negative square (below
    // -1e-12 of the squares it is made of) throws
    // RefPosGeneratorPositioningUnableToCreateMotionProfiles "Negative radicand in root!".
    double getRootOfRemainingCruisingDistance(double v) override;

    void initialize(const Physics::MovementValues& movementValues, const PositioningParameters& parameters) override;
    void setConfigurationWithVelocity(double v) override;
    // The distance to go less the changes' distances at v, each counted from where it has
    // no length.
    double calculateLengthOfResidualPath(double v) override;

private:
    void combineVelocityThresholds();

    ResidualPathInfiniteJerkCoefficients coefficients_;
    // The largest v^2 coefficient a change can have, 1/(2A) + 1/(2D): what a sum of the two
    // changes' coefficients is measured against.
    double largestChangeCoefficient_ = 0.0;
};

} // namespace RefValueChain
