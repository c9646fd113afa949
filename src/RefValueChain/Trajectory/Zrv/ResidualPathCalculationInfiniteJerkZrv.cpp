/*
 * Works out, for a trial cruising velocity, how much of the path is left after changing to it and
 * from it to the final velocity, and turns the chosen velocity into at most three phases of
 * constant acceleration. initialize must come first, as it stores the limits and the velocities at
 * which the shape can change. calculateLengthOfResidualPath leaves its shape, distance and
 * velocity in members, and composeTrajectory builds from those. Asking for roots in between may
 * change the shape but not the stored velocity, so the length must then be calculated again before
 * composing.
 */
#include "RefValueChain/Trajectory/Zrv/ResidualPathCalculationInfiniteJerkZrv.hpp"

#include "Math/BasicMathConstants.hpp"
#include "RefValueChain/Algorithms/PositioningParameters.hpp"
#include "RefValueChain/Physics/MovementValues.hpp"
#include "RefValueChain/RefPosGeneratorException.hpp"

#include <algorithm>
#include <cmath>

namespace RefValueChain {

namespace {
using Constants = Math::BasicMathConstants<double>;
}

const VelocityList& ResidualPathCalculationInfiniteJerkZrv::getSortedVelocitiesWherePathCalculationChanges() const
{
    // The list is empty before initialize, and also for a negative cruising velocity, because then
    // nothing passes the test in splitVelocityRange.
    if (velocityList_.getSize() == 0) {
        throw RefPosGeneratorException_PathCalculatorNotInitialized("Invalid number of velocity thresholds!");
    }
    return velocityList_;
}

void ResidualPathCalculationInfiniteJerkZrv::initialize(const Physics::MovementValues& movementValues,
                                                        const PositioningParameters& parameters)
{
    const TargetPositionDescription& target = parameters.getTargetPositionDescription();
    initialVelocity_ = movementValues.velocity;
    finalVelocity_ = target.targetVelocity;
    pathLength_ = target.targetPosition;
    accelerationLimit_ = parameters.getAccelerationThreshold();
    decelerationLimit_ = parameters.getDecelerationThreshold();
    maximumVelocity_ = parameters.getCruisingVelocity();
    roots_.clear();
    splitVelocityRange();
}

void ResidualPathCalculationInfiniteJerkZrv::splitVelocityRange()
{
    // The shape changes at the initial and final velocity, the direction of travel at zero, and
    // the two limits close the range. Values outside the limits are left out: with a maximum of
    // 10, an initial velocity of 12 is not offered to the list.
    const double offered[] = {maximumVelocity_, finalVelocity_, initialVelocity_, 0.0, -maximumVelocity_};
    velocityList_.clear();
    for (const double velocity : offered) {
        if (std::fabs(velocity) <= maximumVelocity_) {
            velocityList_.add(velocity);
        }
    }
    velocityList_.sort();
}

void ResidualPathCalculationInfiniteJerkZrv::setConfigurationWithVelocity(double v)
{
    // With an initial velocity of 12, a final velocity of 0 and v = 10 the parts are 12 and 0.
    // Equality picks the accelerating side in both lines; the section then has no length either
    // way.
    const std::uint32_t composing = initialVelocity_ > v ? 12U : 0U;
    const std::uint32_t decomposing = finalVelocity_ < v ? 0U : 3U;
    configuration_ = composing + decomposing;
}

double ResidualPathCalculationInfiniteJerkZrv::calculateLengthOfResidualPath(double v)
{
    setConfigurationWithVelocity(v);
    const double v2 = v * v;
    const double v02 = initialVelocity_ * initialVelocity_;
    const double vf2 = finalVelocity_ * finalVelocity_;
    const double twoA = 2.0 * accelerationLimit_;
    const double twoD = 2.0 * decelerationLimit_;

    double composing = 0.0;
    double decomposing = 0.0;
    // Each term is the signed distance of its section: the difference of the squared velocities
    // over twice the limit. With limits 2 and 5, both end velocities 0, v = 10 and a path of 100,
    // the sections take 100 / 4 = 25 and 100 / 10 = 10, which leaves 65.
    switch (configuration_) {
    case 0:
        composing = (v2 - v02) / twoA;
        decomposing = (v2 - vf2) / twoD;
        break;
    case 3:
        composing = (v2 - v02) / twoA;
        decomposing = (vf2 - v2) / twoD;
        break;
    case 12:
        composing = (v02 - v2) / twoA;
        decomposing = (v2 - vf2) / twoD;
        break;
    case 15:
        composing = (v02 - v2) / twoA;
        decomposing = (vf2 - v2) / twoD;
        break;
    default:
        throw RefPosGeneratorException("Corrupted program detected!");
    }

    const double distance = pathLength_ - composing - decomposing;
    lastResidualDistance_ = distance;
    velocityOfLastResidualDistance_ = v;
    return distance;
}

// A root may lie outside the velocity interval in which the shape of v holds. It is returned all
// the same, so the caller has to check it.
const Math::PolynomialRoots& ResidualPathCalculationInfiniteJerkZrv::getRootsOfRemainingCruisingDistance(double v)
{
    setConfigurationWithVelocity(v);
    const double a = accelerationLimit_;
    const double d = decelerationLimit_;
    // D(v) = 0 multiplied by 2ad leaves v squared times the denominator equal to the numerator,
    // and the shape decides the signs. In shape 0 with both limits 1, both end velocities 0 and a
    // path of 100, the square is 200 / 2 = 100 and the roots are 10 and -10.
    const double twoAds = 2.0 * a * d * pathLength_;
    const double av2 = a * finalVelocity_ * finalVelocity_;
    const double dv2 = d * initialVelocity_ * initialVelocity_;

    double numerator = 0.0;
    double denominator = 0.0;
    switch (configuration_) {
    case 0:
        numerator = twoAds + av2 + dv2;
        denominator = a + d;
        break;
    case 12:
        numerator = twoAds + av2 - dv2;
        denominator = a - d;
        break;
    case 15:
        numerator = av2 + dv2 - twoAds;
        denominator = a + d;
        break;
    case 3:
        numerator = av2 - twoAds - dv2;
        denominator = a - d;
        break;
    default:
        throw RefPosGeneratorException("Corrupted program detected!");
    }

    roots_.clear();
    // With equal limits the squares cancel in shapes 3 and 12: D does not depend on v there.
    if (denominator == 0.0) {
        return roots_;
    }
    const double square = numerator / denominator;
    // Written as a negation so that a NaN is turned away together with the negative values.
    if (!(square >= 0.0)) {
        return roots_;
    }
    const double root = std::sqrt(square);
    roots_.push_back(root);
    if (root > 0.0) {
        roots_.push_back(-root);
    }
    return roots_;
}

void ResidualPathCalculationInfiniteJerkZrv::composeTrajectory(double tolerance)
{
    calculateTimeStamps4Phases(tolerance);
    compoundPathOfRequiredMotion();
}

void ResidualPathCalculationInfiniteJerkZrv::calculateDurationsOfChanges(double& composing, double& decomposing)
{
    // Each section one phase at its limit, whichever way it goes.
    const double v = velocityOfLastResidualDistance_;
    composing = std::fabs(v - initialVelocity_) / accelerationLimit_;
    decomposing = std::fabs(v - finalVelocity_) / decelerationLimit_;
}

void ResidualPathCalculationInfiniteJerkZrv::calculateTimeStamps4Phases(double tolerance)
{
    composingDuration_ = 0.0;
    cruisingDuration_ = 0.0;
    decomposingDuration_ = 0.0;
    totalDuration_ = 0.0;
    // This comes before the division below: a remainder within the tolerance gives no cruising
    // phase and is accepted even at zero velocity, where a real remainder throws.
    if (std::fabs(lastResidualDistance_) <= tolerance) {
        lastResidualDistance_ = 0.0;
    }
    if (configuration_ > 15U) {
        throw RefPosGeneratorGeneralPositioning(
            "Default case of case(accelerationTrapezoidCharacterisation) mustn't happen!");
    }

    const double v = velocityOfLastResidualDistance_;
    // The upper two bits describe the composing section, the lower two the decomposing one. They
    // decide which way round the velocities are subtracted, so that the duration comes out
    // positive.
    const std::uint32_t composingPart = configuration_ & 12U;
    const std::uint32_t decomposingPart = configuration_ & 3U;
    composingDuration_ = (composingPart == 0U || composingPart == 4U) ? (v - initialVelocity_) / accelerationLimit_
                                                                      : (initialVelocity_ - v) / accelerationLimit_;
    decomposingDuration_ = (decomposingPart == 0U || decomposingPart == 1U)
                               ? (v - finalVelocity_) / decelerationLimit_
                               : (finalVelocity_ - v) / decelerationLimit_;
    composingDuration_ = std::max(0.0, composingDuration_);
    decomposingDuration_ = std::max(0.0, decomposingDuration_);

    // Distance and velocity must point the same way: -65 at a velocity of -10 lasts 6.5, while 65
    // at -10 gives a negative time and throws below.
    if (std::fabs(v) >= Constants::ZeroTolerance) {
        cruisingDuration_ = lastResidualDistance_ / v;
    } else if (std::fabs(lastResidualDistance_) >= Constants::ZeroTolerance) {
        throw RefPosGeneratorGeneralPositioning("Residual path to travel with zero velocity!");
    }
    if (cruisingDuration_ <= -Constants::Epsilon) {
        throw RefPosGeneratorGeneralPositioning("Negative cruising time!");
    }
    totalDuration_ = composingDuration_ + cruisingDuration_ + decomposingDuration_;
}

void ResidualPathCalculationInfiniteJerkZrv::compoundPathOfRequiredMotion()
{
    double composingAcceleration = 0.0;
    double decomposingAcceleration = 0.0;
    switch (configuration_) {
    case 0:
        composingAcceleration = accelerationLimit_;
        decomposingAcceleration = -decelerationLimit_;
        break;
    case 3:
        composingAcceleration = accelerationLimit_;
        decomposingAcceleration = decelerationLimit_;
        break;
    case 12:
        composingAcceleration = -accelerationLimit_;
        decomposingAcceleration = -decelerationLimit_;
        break;
    case 15:
        composingAcceleration = -accelerationLimit_;
        decomposingAcceleration = decelerationLimit_;
        break;
    default:
        throw RefPosGeneratorException("Corrupted program detected!");
    }

    constexpr std::uint32_t capacity = AccelerationControlledTrajectory::MaxNumberOfPhases;
    double durations[capacity] = {};
    double accelerations[capacity] = {};
    std::uint32_t count = 0;
    // Vanishing phases are dropped and the gap closes: a move that starts at the cruising velocity
    // has its cruise as phase 0. The index is not checked, so the capacity must cover the three
    // phases offered.
    const auto addPhase = [&](double duration, double acceleration) {
        if (duration > Constants::ZeroTolerance) {
            durations[count] = duration;
            accelerations[count] = acceleration;
            ++count;
        }
    };
    addPhase(composingDuration_, composingAcceleration);
    addPhase(cruisingDuration_, 0.0);
    addPhase(decomposingDuration_, decomposingAcceleration);

    trajectory_.reset();
    trajectory_.setInitialPositions(0.0, initialVelocity_, 0.0);
    trajectory_.setAccelerationPhases(count, durations, accelerations);
}

} // namespace RefValueChain
