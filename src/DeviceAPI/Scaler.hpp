#pragma once

#include "DeviceAPI/DeadTimeCompensator.hpp"
#include "DeviceAPI/MovingAverageFilter.hpp"
#include "DeviceAPI/ReadingSpan.hpp"

#include <cstdint>

namespace DeviceAPI {

// Converts between a device's 32-bit increment count and an axis's user units, derives
// the scaled position, velocity and acceleration feedback from the increments the device
// reports each cycle (filtered and dead-time compensated), and turns set-points into
// increments, revolutions per minute or integral torque steps. It keeps the device's
// reference values too.
//
// The increment counter may wrap: every difference of two counts is taken in 32-bit
// arithmetic and every conversion back to increments wraps into the 32-bit range, so user
// unit positions grow without bound while the counter wraps.
//
// k is the scaling factor (increments per user unit, negative when inverted):
//   increments = u * k * gearOut / gearIn,   u = increments * gearIn / (k * gearOut).
//
// No lock of its own: its motion aspect serialises every access.
class Scaler {
public:
    static constexpr double DefaultIncrementResolution = 131072.0;
    static constexpr double DefaultPositionResolution = 360.0;

    Scaler();
    virtual ~Scaler() = default;
    Scaler(const Scaler&) = delete;
    Scaler& operator=(const Scaler&) = delete;

    // Into [-2^31, 2^31): the counter's wrap. No number gives 0.
    static std::int32_t wrap32(double increments) noexcept;
    // A double that does not fit an int32 saturates; no number gives 0.
    static std::int32_t saturateToInt32(double value) noexcept;
    static std::int16_t saturateToInt16(std::int32_t value) noexcept;

    // Conversions.
    double convertIncrementsToUserUnits(std::int32_t increments) const noexcept;
    double convertIncrementsToUserUnitsWithoutOffset(double increments) const noexcept;
    std::int32_t convertUserUnitsToIncrements(double position) const noexcept;
    std::int32_t convertUserUnitsToIncrementsWithoutOffset(double position) const noexcept;
    double calcIncrements(double position) const noexcept;
    // The whole number of counter periods, in user units, nearest to the difference of the
    // axis position and the position of the increments.
    double calculateHomingPositionOverflow(double axisPosition, std::int32_t increments) const noexcept;
    std::int32_t getReferencePositionInIncrements() const noexcept;

    // Set-points.
    // Moves the reference increments by the distance and returns them. A distance that is
    // no number (or infinite) leaves them where they are.
    std::int32_t performRelativeMovement(double distance) noexcept;
    // Whole revolutions per minute at the drive, negated when the direction is inverted; the
    // fraction is carried to the next cycle and dropped after the second zero cycle in a row.
    std::int32_t performVelocityBasedMovement(double velocity) noexcept;
    // Whole torque steps, negated and the fraction carried as for the velocity.
    std::int32_t addTorqueAndReturnCyclicIntegralTorqueValue(double torque) noexcept;
    void setReferencePosition(double position) noexcept { referencePosition = position; }
    void moveReferencePosition(double distance) noexcept { referencePosition += distance; }
    void setReferenceVelocity(double velocity) noexcept { referenceVelocity = velocity; }
    void setReferenceAcceleration(double acceleration) noexcept { referenceAcceleration = acceleration; }
    void setFeedbackAsRefPosition() noexcept;
    // The reference is the drive's feedback as it reports it, unfiltered; returns it.
    std::int32_t takeFeedbackAsReferenceIncrements() noexcept;

    // The shortest Sercos cycle, seconds: the feedback divides by the cycle time.
    static constexpr double ShortestCycleTime = 31.25e-6;

    // Parameters. A refused value changes nothing: a gear of 0, a resolution that is no
    // finite number or below 1, and any value that, with the other parameters, gives no
    // finite scaling (see givesFiniteScaling). The checks throw what their setters throw.
    void setGearFactor(std::uint32_t in, std::uint32_t out);
    void setPositionResolution(double resolution);
    void setIncrementResolution(double resolution);
    void checkGearFactor(std::uint32_t in, std::uint32_t out) const;
    void checkPositionResolution(double resolution) const;
    void checkIncrementResolution(double resolution) const;
    // Both ratios between increments and user units, and the divisor of the revolutions per
    // minute, are finite normal numbers, and the largest feedback the 32-bit counter can
    // give is finite in user units.
    static bool givesFiniteScaling(double incrementResolution, double positionResolution, std::uint32_t gearIn,
                                   std::uint32_t gearOut) noexcept;
    void setInvertDirection(bool invert) noexcept;
    void updateScalingFactor() noexcept;
    // 0 for the full 32-bit range.
    void setIncrementalRange(std::uint32_t range) noexcept;
    void setFilterWindowSize(std::uint32_t size) { filter.setFilterWindowSize(size); }
    std::uint32_t getFilterWindowSize() const noexcept { return filter.getFilterWindowSize(); }
    void setDeadTimeCompensationDelay(double delay) { compensator.setDelayToCompensate(delay); }
    double getDeadTimeCompensationDelay() const noexcept { return compensator.getDelayToCompensate(); }
    // The next filter step starts afresh.
    void resetFilterForStateChange() noexcept { filter.prepareForFirstValue(); }

    // Cyclic feedback: the increments first, then the movement.
    void updateDriveFeedbackIncrements(std::int32_t increments) noexcept;
    void correctFeedbackPositionForOverflow() noexcept;
    // span: the ring cycles the device took to move by the new increments, and their time. The
    // filter's window takes the reading for each of its cycles. A time that is not a positive
    // number updates the position and keeps velocity and acceleration as they were; a reading
    // of no cycle with the increments unchanged is the same reading again and takes no sample.
    void updateMovement(ReadingSpan span, std::uint32_t cycleNumber) noexcept;
    // The scaled position has caught up with the increments of a device that stands (moves
    // by no more than an increment over its standing updates): the filter's window holds no movement any
    // more, and neither does the velocity that the dead-time compensation extrapolates
    // with, in this update and the one before. Without filter and compensation the scaled
    // position is the increments' own: always.
    bool hasFeedbackSettled() const noexcept;

    // Position setting and initialisation.
    void setAbsolutePositionInUserCoordinates(double position) noexcept;
    // Moves the coordinate system: no velocity jump.
    void setRelativePositionInUserCoordinates(double distance) noexcept;
    void sampleActualDriveIncrements(std::int32_t increments) noexcept;
    void sampleActualDrivePosition(double position) noexcept;
    void initializeWithCurrentDeviceIncrements(std::int32_t increments) noexcept;

    // Resets; none touches the parameters, the reference values or the remainders.
    void resetMovementValues() noexcept;
    void resetMovementValuesForFirstPhaseup() noexcept;
    void resetMovementValuesForEncoderReset() noexcept;

    double getPosition() const noexcept { return position; }
    double getPositionOfLastCycle() const noexcept { return positionOfLastCycle; }
    double getFilteredPosition() const noexcept { return filteredPosition; }
    double getUnfilteredPosition() const noexcept { return unfilteredPosition; }
    double getVelocity() const noexcept { return velocity; }
    double getAcceleration() const noexcept { return acceleration; }
    std::int32_t getCurrentFeedbackIncrements() const noexcept { return currentFeedbackIncrements; }
    std::int32_t getIncrementDifference() const noexcept { return incrementDifference; }
    std::int32_t getPreviousFeedbackIncrements() const noexcept { return previousFeedbackIncrements; }
    double getReferenceIncrements() const noexcept { return referenceIncrements; }
    double getScalingFactor() const noexcept { return scalingFactor; }
    double getIncrementResolution() const noexcept { return incrementResolution; }
    double getPositionResolution() const noexcept { return positionResolution; }
    bool getInvertDirection() const noexcept { return invertDirection; }
    // +1, or -1 when the direction is inverted: the sign a value in the axis's direction
    // takes at the drive.
    double driveDirection() const noexcept;
    std::uint32_t getGearIn() const noexcept { return gearIn; }
    std::uint32_t getGearOut() const noexcept { return gearOut; }
    std::uint32_t getIncrementalRange() const noexcept { return incrementalRange; }
    std::uint32_t getUpdateState() const noexcept { return updateState; }
    double getReferencePosition() const noexcept { return referencePosition; }
    double getReferenceVelocity() const noexcept { return referenceVelocity; }
    double getReferenceAcceleration() const noexcept { return referenceAcceleration; }

    // The steps of updateMovement. cycles: the ring cycles the reading spans.
    void calcPosition(std::uint32_t cycles = 1) noexcept;
    void calcVelocity(double cycleTime) noexcept;
    void compensateMovementState(double cycleTime) noexcept;
    void calcAcceleration(double cycleTime) noexcept;
    void backupMovementValues() noexcept;

private:
    // User units per increment, gears included.
    double userUnitsPerIncrement() const noexcept;
    // Increments per user unit, gears included.
    double incrementsPerUserUnit() const noexcept;
    // Splits x into its whole part (returned, saturated) and the remainder kept in carry.
    static std::int32_t takeWholePart(double x, double& carry) noexcept;

    double referenceIncrements = 0.0;
    std::int32_t currentFeedbackIncrements = 0;
    std::int32_t incrementDifference = 0;
    std::int32_t previousFeedbackIncrements = 0;
    double position = 0.0;
    double filteredPosition = 0.0;
    double unfilteredPosition = 0.0;
    double positionOfLastCycle = 0.0;
    double filteredPositionOfLastCycle = 0.0;
    double filteredVelocity = 0.0;
    double velocity = 0.0;
    double velocityOfLastCycle = 0.0;
    double acceleration = 0.0;
    std::uint32_t updateState = 0;
    // Updates in a row that moved the increments by no more than one, in each and in all.
    std::uint32_t standingUpdates = 0;
    std::int64_t standingDrift = 0;
    double scalingFactor = DefaultIncrementResolution / DefaultPositionResolution;
    double incrementResolution = DefaultIncrementResolution;
    double positionResolution = DefaultPositionResolution;
    bool invertDirection = false;
    std::uint32_t gearIn = 1;
    std::uint32_t gearOut = 1;
    std::uint32_t incrementalRange = 0;
    std::uint32_t halfRange = 0;
    MovingAverageFilter filter;
    DeadTimeCompensator compensator;
    double velocityRemainder = 0.0;
    bool velocityWasZero = true;
    double torqueRemainder = 0.0;
    bool torqueWasZero = true;
    double referencePosition = 0.0;
    double referenceVelocity = 0.0;
    double referenceAcceleration = 0.0;
};

} // namespace DeviceAPI
