#include "RefValueChain/Algorithms/TorqueControlAlgorithm.hpp"

#include "RefValueChain/RefPosGeneratorException.hpp"

#include <cfloat>
#include <cmath>

namespace RefValueChain {

namespace {
// A step below the smallest normal double means no ramp at all.
constexpr double SmallestRampStep = DBL_MIN;
// Torques closer than this count as equal.
constexpr double TorqueTolerance = DBL_EPSILON;
} // namespace

void TorqueControlAlgorithm::setParameters(const MotionAlgorithmParameters* parameters)
{
    const auto* torqueParameters = dynamic_cast<const TorqueControlParameters*>(parameters);
    if (torqueParameters == nullptr) {
        throw RefPosGeneratorInvalideParameterType("In setParameter the parameter type doesn't fit to TorqueControlAlgorithm");
    }
    refuseLeaveAtMasterPosition(*torqueParameters);
    parameters_ = *torqueParameters;
}

void TorqueControlAlgorithm::setContinuousStallTorqueOfDrive(double stallTorque)
{
    // Written so that a torque that is no number is refused as well: it would otherwise
    // reach the drive as its set-point.
    if (!(std::fabs(parameters_.getDesiredTorque()) <= MaximumStallTorqueFactor * stallTorque)) {
        throw RefPosGeneratorException_TorqueInputValueIsOutOfRange(
            "Required torque exceeds stall torque by a factor more then 30!");
    }
}

void TorqueControlAlgorithm::prepare(const Physics::MovementValues& start)
{
    currentMovementValues_ = start;
    targetTorque_ = parameters_.getDesiredTorque();
    torqueStep_ = parameters_.getTorqueRamp() * getCycleTime();
    setCurrentDefinitionRangeSection(DefinitionRangeSection::InDefinitionRange);
}

void TorqueControlAlgorithm::reachTarget()
{
    currentMovementValues_.torque = targetTorque_;
    setCurrentDefinitionRangeSection(DefinitionRangeSection::SteadyStateInDefinitionRange);
}

void TorqueControlAlgorithm::calculateMovement(unsigned int timeStamp)
{
    switch (getCurrentDefinitionRangeSection()) {
    case DefinitionRangeSection::SteadyStateInDefinitionRange:
        break;
    case DefinitionRangeSection::InDefinitionRange: {
        double& torque = currentMovementValues_.torque;
        // A ramp that is no number counts as no ramp, like one of 0: adding it would make
        // the torque set-point NaN.
        if (!(torqueStep_ > SmallestRampStep) || std::fabs(torque - targetTorque_) <= TorqueTolerance) {
            reachTarget();
        } else if (torque < targetTorque_) {
            torque += torqueStep_;
            if (torque > targetTorque_) {
                reachTarget();
            }
        } else if (torque > targetTorque_) {
            torque -= torqueStep_;
            if (torque < targetTorque_) {
                reachTarget();
            }
        }
        break;
    }
    default:
        currentMovementValues_.torque = 0.0;
        throw RefPosGeneratorUnexpectedDefinitionRangeSection(
            "TorqueControlAlgorithm::calculateMovement do not expect Undefined,AboveDefinitionRange,BelowDefinitionRange");
    }
    currentMovementValues_.timeStamp = timeStamp;
}

} // namespace RefValueChain
