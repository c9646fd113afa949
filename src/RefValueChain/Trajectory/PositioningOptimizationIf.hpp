#pragma once

// Finds the cruising velocity of a point-to-point move: the velocity within plus or minus
// the velocity limit at which the distance left for cruising is zero, or the limit itself
// when the distance left there is still not negative, so the move reaches its target as
// fast as the limits allow; then has the trajectory composed for it.

namespace RefValueChain {

namespace Physics {
class MovementValues;
}
class PositioningParameters;
class TrajectoryGeneralDescriptionIf;

class PositioningOptimizationIf {
public:
    // A failed iteration raises the accepted residual to this many units in the last
    // place of the residuals' span.
    static constexpr double PrecisionMultiple = 400.0;
    // The accepted residual (position units) until initialize replaces it.
    static constexpr double InitialMaximalPositioningError = 0.0005;

    virtual void initialize(const Physics::MovementValues& movementValues, const PositioningParameters& parameters,
                            double errorThreshold) = 0;
    virtual const TrajectoryGeneralDescriptionIf& getTrajectory() const = 0;
    virtual void calculateRequiredMotion() = 0;
    virtual ~PositioningOptimizationIf() = default;
    virtual double getOptimalCruisingVelocity() = 0;

protected:
    PositioningOptimizationIf() = default;
    PositioningOptimizationIf(const PositioningOptimizationIf&) = default;
    PositioningOptimizationIf& operator=(const PositioningOptimizationIf&) = default;
};

} // namespace RefValueChain
