/*
 * Computes how long each of three phases lasts when the acceleration runs at jerk j to a target,
 * holds it and runs on to its end value, so that the section makes the wanted change of velocity.
 * The outer phases follow from differences of acceleration, and the middle phase makes up the
 * velocity that those two leave over. All four functions share the null check, the guarded
 * division and the clamp at zero. j must be positive, since it is divided by without a check.
 */
#include "RefValueChain/Trajectory/Zrv/SectionTimeStamps.hpp"

#include "Math/BasicMathConstants.hpp"
#include "RefValueChain/RefPosGeneratorException.hpp"

#include <algorithm>
#include <cmath>

namespace RefValueChain {

namespace {

const PositioningBoundaryConditionZRV& checkedRecord(const PositioningBoundaryConditionZRV* record)
{
    if (record == nullptr) {
        throw RefPosGeneratorException("Acceleration characteristic has no boundary conditions");
    }
    return *record;
}

// A middle phase needs a non-vanishing plateau to divide by.
double middleDuration(double numerator, double jerk, double target)
{
    if (std::fabs(target) < Math::BasicMathConstants<double>::ZeroTolerance) {
        return 0.0;
    }
    return numerator / (2.0 * jerk * target);
}

PhaseDurations clamped(double t1, double t2, double t3)
{
    return {std::max(0.0, t1), std::max(0.0, t2), std::max(0.0, t3)};
}

} // namespace

PhaseDurations calculateAndReturnTimeStampsForPositiveComposingPhases(double v, double target,
                                                                      const PositioningBoundaryConditionZRV* record)
{
    const auto& r = checkedRecord(record);
    // From v0 = 0 and a0 = 0 to v = 10 with j = 2 and a target of 4, the outer phases last 2 and
    // gain 4 each; the middle one lasts (40 - 32) / 16 = 0.5 and gains the other 2.
    return clamped((target - r.a0) / r.j,
                   middleDuration(r.a0 * r.a0 + 2.0 * r.j * (v - r.v0) - 2.0 * target * target, r.j, target),
                   target / r.j);
}

PhaseDurations calculateAndReturnTimeStampsForNegativeComposingPhases(double v, double target,
                                                                      const PositioningBoundaryConditionZRV* record)
{
    const auto& r = checkedRecord(record);
    // The target is negative here, so its sign is turned to make the last duration positive.
    return clamped((r.a0 - target) / r.j,
                   middleDuration(2.0 * r.j * (v - r.v0) + 2.0 * target * target - r.a0 * r.a0, r.j, target),
                   -target / r.j);
}

PhaseDurations calculateAndReturnTimeStampsForPositiveDecomposingPhases(double v, double target,
                                                                        const PositioningBoundaryConditionZRV* record)
{
    const auto& r = checkedRecord(record);
    return clamped(target / r.j,
                   middleDuration(2.0 * r.j * (r.vf - v) + r.af * r.af - 2.0 * target * target, r.j, target),
                   (target - r.af) / r.j);
}

PhaseDurations calculateAndReturnTimeStampsForNegativeDecomposingPhases(double v, double target,
                                                                        const PositioningBoundaryConditionZRV* record)
{
    const auto& r = checkedRecord(record);
    return clamped(-target / r.j,
                   middleDuration(2.0 * r.j * (r.vf - v) + 2.0 * target * target - r.af * r.af, r.j, target),
                   (r.af - target) / r.j);
}

} // namespace RefValueChain
