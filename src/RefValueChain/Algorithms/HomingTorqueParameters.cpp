/*
 * Checks the settings of a homing against a block and builds their record. The checks run in a
 * fixed order and the first broken rule throws, so a record with several wrong values reports just
 * one of them. The drive is looked up only after they pass, and here, unlike in a drive-based
 * homing, a missing one is an error.
 */
#include "RefValueChain/Algorithms/HomingTorqueParameters.hpp"

#include "RefValueChain/Algorithms/DriveBasedHomingParameters.hpp"
#include "RefValueChain/Algorithms/HomingRecordChecks.hpp"
#include "RefValueChain/Algorithms/ParameterRecordChecks.hpp"
#include "RefValueChain/RefPosGeneratorException.hpp"

#include <cmath>
#include <new>

namespace RefValueChain {

namespace {

// Percent, itself still allowed: 50 passes, 51 is refused.
constexpr std::uint16_t HighestMinTravelDistanceTolerance = 50;

} // namespace

HomingTorqueParameters* HomingTorqueParameters::createInstance(void* memory, AxisIf* axis, double homePosition,
                                                               const HomingTorqueMovementParameters& movement)
{
    checkParameters(axis, homePosition, movement);
    // Dereferences axis, which checkParameters has just found not to be null.
    DeviceAPI::Drives::AxisSpecificDriveIf* const drive = DriveBasedHomingParameters::lookUpBusDriveHeldByAxis(*axis);
    if (drive == nullptr) {
        throw RefPosGeneratorException_DriveInvalid("No activated working mode drive connected to axis for torque homing");
    }
    // Reached only when nothing can be refused any more, so a throw above leaves the caller's
    // memory untouched.
    auto* const record = ::new (memory) HomingTorqueParameters();
    record->axis_ = axis;
    record->homePosition_ = homePosition;
    record->movement_ = movement;
    record->drive_ = drive;
    return record;
}

bool HomingTorqueParameters::travelDistanceIsValid(double distance)
{
    // Every comparison with NaN is false, so NaN fails both halves, as 0 does; the infinities
    // pass.
    return distance > 0.0 || distance < 0.0;
}

void HomingTorqueParameters::checkParameters(AxisIf* axis, double homePosition,
                                             const HomingTorqueMovementParameters& movement)
{
    using namespace ParameterRecordChecks;
    HomingRecordChecks::requireAxis(axis);
    if (isNegativeOrNotFinite(movement.jerk)) {
        throw RefPosGeneratorNegativeJerk("Negative jerk value in TorqueHoming!");
    }
    // NaN is not below 0, so only the second half catches it. An offset of 0 is allowed.
    if (movement.offsetDistance < 0.0 || !std::isfinite(movement.offsetDistance)) {
        throw RefPosGeneratorException_NegativeOffsetDistance("Negative offset distance value in TorqueHoming!");
    }
    if (movement.minTravelDistanceTolerance > HighestMinTravelDistanceTolerance) {
        throw RefPosGeneratorException_InvalidMinTravelDistanceTolerance("Invalid min travel distance tolerance!");
    }
    if (isNotPositiveOrNotFinite(movement.acceleration)) {
        throw RefPosGeneratorNonpositveAccThreshold("Nonpositive acceleration threshold in TorqueHoming!");
    }
    if (isNotPositiveOrNotFinite(movement.deceleration)) {
        throw RefPosGeneratorNonpositveDecThreshold("Nonpositive deceleration threshold in TorqueHoming!");
    }
    if (isNotPositiveOrNotFinite(movement.velocity)) {
        throw RefPosGeneratorNonPositiveHomingVelocity("Nonpositive velocity in TorqueHoming!");
    }
    if (!travelDistanceIsValid(movement.maxTravelDistance)) {
        throw RefPosGeneratorException_InvalidMaxTravelDistance("Invalid max travel distance in TorqueHoming!");
    }
    // The two distances are compared only when both are watched, that is above 0. A minimum of 5
    // with a maximum of 5 is refused, with a maximum of -1 it passes.
    if (movement.minTravelDistance > 0.0 && movement.maxTravelDistance > 0.0 &&
        !(movement.minTravelDistance < movement.maxTravelDistance)) {
        throw RefPosGeneratorException_MinTravelDistanceIsNotLowerThanMaxTravelDistance(
            "Min travel distance is not lower than max travel distance in TorqueHoming!");
    }
    // A minimum of 0 or NaN skips the comparison above and is refused here.
    if (!travelDistanceIsValid(movement.minTravelDistance)) {
        throw RefPosGeneratorException_InvalidMinTravelDistance("Invalid min travel distance in TorqueHoming!");
    }
    if (isNotPositiveOrNotFinite(movement.maxTorque)) {
        throw RefPosGeneratorException_NonpositiveMaxTorque("Negative max torque in TorqueHoming!");
    }
    // Relies on Negative having the highest value among the accepted directions.
    if (movement.direction > MovementDirection::Negative) {
        throw RefPosGeneratorDirectionInvalid("Invalid direction in TorqueHoming!");
    }
    if (isNotPositiveOrNotFinite(movement.detectionVelocityThreshold)) {
        throw RefPosGeneratorNonPositiveDetectionVelocityThreshold("Nonpositive detection velocity threshold TorqueHoming!");
    }
    // The modulo range comes before the limits, so a position outside both is reported as outside
    // the modulo range.
    HomingRecordChecks::checkHomePositionInModuloRange(*axis, homePosition);
    HomingRecordChecks::checkHomePositionInLimits(*axis, homePosition);
    HomingRecordChecks::checkAxisNotHoming(*axis);
}

} // namespace RefValueChain
