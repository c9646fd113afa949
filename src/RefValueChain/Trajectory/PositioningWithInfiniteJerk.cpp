/*
 * Screens the velocity, acceleration and deceleration limits of a move without a jerk limit, then
 * passes the move on to the optimiser it points to. A bad limit throws before the optimiser is
 * touched. The static check also serves the jerk-limited front end, so a change to it affects
 * both.
 */
#include "RefValueChain/Trajectory/PositioningWithInfiniteJerk.hpp"

#include "Math/BasicMathConstants.hpp"
#include "RefValueChain/Algorithms/PositioningParameters.hpp"
#include "RefValueChain/RefPosGeneratorException.hpp"
#include "RefValueChain/Trajectory/PositioningOptimizationIf.hpp"

#include <cmath>

namespace RefValueChain {

namespace {
// Below the zero tolerance a limit counts as zero; NaN and infinity are no limits either.
bool isUsableLimit(double value) noexcept
{
    // Limits are magnitudes, so -5 is refused just like 0, whatever the direction of the move.
    return std::isfinite(value) && value >= Math::BasicMathConstants<double>::ZeroTolerance;
}
} // namespace

void PositioningWithInfiniteJerk::checkInputValues(double maximumVelocity, double accelerationLimit,
                                                   double decelerationLimit)
{
    if (!isUsableLimit(maximumVelocity)) {
        throw RefPosGeneratorPositioningInvalidVelocity("Non-positive max. cruising velocity is not recognised");
    }
    if (!isUsableLimit(accelerationLimit)) {
        throw RefPosGeneratorPositioningInvalidAcceleration("Non-positive max. acc. threshold is not recognised");
    }
    // Shares its exception type with the acceleration check, so only the message tells a caller
    // which limit was refused.
    if (!isUsableLimit(decelerationLimit)) {
        throw RefPosGeneratorPositioningInvalidAcceleration("Non-positive max. dec. threshold is not recognised");
    }
}

void PositioningWithInfiniteJerk::initialise(const Physics::MovementValues& movementValues,
                                             const PositioningParameters& parameters, double errorThreshold)
{
    // The record's jerk is not read here, so a jerk of 0 does not stop the move.
    checkInputValues(parameters.getCruisingVelocity(), parameters.getAccelerationThreshold(),
                     parameters.getDecelerationThreshold());
    optimization_->initialize(movementValues, parameters, errorThreshold);
}

void PositioningWithInfiniteJerk::calculateRequiredMotion()
{
    optimization_->calculateRequiredMotion();
}

} // namespace RefValueChain
