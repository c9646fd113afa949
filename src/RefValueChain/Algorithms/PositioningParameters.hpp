#pragma once

#include "RefValueChain/Algorithms/MotionAlgorithmParameters.hpp"
#include "RefValueChain/Algorithms/TargetPositionDescription.hpp"
#include "RefValueChain/Axis/MovementDirection.hpp"

namespace RefValueChain {

namespace Physics {
class MovementValues;
}
class PositionInMovementRangeVerifierAdapter;

// Parameters of a point-to-point move: the target and the limits to reach it with. A jerk
// of 0 means infinite jerk; the direction matters only for an absolute target on a modulo
// axis.
class PositioningParameters : public MotionAlgorithmParameters {
public:
    static constexpr bool DefaultRelative = true;
    static constexpr double DefaultTargetPosition = 0.0;
    static constexpr double DefaultTargetVelocity = 0.0;
    static constexpr double DefaultTargetAcceleration = 0.0;
    static constexpr double DefaultCruisingVelocity = 1.0;
    static constexpr double DefaultAccelerationThreshold = 1000.0;
    static constexpr double DefaultDecelerationThreshold = 1000.0;
    static constexpr double DefaultJerk = 1000000.0;
    static constexpr MovementDirection::Type DefaultDirection = MovementDirection::Positive;

    PositioningParameters() = default;

    // Checks the movement limits, then builds the record in memory.
    static PositioningParameters* createInstance(void* memory, const TargetPositionDescription& target,
                                                 const MotionAlgorithmMovementParameters& movement,
                                                 MovementDirection::Type direction);
    // Throws the RefPosGeneratorException of the first limit that fails: jerk,
    // acceleration, deceleration, then cruising velocity.
    static void checkMovementParameters(const MotionAlgorithmMovementParameters& movement);

    // Overwrites target, limits and direction without a check.
    void setParameters(const TargetPositionDescription& target, const MotionAlgorithmMovementParameters& movement,
                       MovementDirection::Type direction);

    // For an absolute target on a modulo axis: rewrites the target (a position within the
    // modulo period) into the linear position that the axis reaches in the record's
    // direction, counted from the minimal positioning distance from start (a move's start:
    // its position, velocity and acceleration). A target acceleration other than 0 is
    // refused with RefPosGeneratorGeneralPositioning; a direction the axis does not know,
    // with AxisException_InvalidDirection. Nothing changes when it throws.
    void setAbsoluteModuloWithDirectionAsRelative(const PositionInMovementRangeVerifierAdapter& verifier,
                                                  const Physics::MovementValues& start);
    // The same from position, at the verifier's velocity and acceleration.
    void setAbsoluteModuloWithDirectionAsRelative(const PositionInMovementRangeVerifierAdapter& verifier,
                                                  double position);
    // Where a positioning with this record, starting from start, reaches the target
    // velocity at the soonest: a velocity change within the record's limits whose ramp of a
    // start acceleration beyond them runs up to the cruising velocity, as the positioning's
    // own ramp does (a stop's would run only up to the start speed).
    double getMinimalPositioningDistance(const Physics::MovementValues& start) const;
    // The same from position, at the verifier's velocity and acceleration.
    double getMinimalPositioningDistance(const PositionInMovementRangeVerifierAdapter& verifier,
                                         double position) const;

    const TargetPositionDescription& getTargetPositionDescription() const { return target_; }
    TargetPositionDescription& getTargetPositionDescription() { return target_; }
    double getCruisingVelocity() const { return cruisingVelocity_; }
    double getAccelerationThreshold() const { return accelerationThreshold_; }
    double getDecelerationThreshold() const { return decelerationThreshold_; }
    double getJerk() const { return jerk_; }
    MovementDirection::Type getDirection() const { return direction_; }

private:
    TargetPositionDescription target_{DefaultRelative, DefaultTargetPosition, DefaultTargetVelocity,
                                      DefaultTargetAcceleration};
    double cruisingVelocity_ = DefaultCruisingVelocity;
    double accelerationThreshold_ = DefaultAccelerationThreshold;
    double decelerationThreshold_ = DefaultDecelerationThreshold;
    double jerk_ = DefaultJerk;
    MovementDirection::Type direction_ = DefaultDirection;
};

} // namespace RefValueChain
