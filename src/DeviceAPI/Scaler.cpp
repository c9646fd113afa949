#include "DeviceAPI/Scaler.hpp"

#include "DeviceAPI/DeviceApiException.hpp"

#include <cmath>
#include <limits>

namespace DeviceAPI {

namespace {

constexpr double TwoPow31 = 2147483648.0;
constexpr double TwoPow32 = 4294967296.0;
constexpr double Epsilon = std::numeric_limits<double>::epsilon();
constexpr double LargestDouble = std::numeric_limits<double>::max();

// Steps 1 and 2 of the wrap: the remainder of a 2^32 period, moved into [-2^31, 2^31).
double wrapIntoRange(double x) noexcept
{
    double r = std::fmod(x, TwoPow32);
    if (r >= TwoPow31) {
        r -= TwoPow32;
    } else if (r < -TwoPow31) {
        r += TwoPow32;
    }
    return r;
}

// The difference of two counter readings, as the counter sees it: a wrap gives the short
// way round.
std::int32_t countDifference(std::int32_t to, std::int32_t from) noexcept
{
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(to) - static_cast<std::uint32_t>(from));
}

bool isNumericValue(double value) noexcept
{
    return !std::isnan(value) && value >= -LargestDouble && value <= LargestDouble;
}

bool isUsableCycleTime(double cycleTime) noexcept { return std::isfinite(cycleTime) && cycleTime > 0.0; }

} // namespace

Scaler::Scaler() = default;

std::int32_t Scaler::wrap32(double increments) noexcept
{
    if (!std::isfinite(increments)) {
        return 0;
    }
    return static_cast<std::int32_t>(std::trunc(wrapIntoRange(increments)));
}

std::int32_t Scaler::saturateToInt32(double value) noexcept
{
    if (std::isnan(value)) {
        return 0;
    }
    if (value >= static_cast<double>(std::numeric_limits<std::int32_t>::max())) {
        return std::numeric_limits<std::int32_t>::max();
    }
    if (value <= static_cast<double>(std::numeric_limits<std::int32_t>::min())) {
        return std::numeric_limits<std::int32_t>::min();
    }
    return static_cast<std::int32_t>(value);
}

std::int16_t Scaler::saturateToInt16(std::int32_t value) noexcept
{
    if (value > std::numeric_limits<std::int16_t>::max()) {
        return std::numeric_limits<std::int16_t>::max();
    }
    if (value < std::numeric_limits<std::int16_t>::min()) {
        return std::numeric_limits<std::int16_t>::min();
    }
    return static_cast<std::int16_t>(value);
}

double Scaler::userUnitsPerIncrement() const noexcept
{
    return static_cast<double>(gearIn) / (scalingFactor * static_cast<double>(gearOut));
}

double Scaler::incrementsPerUserUnit() const noexcept
{
    return scalingFactor * static_cast<double>(gearOut) / static_cast<double>(gearIn);
}

double Scaler::convertIncrementsToUserUnits(std::int32_t increments) const noexcept
{
    return unfilteredPosition + countDifference(increments, currentFeedbackIncrements) * userUnitsPerIncrement();
}

double Scaler::convertIncrementsToUserUnitsWithoutOffset(double increments) const noexcept
{
    return increments * userUnitsPerIncrement();
}

std::int32_t Scaler::convertUserUnitsToIncrements(double userPosition) const noexcept
{
    return wrap32(currentFeedbackIncrements + (userPosition - unfilteredPosition) * incrementsPerUserUnit());
}

std::int32_t Scaler::convertUserUnitsToIncrementsWithoutOffset(double userPosition) const noexcept
{
    return wrap32(userPosition * incrementsPerUserUnit());
}

double Scaler::calcIncrements(double userPosition) const noexcept { return userPosition * incrementsPerUserUnit(); }

double Scaler::calculateHomingPositionOverflow(double axisPosition, std::int32_t increments) const noexcept
{
    const double period = TwoPow32 * userUnitsPerIncrement();
    const double positionOfIncrements = increments * userUnitsPerIncrement();
    return period * std::floor((axisPosition - positionOfIncrements) / period + 0.5);
}

std::int32_t Scaler::getReferencePositionInIncrements() const noexcept { return wrap32(referenceIncrements); }

std::int32_t Scaler::performRelativeMovement(double distance) noexcept
{
    const double moved = referenceIncrements + distance * incrementsPerUserUnit();
    if (std::isfinite(moved)) {
        referenceIncrements = wrapIntoRange(moved);
    }
    return getReferencePositionInIncrements();
}

std::int32_t Scaler::takeWholePart(double x, double& carry) noexcept
{
    double whole = 0.0;
    const double fraction = std::modf(x, &whole);
    carry = std::isfinite(fraction) ? fraction : 0.0;
    return saturateToInt32(whole);
}

double Scaler::driveDirection() const noexcept { return invertDirection ? -1.0 : 1.0; }

// The velocity and the torque turn the drive as the position steps do: the other way round
// when the direction is inverted. The remainders are the drive's, carried in its direction.
std::int32_t Scaler::performVelocityBasedMovement(double setVelocity) noexcept
{
    if (std::fabs(setVelocity) > Epsilon) {
        const double rpm = velocityRemainder + driveDirection() * 60.0 * setVelocity * static_cast<double>(gearOut) /
                                                   (positionResolution * static_cast<double>(gearIn));
        velocityWasZero = false;
        return takeWholePart(rpm, velocityRemainder);
    }
    if (velocityWasZero) {
        velocityRemainder = 0.0;
    } else {
        velocityWasZero = true;
    }
    return 0;
}

std::int32_t Scaler::addTorqueAndReturnCyclicIntegralTorqueValue(double torque) noexcept
{
    if (std::fabs(torque) > Epsilon) {
        torqueWasZero = false;
        return takeWholePart(torqueRemainder + driveDirection() * torque, torqueRemainder);
    }
    if (torqueWasZero) {
        torqueRemainder = 0.0;
    } else {
        torqueWasZero = true;
    }
    return 0;
}

void Scaler::setFeedbackAsRefPosition() noexcept
{
    previousFeedbackIncrements = currentFeedbackIncrements;
    const double reference =
        currentFeedbackIncrements - (unfilteredPosition - position) * incrementsPerUserUnit();
    if (std::isfinite(reference)) {
        referenceIncrements = wrapIntoRange(reference);
    }
}

std::int32_t Scaler::takeFeedbackAsReferenceIncrements() noexcept
{
    referenceIncrements = currentFeedbackIncrements;
    return getReferencePositionInIncrements();
}

// The scaler multiplies and divides by its ratios, and its feedback divides by the cycle
// time: a scaling that would make any of them infinite, 0 or a subnormal number is none. The
// largest feedback: the counter's whole range moved within one of the shortest cycles, over
// the cube of that cycle (the velocity and the acceleration each divide by it, and the dead-
// time compensation looks ahead by up to 0.1 s of velocity in between), in user units.
bool Scaler::givesFiniteScaling(double incrementResolutionToUse, double positionResolutionToUse,
                                std::uint32_t in, std::uint32_t out) noexcept
{
    constexpr double LargestFeedbackPerUserUnitPerIncrement =
        TwoPow32 / (ShortestCycleTime * ShortestCycleTime * ShortestCycleTime);
    const auto usable = [](double x) { return std::isfinite(x) && std::fabs(x) >= std::numeric_limits<double>::min(); };
    // As updateScalingFactor, userUnitsPerIncrement and incrementsPerUserUnit form them.
    const double factor = incrementResolutionToUse / positionResolutionToUse;
    const double divisor = factor * static_cast<double>(out);
    const double unitsPerIncrement = static_cast<double>(in) / divisor;
    const double incrementsPerUnit = divisor / static_cast<double>(in);
    return usable(factor) && usable(divisor) && usable(unitsPerIncrement) && usable(incrementsPerUnit) &&
           std::isfinite(positionResolutionToUse * static_cast<double>(in)) &&
           std::isfinite(unitsPerIncrement * LargestFeedbackPerUserUnitPerIncrement);
}

void Scaler::checkGearFactor(std::uint32_t in, std::uint32_t out) const
{
    if (in == 0 || out == 0) {
        throw DeviceApiException_InvalidGearValue("Gear value less than one is not allowed");
    }
    if (!givesFiniteScaling(incrementResolution, positionResolution, in, out)) {
        throw DeviceApiException_InvalidGearValue("Gear out of range for the resolutions");
    }
}

void Scaler::checkPositionResolution(double resolution) const
{
    if (!isNumericValue(resolution)) {
        throw DeviceApiException_InvalidPositionResolution("Invalid position resolution! It's no numeric value");
    }
    if (resolution < 1.0) {
        throw DeviceApiException_InvalidPositionResolution("Position resolution less than one is not allowed");
    }
    if (!givesFiniteScaling(incrementResolution, resolution, gearIn, gearOut)) {
        throw DeviceApiException_InvalidPositionResolution(
            "Position resolution out of range for the increment resolution and gear");
    }
}

void Scaler::checkIncrementResolution(double resolution) const
{
    if (!isNumericValue(resolution)) {
        throw DeviceApiException_InvalidIncrementResolution("Invalid increment resolution! It's no numeric value");
    }
    if (resolution < 1.0) {
        throw DeviceApiException_InvalidIncrementResolution("Increment resolution less than one is not allowed");
    }
    if (!givesFiniteScaling(resolution, positionResolution, gearIn, gearOut)) {
        throw DeviceApiException_InvalidIncrementResolution(
            "Increment resolution out of range for the position resolution and gear");
    }
}

void Scaler::setGearFactor(std::uint32_t in, std::uint32_t out)
{
    checkGearFactor(in, out);
    gearIn = in;
    gearOut = out;
}

void Scaler::setPositionResolution(double resolution)
{
    checkPositionResolution(resolution);
    positionResolution = resolution;
    updateScalingFactor();
}

void Scaler::setIncrementResolution(double resolution)
{
    checkIncrementResolution(resolution);
    incrementResolution = resolution;
    updateScalingFactor();
}

void Scaler::setInvertDirection(bool invert) noexcept
{
    invertDirection = invert;
    updateScalingFactor();
}

void Scaler::updateScalingFactor() noexcept
{
    const double factor = incrementResolution / positionResolution;
    scalingFactor = invertDirection ? -factor : factor;
}

void Scaler::setIncrementalRange(std::uint32_t range) noexcept
{
    incrementalRange = range;
    halfRange = range >> 1;
}

void Scaler::updateDriveFeedbackIncrements(std::int32_t increments) noexcept
{
    currentFeedbackIncrements = increments;
    correctFeedbackPositionForOverflow();
}

void Scaler::correctFeedbackPositionForOverflow() noexcept
{
    if (halfRange == 0) {
        return;
    }
    const std::int32_t jump = countDifference(currentFeedbackIncrements, previousFeedbackIncrements);
    const auto half = static_cast<std::int32_t>(halfRange);
    if (jump >= half) {
        previousFeedbackIncrements =
            static_cast<std::int32_t>(static_cast<std::uint32_t>(previousFeedbackIncrements) + incrementalRange);
    } else if (jump <= -half) {
        previousFeedbackIncrements =
            static_cast<std::int32_t>(static_cast<std::uint32_t>(previousFeedbackIncrements) - incrementalRange);
    }
}

void Scaler::calcPosition(std::uint32_t cycles) noexcept
{
    incrementDifference = countDifference(currentFeedbackIncrements, previousFeedbackIncrements);
    unfilteredPosition += incrementDifference * userUnitsPerIncrement();
    filteredPosition = filter.filterPositionValue(unfilteredPosition, cycles);
    position = filteredPosition;
}

void Scaler::calcVelocity(double cycleTime) noexcept
{
    filteredVelocity = (filteredPosition - filteredPositionOfLastCycle) / cycleTime;
}

void Scaler::compensateMovementState(double cycleTime) noexcept
{
    position = compensator.compensatePosition(filteredPosition, filteredVelocity);
    velocity = (position - positionOfLastCycle) / cycleTime;
}

void Scaler::calcAcceleration(double cycleTime) noexcept
{
    if (updateState == 1) {
        updateState = 2;
    } else {
        acceleration = (velocity - velocityOfLastCycle) / cycleTime;
    }
}

void Scaler::backupMovementValues() noexcept
{
    positionOfLastCycle = position;
    filteredPositionOfLastCycle = filteredPosition;
    velocityOfLastCycle = velocity;
    previousFeedbackIncrements = currentFeedbackIncrements;
}

// Dividing by a cycle time of 0 (or by none at all) would make velocity and acceleration
// infinite or NaN and spoil every later cycle through the last-cycle values: such a cycle
// moves the position along the velocity it keeps.
void Scaler::updateMovement(ReadingSpan span, std::uint32_t) noexcept
{
    // No cycle went by since the last reading and nothing moved: the device sent nothing new.
    // Taken as a sample it would push a second copy of the last position through the filter
    // and count as an update in which the device stood.
    if (span.cycles == 0 && updateState != 0 && currentFeedbackIncrements == previousFeedbackIncrements) {
        return;
    }
    // The filter averages cycles, not readings: a late reading, whose travel took several
    // cycles, counted once would weigh that travel as one cycle's and make a constant speed
    // sway for a window's length. The cycles are the ones the motion cycle counted, however
    // long a run of late readings lasts.
    calcPosition(span.cycles);
    const double cycleTime = span.seconds;
    // A device that creeps by an increment an update does not stand: the run of standing
    // updates also ends once they add up to more than an increment.
    standingDrift += incrementDifference;
    if (incrementDifference < -1 || incrementDifference > 1 || standingDrift < -1 || standingDrift > 1) {
        standingUpdates = 0;
        standingDrift = 0;
    } else if (standingUpdates < std::numeric_limits<std::uint32_t>::max()) {
        ++standingUpdates;
    }
    if (updateState == 0) {
        updateState = 1;
    } else if (isUsableCycleTime(cycleTime)) {
        calcVelocity(cycleTime);
        compensateMovementState(cycleTime);
        calcAcceleration(cycleTime);
    } else {
        position = compensator.compensatePosition(filteredPosition, filteredVelocity);
    }
    backupMovementValues();
}

// The window's average is the increments' once it holds only standing updates; the filtered
// velocity is 0 from the update after, and the compensation extrapolates with it. Both for
// this update and the one before, and one update more: the first of the standing updates
// may still have moved by an increment, which the compensation extrapolates far.
bool Scaler::hasFeedbackSettled() const noexcept
{
    const std::uint32_t window = filter.getFilterWindowSize();
    const bool compensated = compensator.getDelayToCompensate() != 0.0;
    if (window <= 1 && !compensated) {
        return true;
    }
    return standingUpdates >= window + (compensated ? 2u : 1u);
}

void Scaler::setAbsolutePositionInUserCoordinates(double newPosition) noexcept
{
    setRelativePositionInUserCoordinates(newPosition - position);
}

void Scaler::setRelativePositionInUserCoordinates(double distance) noexcept
{
    filter.setRelativePosition(distance);
    position += distance;
    filteredPosition += distance;
    unfilteredPosition += distance;
    positionOfLastCycle += distance;
    filteredPositionOfLastCycle += distance;
    referencePosition += distance;
}

void Scaler::sampleActualDriveIncrements(std::int32_t increments) noexcept
{
    resetMovementValues();
    currentFeedbackIncrements = increments;
    previousFeedbackIncrements = increments;
    referenceIncrements = increments;
}

void Scaler::sampleActualDrivePosition(double newPosition) noexcept
{
    position = newPosition;
    unfilteredPosition = newPosition;
    positionOfLastCycle = newPosition;
}

void Scaler::initializeWithCurrentDeviceIncrements(std::int32_t increments) noexcept
{
    resetMovementValues();
    currentFeedbackIncrements = increments;
    previousFeedbackIncrements = increments;
    referenceIncrements = increments;
    const double userPosition = increments * userUnitsPerIncrement();
    position = userPosition;
    unfilteredPosition = userPosition;
    positionOfLastCycle = userPosition;
}

void Scaler::resetMovementValues() noexcept
{
    resetMovementValuesForFirstPhaseup();
    position = 0.0;
    positionOfLastCycle = 0.0;
    currentFeedbackIncrements = 0;
    previousFeedbackIncrements = 0;
}

void Scaler::resetMovementValuesForFirstPhaseup() noexcept
{
    updateState = 0;
    standingUpdates = 0;
    standingDrift = 0;
    filteredVelocity = 0.0;
    velocity = 0.0;
    velocityOfLastCycle = 0.0;
    acceleration = 0.0;
    incrementDifference = 0;
    filter.prepareForFirstValue();
}

void Scaler::resetMovementValuesForEncoderReset() noexcept
{
    resetMovementValues();
    filteredPosition = 0.0;
    unfilteredPosition = 0.0;
}

} // namespace DeviceAPI
