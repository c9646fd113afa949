#pragma once

#include "RefValueChain/Physics/MovementValues.hpp"

namespace RefValueChain {

// Every element the motion kernel calculates once per motion cycle: the axes, the axis
// movement monitors and the multi-axis groups. The references returned by the getters
// refer to values the element holds and overwrites in its next cyclic calculation; copy
// them to keep them longer. The getters report the last completed cycle.
class RefChainElementIf {
public:
    // cycleTime in seconds; cycleCounter becomes the time stamp of the values produced.
    virtual void performCyclicCalculation(double cycleTime, unsigned int cycleCounter) = 0;
    virtual const double& getCurrentPosition() const = 0;
    virtual const double& getCurrentVelocity() const = 0;
    virtual const double& getCurrentAcceleration() const = 0;
    virtual const Physics::MovementValues& getCurrentMovementValues() const = 0;
    virtual bool areMovementValuesValid() const = 0;
    virtual Physics::MovementValues getSuperimposedMovementValues() const = 0;
    virtual double getPositionChangeSeenByAxis() const = 0;
    virtual double getPositionDifferenceInLastRealTimeCycle() const = 0;

    virtual ~RefChainElementIf() = default;
};

} // namespace RefValueChain
