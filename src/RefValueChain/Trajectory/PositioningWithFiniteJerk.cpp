/*
 * Screens the limits of a jerk-limited move and leaves all planning to the optimiser it points to.
 * initialise runs the checks before the optimiser sees the record, so a refused record throws and
 * the optimiser keeps its earlier state. The planned result also stays in the optimiser.
 */
#include "RefValueChain/Trajectory/PositioningWithFiniteJerk.hpp"

#include "Math/BasicMathConstants.hpp"
#include "RefValueChain/Algorithms/PositioningParameters.hpp"
#include "RefValueChain/RefPosGeneratorException.hpp"
#include "RefValueChain/Trajectory/PositioningOptimizationIf.hpp"
#include "RefValueChain/Trajectory/PositioningWithInfiniteJerk.hpp"

#include <cmath>

namespace RefValueChain {

namespace {
// Below the zero tolerance a limit counts as zero; NaN and infinity are no limits either.
bool isUsableLimit(double value) noexcept
{
    // NaN would fail the comparison anyway; isfinite is needed for infinity, which would pass it.
    return std::isfinite(value) && value >= Math::BasicMathConstants<double>::ZeroTolerance;
}
} // namespace

void PositioningWithFiniteJerk::checkInputValues(double maximumVelocity, double accelerationLimit,
                                                 double decelerationLimit, double jerk, double errorThreshold)
{
    // Running these checks first fixes which exception wins: with both velocity limit and jerk at
    // 0, the velocity one is thrown.
    PositioningWithInfiniteJerk::checkInputValues(maximumVelocity, accelerationLimit, decelerationLimit);
    if (!isUsableLimit(jerk)) {
        throw RefPosGeneratorPositioningInvalidJerk("Non-positive jerk is not recognised");
    }
    if (!isUsableLimit(errorThreshold)) {
        throw RefPosGeneratorPositioningInvalidErrorThreshold("Non-positive error threshold is not allowed");
    }
}

void PositioningWithFiniteJerk::initialise(const Physics::MovementValues& movementValues,
                                           const PositioningParameters& parameters, double errorThreshold)
{
    checkInputValues(parameters.getCruisingVelocity(), parameters.getAccelerationThreshold(),
                     parameters.getDecelerationThreshold(), parameters.getJerk(), errorThreshold);
    optimization_->initialize(movementValues, parameters, errorThreshold);
}

void PositioningWithFiniteJerk::calculateRequiredMotion()
{
    // Uses the optimiser set at this moment; one swapped in after initialise has not been given
    // this move.
    optimization_->calculateRequiredMotion();
}

} // namespace RefValueChain
