#pragma once

// The front end through which the positioning algorithm plans an acceleration-limited
// move: it checks the limits of the record, then drives the optimiser.

namespace RefValueChain {

namespace Physics {
class MovementValues;
}
class PositioningOptimizationIf;
class PositioningParameters;

class PositioningWithInfiniteJerk {
public:
    explicit PositioningWithInfiniteJerk(PositioningOptimizationIf& optimization) noexcept
        : optimization_(&optimization)
    {
    }

    // checkInputValues with the record's limits, then the optimiser's initialize (which
    // checks the error threshold itself).
    void initialise(const Physics::MovementValues& movementValues, const PositioningParameters& parameters,
                    double errorThreshold);
    void calculateRequiredMotion();
    void setPositioningOptimization(PositioningOptimizationIf& optimization) noexcept { optimization_ = &optimization; }

    // The velocity, acceleration and deceleration checks of PositioningWithFiniteJerk.
    static void checkInputValues(double maximumVelocity, double accelerationLimit, double decelerationLimit);

private:
    PositioningOptimizationIf* optimization_;
};

} // namespace RefValueChain
