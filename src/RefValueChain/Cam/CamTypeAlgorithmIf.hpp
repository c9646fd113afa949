#pragma once

#include "RefValueChain/Cam/CamPoint.hpp"
#include "RefValueChain/Physics/MovementValues.hpp"

namespace RefValueChain {

class MotionAlgorithmParameters;

// Extrema of a cam profile for a given master velocity and acceleration.
struct ProfileExtrema {
    double maximumPosition = 0.0;
    double minimumPosition = 0.0;
    double maximumVelocity = 0.0;
    double minimumVelocity = 0.0;
    double maximumAcceleration = 0.0;
    double minimumAcceleration = 0.0;
};

// One cam profile: maps the master's position, velocity and acceleration to the slave's.
// Below the first table point the slave rests at the first point's position, above the
// last at the last point's.
class CamTypeAlgorithmIf {
public:
    virtual void setParameters(const MotionAlgorithmParameters* parameters) = 0;
    virtual void prepare(const Physics::MovementValues& start) = 0;
    virtual Physics::MovementValues calculateSlaveValuesForMasterValues(Physics::MovementValues master) = 0;
    virtual ProfileExtrema calculateAndReturnProfileExtremaValues(double masterVelocity,
                                                                  double masterAcceleration) const = 0;
    virtual const CamPoint& getStartPoint() const = 0;
    virtual const CamPoint& getEndPoint() const = 0;
    virtual ~CamTypeAlgorithmIf() = default;
};

} // namespace RefValueChain
