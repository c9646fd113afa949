/*
 * Each check throws its own exception when its rule is broken and returns silently otherwise.
 * Apart from requireAxis they take the axis by reference, so a caller holding a pointer runs
 * requireAxis first.
 */
#include "RefValueChain/Algorithms/HomingRecordChecks.hpp"

#include "RefValueChain/Axis/AxisIf.hpp"
#include "RefValueChain/RefPosGeneratorException.hpp"

#include <cmath>

namespace RefValueChain::HomingRecordChecks {

void requireAxis(const AxisIf* axis)
{
    if (axis == nullptr) {
        throw RefPosGeneratorInvalidHandle("Axis to be homed is NULL");
    }
}

void checkHomePositionInModuloRange(const AxisIf& axis, double homePosition)
{
    if (!axis.isAxisLinearOrPositionInsideModuloRange(homePosition)) {
        throw RefPosGeneratorHomePosOutsideModulo("Home position out of modulo range!");
    }
}

void checkHomePositionInLimits(const AxisIf& axis, double homePosition)
{
    // A home position that is no number would become the axis position.
    if (!std::isfinite(homePosition) || axis.isTargetPositionOutsideLimits(homePosition)) {
        // Both causes raise the same exception type, so a handler cannot tell them apart by it.
        throw RefPosGeneratorException_HomePositionOutsideLimits("Home position out of limits!");
    }
}

void checkAxisNotHoming(const AxisIf& axis)
{
    // Looks at the state at this moment only and reserves nothing for the caller.
    if (axis.getCurrentStateEnum() == Axis::PlcOpen::State::Homing) {
        throw RefPosGeneratorHomingIsAlreadyActive("Homing is already active!");
    }
}

} // namespace RefValueChain::HomingRecordChecks
