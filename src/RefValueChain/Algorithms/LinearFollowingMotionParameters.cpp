/*
 * Checks the values of a gear-in record and builds the record in storage supplied by the caller.
 * The factory runs the checks before it constructs anything, so a refused value leaves that
 * storage untouched. The constructor itself checks nothing, and the gear ratio is not among the
 * values checked here.
 */
#include "RefValueChain/Algorithms/LinearFollowingMotionParameters.hpp"

#include "RefValueChain/Algorithms/ParameterRecordChecks.hpp"
#include "RefValueChain/RefPosGeneratorException.hpp"

#include <cfloat>
#include <cmath>
#include <new>

namespace RefValueChain {

// The operation mode is not an argument: it stays at position until setOperationMode replaces it.
LinearFollowingMotionParameters::LinearFollowingMotionParameters(AxisIf* masterAxis,
                                                                 const BasicGearRatioParameters& ratio,
                                                                 double acceleration, double deceleration,
                                                                 double jerk)
    : masterAxis_(masterAxis), ratioNumerator_(ratio.numerator), ratioDenominator_(ratio.denominator),
      accelerationThreshold_(acceleration), decelerationThreshold_(deceleration), jerk_(jerk)
{
}

LinearFollowingMotionParameters* LinearFollowingMotionParameters::createInstance(
    void* memory, AxisIf* masterAxis, const BasicGearRatioParameters& ratio, double acceleration,
    double deceleration, double jerk)
{
    checkParameters(masterAxis, acceleration, deceleration, jerk);
    // Placement new allocates nothing: memory must be large enough and suitably aligned for the
    // record, and its owner ends the record's life with a destructor call, not with delete.
    return new (memory) LinearFollowingMotionParameters(masterAxis, ratio, acceleration, deceleration, jerk);
}

void LinearFollowingMotionParameters::checkParameters(const AxisIf* masterAxis, double acceleration,
                                                      double deceleration, double jerk)
{
    using namespace ParameterRecordChecks;
    if (masterAxis == nullptr) {
        throw RefPosGeneratorInvalidMasterAddress("AddressOfMasterInstance is NULL");
    }
    if (isNotPositiveOrNotFinite(acceleration)) {
        throw RefPosGeneratorNonpositveAccThreshold(
            "Zero or nonpositive acceleration threshold for acceleration phase in LinearFollowingMotionParameters");
    }
    if (isNotPositiveOrNotFinite(deceleration)) {
        throw RefPosGeneratorNonpositveDecThreshold(
            "Zero or nonpositive deceleration threshold for deceleration phase in LinearFollowingMotionParameters");
    }
    // Anything but a zero jerk (a NaN included) is refused.
    if (!(std::fabs(jerk) < DBL_MIN)) {
        // DBL_MIN is about 2.2e-308, so 0.0 and -0.0 pass, while 1e-300 or -5.0 ends up here.
        throw RefPosGeneratorNegativeJerk("Non zero jerk value in LinearFollowingMotionParameters");
    }
}

} // namespace RefValueChain
