#pragma once

namespace RefValueChain {

// Where a positioning move ends: an absolute position or, when relative, a distance from
// the start, with the velocity and acceleration to arrive with.
class TargetPositionDescription {
public:
    TargetPositionDescription() = default;
    TargetPositionDescription(bool relative, double targetPosition, double targetVelocity = 0.0,
                              double targetAcceleration = 0.0)
        : relative(relative), targetPosition(targetPosition), targetVelocity(targetVelocity),
          targetAcceleration(targetAcceleration)
    {
    }
    TargetPositionDescription(const TargetPositionDescription&) = default;
    TargetPositionDescription& operator=(const TargetPositionDescription&) = default;
    virtual ~TargetPositionDescription() = default;

    bool relative = true;
    double targetPosition = 0.0;
    double targetVelocity = 0.0;
    double targetAcceleration = 0.0;
};

} // namespace RefValueChain
