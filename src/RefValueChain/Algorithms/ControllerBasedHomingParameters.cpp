/*
 * Checks the settings of a homing and, once all of them pass, stores them in a record built in the
 * caller's memory. checkParameters is usable alone and stops at the first failure, so the order of
 * its tests decides which exception a record with several bad values gives. The record keeps the
 * axis as a plain pointer and does not own it.
 */
#include "RefValueChain/Algorithms/ControllerBasedHomingParameters.hpp"

#include "RefValueChain/Algorithms/HomingRecordChecks.hpp"
#include "RefValueChain/Algorithms/ParameterRecordChecks.hpp"
#include "RefValueChain/RefPosGeneratorException.hpp"

#include <cmath>
#include <new>

namespace RefValueChain {

ControllerBasedHomingParameters* ControllerBasedHomingParameters::createInstance(
    void* memory, AxisIf* axis, double homePosition, const HomingMovementParameters& movement,
    HomingMode::Type homingMode)
{
    checkParameters(axis, homePosition, movement, homingMode);
    // Reached after every check has passed, so an exception from checkParameters leaves memory as
    // it was.
    auto* const record = ::new (memory) ControllerBasedHomingParameters();
    record->axis_ = axis;
    record->homePosition_ = homePosition;
    record->movement_ = movement;
    record->homingMode_ = homingMode;
    return record;
}

void ControllerBasedHomingParameters::checkParameters(AxisIf* axis, double homePosition,
                                                      const HomingMovementParameters& movement,
                                                      HomingMode::Type homingMode)
{
    using namespace ParameterRecordChecks;
    // Has to stay first: the home position and homing state checks further down dereference axis.
    HomingRecordChecks::requireAxis(axis);
    if (isNegativeOrNotFinite(movement.jerk)) {
        throw RefPosGeneratorNegativeJerk("Negative jerk value in ControllerBasedHoming!");
    }
    if (isNotPositiveOrNotFinite(movement.acceleration)) {
        throw RefPosGeneratorNonpositveAccThreshold("Nonpositive acceleration threshold in ControllerBasedHoming!");
    }
    if (isNotPositiveOrNotFinite(movement.deceleration)) {
        throw RefPosGeneratorNonpositveDecThreshold("Nonpositive deceleration threshold in ControllerBasedHoming!");
    }
    if (isNotPositiveOrNotFinite(movement.searchVelocity) || isNotPositiveOrNotFinite(movement.creepVelocity)) {
        throw RefPosGeneratorNonPositiveHomingVelocity("Nonpositive velocity in ControllerBasedHoming!");
    }
    // Only 0 and NaN are refused here; a negative or infinite distance passes this test.
    if (movement.maxTravelDistance == 0.0 || std::isnan(movement.maxTravelDistance)) {
        throw RefPosGeneratorException_InvalidMaxTravelDistance("Invalid max travel distance in ControllerBasedHoming!");
    }
    // An upper bound on the enum's numeric value, which catches numbers cast from outside its
    // range. Reordering the enumerators would change what passes; the homing mode test below works
    // the same way.
    if (movement.direction > MovementDirection::Negative) {
        throw RefPosGeneratorDirectionInvalid("Invalid direction in ControllerBasedHoming!");
    }
    HomingRecordChecks::checkHomePositionInModuloRange(*axis, homePosition);
    HomingRecordChecks::checkHomePositionInLimits(*axis, homePosition);
    HomingRecordChecks::checkAxisNotHoming(*axis);
    if (homingMode > HomingMode::NoReverseAlternative) {
        throw RefPosGeneratorException_InvalidHomingMode("Invalid homing mode!");
    }
}

} // namespace RefValueChain
