#pragma once

// The checks that the homing records share: the axis, and the home position against the
// axis's range and state.
namespace RefValueChain {

class AxisIf;

namespace HomingRecordChecks {

// RefPosGeneratorInvalidHandle (28) without an axis.
void requireAxis(const AxisIf* axis);
// RefPosGeneratorHomePosOutsideModulo (5) outside the modulo range.
void checkHomePositionInModuloRange(const AxisIf& axis, double homePosition);
// RefPosGeneratorException_HomePositionOutsideLimits (157) outside the limits, or not a
// finite number.
void checkHomePositionInLimits(const AxisIf& axis, double homePosition);
// RefPosGeneratorHomingIsAlreadyActive (36) while the axis is Homing.
void checkAxisNotHoming(const AxisIf& axis);

} // namespace HomingRecordChecks
} // namespace RefValueChain
