#pragma once

// The front end through which the positioning algorithm plans a jerk-limited move: it
// checks the limits of the record, then drives the optimiser.

namespace RefValueChain {

namespace Physics {
class MovementValues;
}
class PositioningOptimizationIf;
class PositioningParameters;

class PositioningWithFiniteJerk {
public:
    explicit PositioningWithFiniteJerk(PositioningOptimizationIf& optimization) noexcept
        : optimization_(&optimization)
    {
    }

    // checkInputValues with the record's velocity limit, acceleration and deceleration
    // thresholds and jerk and the given error threshold, then the optimiser's initialize.
    void initialise(const Physics::MovementValues& movementValues, const PositioningParameters& parameters,
                    double errorThreshold);
    void calculateRequiredMotion();
    void setPositioningOptimization(PositioningOptimizationIf& optimization) noexcept { optimization_ = &optimization; }

    // Refuses, in this order, a velocity limit, acceleration limit, deceleration limit,
    // jerk or error threshold below 1e-12 with the exception of that value. A value that
    // is not a finite number is refused the same way.
    static void checkInputValues(double maximumVelocity, double accelerationLimit, double decelerationLimit,
                                 double jerk, double errorThreshold);

private:
    PositioningOptimizationIf* optimization_;
};

} // namespace RefValueChain
