#pragma once

#include "RefValueChain/Axis/MovementDirection.hpp"
#include "RefValueChain/Axis/MovementLimitType.hpp"
#include "RefValueChain/Axis/MovementValuesSeenByAxis.hpp"
#include "RefValueChain/Axis/MovementValuesSeenByDrive.hpp"
#include "RefValueChain/Physics/MovementValues.hpp"

#include <cstdint>

namespace RefValueChain {

class TargetPositionDescription;

// The keeper of one axis's movement range and of the movement values the axis reports.
// Each cycle it takes the new reference (set-point) values of the active job and the new
// feedback values of the device, wraps positions on a modulo axis, records the position
// change of the cycle, flags a linear axis that has left its limits and keeps moving
// away, and tells which values the axis reports as its own.
//
// On a modulo axis the values the axis reports decide which take wraps: the reference
// take when the axis reports the reference values, the feedback take otherwise. A wrap
// moves both positions by the same whole number of periods.
//
// No lock of its own: used in the axis's cyclic calculation and from PLC calls that hold
// the axis lock. No allocation.
class PositionInMovementRangeVerifierAdapter final {
public:
    PositionInMovementRangeVerifierAdapter() = default;
    virtual ~PositionInMovementRangeVerifierAdapter() = default;

    // Range setting. Refusals throw before anything changes.
    void setMovementRange(MovementLimitType::Type type, double a, double b);
    void setMovementRangeLinearWithoutLimits() noexcept;
    void setMovementRangeLinearWithLimits(double negativeLimit, double positiveLimit);
    // The period runs from 0.0 to period; the present records are taken again so that
    // their positions lie in the new range.
    void setMovementRangeWithModuloPeriod(double period);
    // Positions closer to 0 than the spacing of doubles at the magnitude of x count as 0
    // in the modulo wrap.
    void setPrecisionThresholdForModuloCalculation(double x);

    // Range queries.
    MovementLimitType::Type getLimitType() const noexcept { return limitType_; }
    double getNegativeDirectionLimit() const noexcept { return negativeDirectionLimit_; }
    double getPositiveDirectionLimit() const noexcept { return positiveDirectionLimit_; }
    // Positive minus negative limit, whatever the limit type.
    double getModuloPeriod() const noexcept { return positiveDirectionLimit_ - negativeDirectionLimit_; }
    bool isAxisLinearOrPositionInsideModuloRange(double position) const;
    // On a linear axis with limits a target equal to the positive limit counts as outside.
    bool isTargetPositionOutsideLimits(double position) const;

    // Taking values, each cycle.
    void checkAndTakeNewRefMovementValues(const Physics::MovementValues& values);
    void checkAndTakeNewFeedbackMovementValues(const Physics::MovementValues& values);
    void setInitialMovementValues(const Physics::MovementValues& values);
    void checkAndTakeNewPosition(double position);
    void checkAndTakeIncrement(double increment);
    // Shifts both positions without counting a position change.
    void setRelativePosition(double distance);
    void setRefChannelToActChannelValue() noexcept;
    void resetVelocityAndAcceleration() noexcept;
    void freezePositionWhenNoActiveCommunication() noexcept;
    void setWhatMovementIsSeen(MovementValuesSeenByAxis::Type seenByAxis, MovementValuesSeenByDrive::Type seenByDrive,
                               std::uint32_t cycleCounter) noexcept;
    void setIecId(std::uint32_t iecId) noexcept { iecId_ = iecId; }

    // Reporting.
    const Physics::MovementValues& getVerifiedMovementValuesForAxis() const noexcept
    {
        switch (seenByAxis_) {
        case MovementValuesSeenByAxis::FeedbackValues:
            return feedback_;
        case MovementValuesSeenByAxis::FeedbackPositionReferenceVelocity:
        case MovementValuesSeenByAxis::FeedbackPositionAndVelocity:
            return mixed_;
        default:
            return reference_;
        }
    }
    // True when the axis reports its reference values (position control).
    bool seesReferenceValues() const noexcept { return seenByAxis_ == MovementValuesSeenByAxis::ReferenceValues; }
    double getPositionChangeSeenByAxis() const noexcept;
    double getPositionChangeSeenByDrive() const noexcept
    {
        return seenByDrive_ == MovementValuesSeenByDrive::FeedbackValues ||
                       seenByDrive_ == MovementValuesSeenByDrive::FeedbackPositionReferenceVelocity
                   ? feedbackPositionChange_
                   : referencePositionChange_;
    }
    // Set by the last take when a linear axis with limits is outside them and moving
    // further away.
    bool hasPositionLeftMovementRange() const noexcept { return positionLeftMovementRange_; }
    bool hasModuloOverflowOccured() const noexcept { return moduloOverflowOccurred_; }
    double getModuloOverflowHeight() const noexcept { return moduloOverflowHeight_; }
    void resetModuloOverflowOccuredInThisCycleFlag() noexcept { moduloOverflowOccurred_ = false; }
    void resetSetposMarker() noexcept
    {
        moduloOverflowOccurred_ = false;
        moduloOverflowHeight_ = 0.0;
    }

    // Modulo conversions.
    double getEquivalentPositionInModuloRange(double position) const;
    double convertLinearPositionToCurrentLimitType(double position) const;
    double convertCurrentLimitTypePositionToLinear(double position) const noexcept;
    // The shift of a set-position, reduced so that the reported position plus the shift
    // stays in the modulo range [0, M), M itself excluded.
    double getEquivalentSetposIntoModuloRange(double shift) const;
    // Turns an absolute modulo target into the absolute linear target reached from current
    // in the given direction. Throws AxisException_InvalidDirection for another direction.
    void determinePositioningInformationForModuloWithDirection(TargetPositionDescription& target,
                                                               const MovementDirection::Type& direction,
                                                               double current) const;
    void applyOptionalSetPosForShortestWay(double shift);
    void movePositionAboveModuloRange(std::uint32_t periods) noexcept;
    void movePositionBelowModuloRange(std::uint32_t periods) noexcept;
    void calculateAndApplyModuloJump(const Physics::MovementValues& values);
    // True when next lies beyond a limit and further away from the range than previous.
    bool checkPositionLeftMovementRangeOrVeersAway(double previous, double next) const noexcept;

private:
    void applyModuloWrap(double position);

    MovementLimitType::Type limitType_ = MovementLimitType::LinearWithoutLimits;
    double negativeDirectionLimit_ = 0.0;
    double positiveDirectionLimit_ = 360.0;
    Physics::MovementValues reference_;
    double referencePositionChange_ = 0.0;
    Physics::MovementValues feedback_;
    double feedbackPositionChange_ = 0.0;
    double moduloOverflowHeight_ = 0.0;
    // Feedback position with reference or feedback velocity, and reference acceleration
    // and torque.
    Physics::MovementValues mixed_;
    double precisionThresholdForModuloCalculation_ = 0.0;
    bool positionLeftMovementRange_ = false;
    std::uint32_t lastSeenSwitchCycle_ = 0;
    MovementValuesSeenByAxis::Type seenByAxis_ = MovementValuesSeenByAxis::FeedbackValues;
    MovementValuesSeenByDrive::Type seenByDrive_ = MovementValuesSeenByDrive::FeedbackValues;
    bool seenSwitchedInThisCycle_ = false;
    std::uint32_t iecId_ = 0;
    bool moduloOverflowOccurred_ = false;
};

} // namespace RefValueChain
