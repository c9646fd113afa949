/*
 * Builds and checks the record that tells a velocity change its target velocity and its limits.
 * createInstance runs checkParameters and tests the velocity before it constructs anything,
 * whereas the constructor and setThresholds store what they get. A caller of those two that wants
 * the limits checked has to call checkParameters itself.
 */
#include "RefValueChain/Algorithms/ChangeVelocityParameters.hpp"

#include "RefValueChain/Algorithms/ParameterRecordChecks.hpp"
#include "RefValueChain/RefPosGeneratorException.hpp"

#include <cmath>
#include <new>

namespace RefValueChain {

ChangeVelocityParameters::ChangeVelocityParameters(double velocity, double acceleration, double deceleration,
                                                   double jerk, OperationMode::Type operationMode)
    : desiredVelocity_(velocity), accelerationThreshold_(acceleration), decelerationThreshold_(deceleration),
      jerk_(jerk), operationMode_(operationMode)
{
}

ChangeVelocityParameters* ChangeVelocityParameters::createInstance(void* memory, double velocity,
                                                                   double acceleration, double deceleration,
                                                                   double jerk, unsigned int operationMode)
{
    // Both checks come before the placement new, so a refused set of values throws with memory
    // still untouched.
    checkParameters(acceleration, deceleration, jerk);
    // The velocity to reach is no limit, so any finite value will do.
    if (!std::isfinite(velocity)) {
        throw RefPosGeneratorInvalidFloatingValue("Desired velocity is no numeric value!");
    }
    return new (memory) ChangeVelocityParameters(velocity, acceleration, deceleration, jerk,
                                                 static_cast<OperationMode::Type>(operationMode));
}

void ChangeVelocityParameters::checkParameters(double acceleration, double deceleration, double jerk)
{
    using namespace ParameterRecordChecks;
    // A jerk of 0 passes, since it stands for infinite jerk, while an acceleration or deceleration
    // of 0 is refused below: with it the velocity could never change.
    if (isNegativeOrNotFinite(jerk)) {
        throw RefPosGeneratorNegativeJerk("Negative jerk value in VelocityGenerator!");
    }
    if (isNotPositiveOrNotFinite(acceleration)) {
        throw RefPosGeneratorNonpositveAccThreshold("Nonpositive acceleration threshold in VelocityGenerator!");
    }
    if (isNotPositiveOrNotFinite(deceleration)) {
        throw RefPosGeneratorNonpositveDecThreshold("Nonpositive deceleration threshold in VelocityGenerator!");
    }
}

// Replaces the limits in place and returns this record, so the call can be chained; the desired
// velocity and operation mode stay as they were.
ChangeVelocityParameters* ChangeVelocityParameters::setThresholds(double /*velocity*/, double acceleration,
                                                                  double deceleration, double jerk)
{
    accelerationThreshold_ = acceleration;
    decelerationThreshold_ = deceleration;
    jerk_ = jerk;
    return this;
}

} // namespace RefValueChain
