#include "RefValueChain/Axis/PositionInMovementRangeVerifierAdapter.hpp"

#include "Math/BasicMathConstants.hpp"
#include "RefValueChain/Algorithms/TargetPositionDescription.hpp"
#include "RefValueChain/AxisException.hpp"

#include <cmath>
#include <limits>

namespace RefValueChain {

namespace {

// A modulo period must start at 0: anything not below the smallest normal double is
// refused as a start.
constexpr double SmallestNormalDouble = std::numeric_limits<double>::min();
// A wrap that moves the positions by more than this counts as a modulo overflow.
constexpr double ModuloOverflowTolerance = 1e-05;

// The quotient and the sum of the wrap round: a position a rounding below a whole number of
// periods may land a rounding below the range's start, one on it at the range's end. Such a
// jump is moved by a period; where that rounds onto the other end as well, the position lies
// within a rounding of the range's start, and the jump takes it there.
double keepWrappedPositionInRange(double position, double jump, double start, double period) noexcept
{
    const double end = start + period;
    const auto inRange = [&](double j) {
        const double wrapped = position + j;
        return start <= wrapped && wrapped < end;
    };
    if (inRange(jump) || !std::isfinite(position + jump)) {
        return jump;
    }
    const double moved = position + jump < start ? jump + period : jump - period;
    return inRange(moved) ? moved : start - position;
}

} // namespace

void PositionInMovementRangeVerifierAdapter::setMovementRange(MovementLimitType::Type type, double a, double b)
{
    switch (type) {
    case MovementLimitType::LinearWithoutLimits:
        setMovementRangeLinearWithoutLimits();
        return;
    case MovementLimitType::LinearWithLimits:
        setMovementRangeLinearWithLimits(a, b);
        return;
    case MovementLimitType::Modulo:
        if (!(std::fabs(a) < SmallestNormalDouble)) {
            throw AxisException_ModuloRangeInvalid("Range is invalid!", iecId_);
        }
        setMovementRangeWithModuloPeriod(b);
        return;
    }
    throw AxisException_InvalidLimitMode("Could not resolve limit type in setMovementRange", iecId_);
}

void PositionInMovementRangeVerifierAdapter::setMovementRangeLinearWithoutLimits() noexcept
{
    limitType_ = MovementLimitType::LinearWithoutLimits;
}

void PositionInMovementRangeVerifierAdapter::setMovementRangeLinearWithLimits(double negativeLimit,
                                                                              double positiveLimit)
{
    // Written so that a NaN limit is refused too; an infinite one is no limit.
    if (!(negativeLimit < positiveLimit) || !std::isfinite(negativeLimit) || !std::isfinite(positiveLimit)) {
        throw AxisException_MovementsLimitsInvalid("Limits aren't increasing!", iecId_);
    }
    negativeDirectionLimit_ = negativeLimit;
    positiveDirectionLimit_ = positiveLimit;
    limitType_ = MovementLimitType::LinearWithLimits;
}

void PositionInMovementRangeVerifierAdapter::setMovementRangeWithModuloPeriod(double period)
{
    // An infinite period would make every position count as 0 in the wrap; NaN is not
    // greater than 0 either; a subnormal one has no precision left to wrap with.
    if (!(period >= SmallestNormalDouble) || !std::isfinite(period)) {
        throw AxisException_ModuloRangeInvalid("Range is invalid!", iecId_);
    }
    positiveDirectionLimit_ = period;
    limitType_ = MovementLimitType::Modulo;
    negativeDirectionLimit_ = 0.0;
    setPrecisionThresholdForModuloCalculation(period);

    const Physics::MovementValues reference = reference_;
    checkAndTakeNewRefMovementValues(reference);
    const Physics::MovementValues feedback = feedback_;
    checkAndTakeNewFeedbackMovementValues(feedback);
}

void PositionInMovementRangeVerifierAdapter::setPrecisionThresholdForModuloCalculation(double x)
{
    precisionThresholdForModuloCalculation_ =
        std::pow(2.0, std::floor(std::log(x) / Math::BasicMathConstants<double>::logOf2) - 52.0);
}

bool PositionInMovementRangeVerifierAdapter::isAxisLinearOrPositionInsideModuloRange(double position) const
{
    switch (limitType_) {
    case MovementLimitType::LinearWithoutLimits:
    case MovementLimitType::LinearWithLimits:
        return true;
    case MovementLimitType::Modulo:
        return negativeDirectionLimit_ <= position && position < positiveDirectionLimit_;
    }
    throw AxisException_InvalidLimitMode("Could not resolve limit type in setMovementRange", iecId_);
}

bool PositionInMovementRangeVerifierAdapter::isTargetPositionOutsideLimits(double position) const
{
    switch (limitType_) {
    case MovementLimitType::LinearWithoutLimits:
    case MovementLimitType::Modulo:
        return false;
    case MovementLimitType::LinearWithLimits:
        return position < negativeDirectionLimit_ || position >= positiveDirectionLimit_;
    }
    throw AxisException_InvalidLimitMode("Could not resolve limit type in setMovementRange", iecId_);
}

void PositionInMovementRangeVerifierAdapter::checkAndTakeNewRefMovementValues(const Physics::MovementValues& values)
{
    positionLeftMovementRange_ = false;
    switch (limitType_) {
    case MovementLimitType::LinearWithoutLimits:
        referencePositionChange_ = values.position - reference_.position;
        reference_ = values;
        break;
    case MovementLimitType::LinearWithLimits:
        positionLeftMovementRange_ = checkPositionLeftMovementRangeOrVeersAway(reference_.position, values.position);
        referencePositionChange_ = values.position - reference_.position;
        reference_ = values;
        break;
    case MovementLimitType::Modulo:
        referencePositionChange_ = values.position - reference_.position;
        reference_ = values;
        if (seenByAxis_ == MovementValuesSeenByAxis::ReferenceValues) {
            applyModuloWrap(reference_.position);
        }
        break;
    default:
        throw AxisException_InvalidLimitMode("Could not resolve limit type in setPosition", iecId_);
    }

    mixed_.velocity = seenByAxis_ == MovementValuesSeenByAxis::FeedbackPositionAndVelocity ? feedback_.velocity
                                                                                            : reference_.velocity;
    mixed_.acceleration = reference_.acceleration;
    mixed_.torque = reference_.torque;
}

void PositionInMovementRangeVerifierAdapter::checkAndTakeNewFeedbackMovementValues(
    const Physics::MovementValues& values)
{
    positionLeftMovementRange_ = false;
    switch (limitType_) {
    case MovementLimitType::LinearWithoutLimits:
        feedbackPositionChange_ = values.position - feedback_.position;
        feedback_ = values;
        break;
    case MovementLimitType::LinearWithLimits:
        positionLeftMovementRange_ = checkPositionLeftMovementRangeOrVeersAway(feedback_.position, values.position);
        feedbackPositionChange_ = values.position - feedback_.position;
        feedback_ = values;
        break;
    case MovementLimitType::Modulo:
        feedbackPositionChange_ = values.position - feedback_.position;
        feedback_ = values;
        if (seenByAxis_ != MovementValuesSeenByAxis::ReferenceValues) {
            applyModuloWrap(feedback_.position);
        }
        break;
    default:
        throw AxisException_InvalidLimitMode("Could not resolve limit type in setPosition", iecId_);
    }

    mixed_.position = feedback_.position;
}

void PositionInMovementRangeVerifierAdapter::setInitialMovementValues(const Physics::MovementValues& values)
{
    const Physics::MovementValues initial = values;
    reference_ = initial;
    feedback_ = initial;
    checkAndTakeNewRefMovementValues(initial);
    checkAndTakeNewFeedbackMovementValues(initial);
    moduloOverflowOccurred_ = false;
    moduloOverflowHeight_ = 0.0;
    referencePositionChange_ = 0.0;
    feedbackPositionChange_ = 0.0;
}

void PositionInMovementRangeVerifierAdapter::checkAndTakeNewPosition(double position)
{
    Physics::MovementValues values = getVerifiedMovementValuesForAxis();
    values.position = position;
    checkAndTakeNewRefMovementValues(values);
}

void PositionInMovementRangeVerifierAdapter::checkAndTakeIncrement(double increment)
{
    Physics::MovementValues values = getVerifiedMovementValuesForAxis();
    values.position += increment;
    checkAndTakeNewRefMovementValues(values);
}

void PositionInMovementRangeVerifierAdapter::setRelativePosition(double distance)
{
    const double referenceChange = referencePositionChange_;
    const double feedbackChange = feedbackPositionChange_;

    Physics::MovementValues reference = getVerifiedMovementValuesForAxis();
    reference.position += distance;
    checkAndTakeNewRefMovementValues(reference);
    referencePositionChange_ = referenceChange;

    Physics::MovementValues feedback = feedback_;
    feedback.position += distance;
    checkAndTakeNewFeedbackMovementValues(feedback);
    feedbackPositionChange_ = feedbackChange;
}

void PositionInMovementRangeVerifierAdapter::setRefChannelToActChannelValue() noexcept
{
    reference_ = feedback_;
}

void PositionInMovementRangeVerifierAdapter::resetVelocityAndAcceleration() noexcept
{
    reference_.velocity = 0.0;
    reference_.acceleration = 0.0;
}

void PositionInMovementRangeVerifierAdapter::freezePositionWhenNoActiveCommunication() noexcept
{
    reference_.velocity = 0.0;
    reference_.acceleration = 0.0;
    feedback_.velocity = 0.0;
    feedback_.acceleration = 0.0;
    referencePositionChange_ = 0.0;
    feedbackPositionChange_ = 0.0;
}

void PositionInMovementRangeVerifierAdapter::setWhatMovementIsSeen(MovementValuesSeenByAxis::Type seenByAxis,
                                                                   MovementValuesSeenByDrive::Type seenByDrive,
                                                                   std::uint32_t cycleCounter) noexcept
{
    // The switch flag lasts for the cycle in which the switch happened.
    if (cycleCounter != lastSeenSwitchCycle_) {
        seenSwitchedInThisCycle_ = false;
    }
    lastSeenSwitchCycle_ = cycleCounter;

    const bool reference = seenByAxis == MovementValuesSeenByAxis::ReferenceValues;
    const bool wasReference = seenByAxis_ == MovementValuesSeenByAxis::ReferenceValues;
    if (reference != wasReference) {
        seenSwitchedInThisCycle_ = true;
    }
    seenByAxis_ = seenByAxis;
    seenByDrive_ = seenByDrive;
}

double PositionInMovementRangeVerifierAdapter::getPositionChangeSeenByAxis() const noexcept
{
    switch (seenByAxis_) {
    case MovementValuesSeenByAxis::FeedbackValues:
    case MovementValuesSeenByAxis::FeedbackPositionReferenceVelocity:
    case MovementValuesSeenByAxis::FeedbackPositionAndVelocity:
        // In the cycle of a switch from the reference values the change runs from the
        // previous reference position to the new feedback position.
        return seenSwitchedInThisCycle_
                   ? (feedback_.position - reference_.position) + referencePositionChange_
                   : feedbackPositionChange_;
    default:
        return seenSwitchedInThisCycle_
                   ? (reference_.position - feedback_.position) + feedbackPositionChange_
                   : referencePositionChange_;
    }
}

double PositionInMovementRangeVerifierAdapter::getEquivalentPositionInModuloRange(double position) const
{
    const double period = getModuloPeriod();
    const double remainder = std::fmod(position, period);
    if (!(remainder < negativeDirectionLimit_)) {
        return remainder;
    }
    // A remainder a rounding below the start wraps onto the period's end, which is outside
    // the range: it is the start.
    const double wrapped = remainder + period;
    return wrapped < negativeDirectionLimit_ + period ? wrapped : negativeDirectionLimit_;
}

double PositionInMovementRangeVerifierAdapter::convertLinearPositionToCurrentLimitType(double position) const
{
    return limitType_ == MovementLimitType::Modulo ? getEquivalentPositionInModuloRange(position) : position;
}

double PositionInMovementRangeVerifierAdapter::convertCurrentLimitTypePositionToLinear(double position) const noexcept
{
    return limitType_ == MovementLimitType::Modulo ? position + moduloOverflowHeight_ : position;
}

double PositionInMovementRangeVerifierAdapter::getEquivalentSetposIntoModuloRange(double shift) const
{
    if (limitType_ != MovementLimitType::Modulo) {
        return shift;
    }
    const double period = getModuloPeriod();
    double reduced = std::fmod(shift, period);
    if (!std::isfinite(reduced)) {
        return reduced;
    }
    const double reported = seenByAxis_ == MovementValuesSeenByAxis::ReferenceValues ? reference_.position
                                                                                      : feedback_.position;
    // The range ends before its positive limit. A shift that lands the position on the limit
    // (a setting to 0 from anywhere) or, by rounding, just outside the range would be taken
    // back by the next wrap, and the device, which gets the shift as it is, would end a
    // period away from the axis: a period counted as movement by the axis and its followers.
    // So each shift is tested by the sum that the takes will form.
    const auto landsInRange = [&](double candidate) {
        const double position = reported + candidate;
        return negativeDirectionLimit_ <= position && position < positiveDirectionLimit_;
    };
    // A shift that lands in the range as it is needs no reduction, whose rounding would
    // only move the position off the value set (a setting to 0 would land next to it).
    if (landsInRange(shift)) {
        return shift;
    }
    if (reduced < negativeDirectionLimit_) {
        reduced += period;
    }
    if (landsInRange(reduced)) {
        return reduced;
    }
    const double below = reduced - period;
    if (landsInRange(below)) {
        return below;
    }
    const double above = reduced + period;
    if (landsInRange(above)) {
        return above;
    }
    // Only a rounding at an end of the range comes here: the position is as close to the
    // range's start as the doubles can tell, and goes exactly there.
    return negativeDirectionLimit_ - reported;
}

void PositionInMovementRangeVerifierAdapter::determinePositioningInformationForModuloWithDirection(
    TargetPositionDescription& target, const MovementDirection::Type& direction, double current) const
{
    const double period = getModuloPeriod();
    double inPeriod = std::fmod(current, period);
    if (inPeriod < negativeDirectionLimit_) {
        inPeriod += period;
    }
    const double targetInPeriod = target.targetPosition;

    double result = 0.0;
    switch (direction) {
    case MovementDirection::Positive:
        result = current + (targetInPeriod - inPeriod);
        if (targetInPeriod < inPeriod) {
            result += period;
        }
        break;
    case MovementDirection::Negative:
        result = current + (targetInPeriod - inPeriod);
        if (targetInPeriod > inPeriod) {
            result -= period;
        }
        break;
    case MovementDirection::ShortestWay: {
        // Half a period exactly always crosses the period boundary.
        const double half = 0.5 * period;
        if (targetInPeriod <= inPeriod) {
            const double back = inPeriod - targetInPeriod;
            result = back < half ? current - back : current + (period - back);
        } else {
            const double ahead = targetInPeriod - inPeriod;
            result = ahead < half ? current + ahead : current - (period - ahead);
        }
        break;
    }
    default:
        throw AxisException_InvalidDirection("Direction not supported!", iecId_);
    }

    target.relative = false;
    target.targetPosition = result;
}

void PositionInMovementRangeVerifierAdapter::applyOptionalSetPosForShortestWay(double shift)
{
    if (limitType_ != MovementLimitType::Modulo) {
        return;
    }
    const double period = getModuloPeriod();
    if (!(std::fabs(shift) >= 0.5 * period) || !std::isfinite(shift)) {
        return;
    }
    // The count of whole periods stays a double: a shift of more than 2^32 periods must
    // not become an out-of-range integer conversion.
    const double periods = std::fabs(std::floor(shift / period + 0.5));
    double jump = shift < 0.0 ? -periods * period : periods * period;
    if (!std::isfinite(jump)) {
        // More periods than a double can count: the shift less its remainder.
        jump = shift - std::remainder(shift, period);
    }
    reference_.position += jump;
    moduloOverflowHeight_ += jump;
}

void PositionInMovementRangeVerifierAdapter::movePositionAboveModuloRange(std::uint32_t periods) noexcept
{
    const double jump = static_cast<double>(periods) * getModuloPeriod();
    reference_.position += jump;
    moduloOverflowHeight_ += jump;
}

void PositionInMovementRangeVerifierAdapter::movePositionBelowModuloRange(std::uint32_t periods) noexcept
{
    const double jump = static_cast<double>(periods) * getModuloPeriod();
    reference_.position -= jump;
    moduloOverflowHeight_ -= jump;
}

void PositionInMovementRangeVerifierAdapter::calculateAndApplyModuloJump(const Physics::MovementValues& values)
{
    applyModuloWrap(values.position);
}

bool PositionInMovementRangeVerifierAdapter::checkPositionLeftMovementRangeOrVeersAway(double previous,
                                                                                       double next) const noexcept
{
    if (next > positiveDirectionLimit_) {
        return next > previous;
    }
    return next < negativeDirectionLimit_ && next < previous;
}

void PositionInMovementRangeVerifierAdapter::applyModuloWrap(double position)
{
    const double threshold = precisionThresholdForModuloCalculation_;
    const double period = getModuloPeriod();
    double jump = 0.0;
    if (-threshold < position && position < threshold) {
        // Closer to 0 than the doubles are spaced at the period: 0 itself. Just below 0 it
        // would wrap to the period's end, which rounds to the period, outside the range; so
        // the jump takes it to 0.
        jump = position < 0.0 ? -position : 0.0;
    } else {
        jump = -period * std::floor((position - negativeDirectionLimit_) / period);
        if (!std::isfinite(jump)) {
            // More periods away than a double can count: the remainder alone gives the wrap.
            const double remainder = std::fmod(position - negativeDirectionLimit_, period);
            jump = (remainder < 0.0 ? remainder + period : remainder) + negativeDirectionLimit_ - position;
        }
        jump = keepWrappedPositionInRange(position, jump, negativeDirectionLimit_, period);
    }
    if (std::fabs(jump) > ModuloOverflowTolerance) {
        moduloOverflowHeight_ = jump;
        moduloOverflowOccurred_ = true;
    }
    reference_.position += jump;
    feedback_.position += jump;
}

} // namespace RefValueChain
