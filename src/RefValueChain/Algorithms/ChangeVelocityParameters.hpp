#pragma once

#include "RefValueChain/Algorithms/MotionAlgorithmParameters.hpp"
#include "RefValueChain/Jobs/OperationMode.hpp"

namespace RefValueChain {

// Parameters of a velocity change (move velocity, halt, stop, error stop and the velocity
// phases of homing). A jerk of 0 means infinite jerk.
class ChangeVelocityParameters : public MotionAlgorithmParameters {
public:
    static constexpr double DefaultDesiredVelocity = 0.0;
    static constexpr double DefaultAccelerationThreshold = 1000.0;
    static constexpr double DefaultDecelerationThreshold = 1000.0;
    static constexpr double DefaultJerk = 1000000.0;

    ChangeVelocityParameters() = default;
    ChangeVelocityParameters(double velocity, double acceleration, double deceleration, double jerk,
                             OperationMode::Type operationMode);

    // Checks the limits, then builds the record in memory.
    static ChangeVelocityParameters* createInstance(void* memory, double velocity, double acceleration,
                                                    double deceleration, double jerk, unsigned int operationMode);
    // Throws the RefPosGeneratorException of the first limit that fails: jerk, then
    // acceleration, then deceleration.
    static void checkParameters(double acceleration, double deceleration, double jerk);

    // Overwrites the limits without a check; the velocity is not taken.
    ChangeVelocityParameters* setThresholds(double velocity, double acceleration, double deceleration, double jerk);

    double getDesiredVelocity() const { return desiredVelocity_; }
    double getAccelerationThreshold() const { return accelerationThreshold_; }
    double getDecelerationThreshold() const { return decelerationThreshold_; }
    double getJerk() const { return jerk_; }
    OperationMode::Type getOperationMode() const { return operationMode_; }

private:
    double desiredVelocity_ = DefaultDesiredVelocity;
    double accelerationThreshold_ = DefaultAccelerationThreshold;
    double decelerationThreshold_ = DefaultDecelerationThreshold;
    double jerk_ = DefaultJerk;
    OperationMode::Type operationMode_ = OperationMode::Position;
};

} // namespace RefValueChain
