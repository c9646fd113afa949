#pragma once

#include "RefValueChain/Algorithms/DefinitionRangeSection.hpp"
#include "RefValueChain/Physics/MovementValues.hpp"

namespace RefValueChain {

class AxisIf;
class MotionAlgorithmParameters;

// The set-point generator inside a motion job. The job sets the parameters once, prepares
// the algorithm from the axis's movement values when the job becomes active, and then
// calls calculateMovement, getMovementValues and getCurrentDefinitionRangeSection in
// every motion cycle.
class MotionAlgorithmIf {
public:
    // timeStamp: the motion cycle counter that the new values carry.
    virtual void calculateMovement(unsigned int timeStamp) = 0;
    virtual DefinitionRangeSection::Type getCurrentDefinitionRangeSection() const = 0;
    virtual const Physics::MovementValues& getMovementValues() const = 0;
    virtual void handleStalledPrepare() = 0;
    virtual void forceMovementValues(const Physics::MovementValues& values) = 0;
    virtual double getTargetPosition() const = 0;
    virtual void prepare(const Physics::MovementValues& start) = 0;
    virtual void setParameters(const MotionAlgorithmParameters* parameters) = 0;
    // Shifts the generated positions by a distance.
    virtual void setPositionRelative(const double& distance) = 0;
    virtual bool isAbsolutePositioning() const = 0;
    // The master axis the algorithm follows, null when it follows none.
    virtual AxisIf* getMasterAxis() = 0;
    virtual void obtainFreeEventID() = 0;
    virtual void disconnectFromMaster() = 0;
    // Seconds.
    virtual void setCycleTime(double cycleTime) = 0;
    virtual double getCycleTime() const = 0;
    virtual ~MotionAlgorithmIf() = default;
};

} // namespace RefValueChain
