/*
 * Works out the distance left for cruising at a candidate velocity and turns the chosen velocity
 * into a jerk-phase trajectory. The order of calls matters: initialize fills the boundary
 * conditions and splits the velocity range, setConfigurationWithVelocity selects the
 * characteristic for v, and calculateLengthOfResidualPath evaluates it. That last call also stores
 * v and its distance, and composeTrajectory and calculateDurationsOfChanges build on this stored
 * pair instead of taking a velocity themselves.
 */
#include "RefValueChain/Trajectory/Zrv/ResidualPathCalculationFiniteJerkZrv.hpp"

#include "Math/BasicMathConstants.hpp"
#include "RefValueChain/Algorithms/PositioningParameters.hpp"
#include "RefValueChain/Physics/MovementValues.hpp"
#include "RefValueChain/RefPosGeneratorException.hpp"

#include <cmath>

namespace RefValueChain {

namespace {
using Constants = Math::BasicMathConstants<double>;
}

ResidualPathCalculationFiniteJerkZrv::ResidualPathCalculationFiniteJerkZrv()
    : composedPathCalculator_(boundaryConditions_)
{
}

const VelocityList& ResidualPathCalculationFiniteJerkZrv::getSortedVelocitiesWherePathCalculationChanges() const
{
    if (velocityList_.getSize() <= 2) {
        throw RefPosGeneratorException_PathCalculatorNotInitialized("Invalid number of velocity thresholds!");
    }
    return velocityList_;
}

void ResidualPathCalculationFiniteJerkZrv::initialize(const Physics::MovementValues& movementValues,
                                                      const PositioningParameters& parameters)
{
    // The corrections are written only when an acceleration is out of range, so without this reset
    // those of an earlier move would end up in the new trajectory.
    initialCorrectionDuration_ = 0.0;
    initialCorrectionJerk_ = 0.0;
    finalCorrectionDuration_ = 0.0;
    finalCorrectionJerk_ = 0.0;

    const TargetPositionDescription& target = parameters.getTargetPositionDescription();
    PositioningBoundaryConditionZRV& r = boundaryConditions_;
    r.v0 = movementValues.velocity;
    r.a0 = movementValues.acceleration;
    r.vf = target.targetVelocity;
    r.af = target.targetAcceleration;
    r.j = parameters.getJerk();
    r.amax = parameters.getAccelerationThreshold();
    r.dmax = parameters.getDecelerationThreshold();
    r.s = target.targetPosition;

    // Saved before the correction below changes the record: the composed trajectory starts from
    // the real state and is compared with the full path length.
    uncorrectedPathLength_ = r.s;
    initialVelocity_ = r.v0;
    initialAcceleration_ = r.a0;
    maximumVelocity_ = parameters.getCruisingVelocity();

    // The order is fixed: the correction may change v0, a0, vf, af and s, the derived powers must
    // be taken from the corrected values, and the split reads those powers.
    forceCalculationIntoValidAccelerationRange();
    r.calculateDerivedValues();
    splitVelocityRange();
}

void ResidualPathCalculationFiniteJerkZrv::forceCalculationIntoValidAccelerationRange()
{
    PositioningBoundaryConditionZRV& r = boundaryConditions_;
    // With a0 = 5, amax = 3 and j = 4 the ramp lasts (5 - 3) / 4 = 0.5 at jerk -4. Both signs of
    // the initial acceleration are held to amax, and both signs of the final one to dmax.
    if (r.a0 > r.amax) {
        initialCorrectionDuration_ = (r.a0 - r.amax) / r.j;
        initialCorrectionJerk_ = -r.j;
        // Has to come before a0 is overwritten, since it integrates the ramp from the uncorrected
        // acceleration.
        forceCalculationIntoValidAccelerationRangeForInitialAcceleration();
        r.a0 = r.amax;
    } else if (r.a0 < -r.amax) {
        initialCorrectionDuration_ = (-r.amax - r.a0) / r.j;
        initialCorrectionJerk_ = r.j;
        forceCalculationIntoValidAccelerationRangeForInitialAcceleration();
        r.a0 = -r.amax;
    }

    if (r.af > r.dmax) {
        finalCorrectionDuration_ = (r.af - r.dmax) / r.j;
        finalCorrectionJerk_ = r.j;
        forceCalculationIntoValidAccelerationRangeForFinalAcceleration(r.dmax);
    } else if (r.af < -r.dmax) {
        finalCorrectionDuration_ = (-r.dmax - r.af) / r.j;
        finalCorrectionJerk_ = -r.j;
        forceCalculationIntoValidAccelerationRangeForFinalAcceleration(-r.dmax);
    }
}

void ResidualPathCalculationFiniteJerkZrv::forceCalculationIntoValidAccelerationRangeForInitialAcceleration()
{
    PositioningBoundaryConditionZRV& r = boundaryConditions_;
    const double t = initialCorrectionDuration_;
    const double jerk = initialCorrectionJerk_;
    const double v0 = r.v0;
    const double a0 = r.a0;
    // Constant-jerk motion over t. For v0 = 0, a0 = 5, jerk = -4 and t = 0.5 the velocity becomes
    // 2.5 - 0.5 = 2, and 0.625 - 0.083 = 0.542 is taken off the path. The path uses the local copy
    // of v0, the velocity at the start of the ramp.
    r.v0 = v0 + a0 * t + 0.5 * jerk * t * t;
    r.s -= (v0 + (0.5 * a0 + jerk * t * Constants::ReciprocalOf6) * t) * t;
}

void ResidualPathCalculationFiniteJerkZrv::forceCalculationIntoValidAccelerationRangeForFinalAcceleration(
    double acceleration)
{
    PositioningBoundaryConditionZRV& r = boundaryConditions_;
    const double t = finalCorrectionDuration_;
    const double jerk = finalCorrectionJerk_;
    r.af = acceleration;
    // Steps back to the velocity at the start of the final ramp. It must precede the path line,
    // which integrates forward from that velocity. With acceleration = 3, jerk = 4 and t = 0.5, vf
    // drops by 1.5 + 0.5 = 2.
    r.vf -= acceleration * t + 0.5 * jerk * t * t;
    r.s -= (r.vf + (0.5 * acceleration + jerk * t * Constants::ReciprocalOf6) * t) * t;
}

double ResidualPathCalculationFiniteJerkZrv::calculateVelocityAfterOneFlankedPhase1() const
{
    const PositioningBoundaryConditionZRV& r = boundaryConditions_;
    const double change = 0.5 * r.a0Pow2 * r.jInverse;
    // Squaring loses the sign of a0, so it is restored here: with |a0| = 2 and j = 4 the change is
    // 0.5, added for a0 = 2 and subtracted for a0 = -2.
    return r.a0 >= 0.0 ? r.v0 + change : r.v0 - change;
}

double ResidualPathCalculationFiniteJerkZrv::calculateVelocityBeforeOneFlankedPhase3() const
{
    const PositioningBoundaryConditionZRV& r = boundaryConditions_;
    const double change = 0.5 * r.afPow2 * r.jInverse;
    // The signs are opposite to the initial side because this looks back in time: a ramp up to a
    // positive af gains velocity, so it has to begin below vf.
    return r.af >= 0.0 ? r.vf - change : r.vf + change;
}

void ResidualPathCalculationFiniteJerkZrv::splitVelocityRange()
{
    const PositioningBoundaryConditionZRV& r = boundaryConditions_;
    const double twoAmax2 = 2.0 * r.amax * r.amax;
    const double twoDmax2 = 2.0 * r.dmax * r.dmax;
    const double halfJInverse = 0.5 * r.jInverse;

    // Thresholds 1 and 3 are the velocities reached when the acceleration just touches its limit
    // and returns to zero at once; threshold 2 needs one ramp only. With v0 = 0, a0 = 1, amax = 2
    // and j = 4 they are -0.875, 0.125 and 0.875. They rise in this order only while |a0| <= amax,
    // and likewise |af| <= dmax, which the earlier correction ensures.
    composingThreshold1_ = r.v0 + (r.a0Pow2 - twoAmax2) * halfJInverse;
    composingThreshold2_ = calculateVelocityAfterOneFlankedPhase1();
    composingThreshold3_ = r.v0 + (twoAmax2 - r.a0Pow2) * halfJInverse;
    decomposingThreshold1_ = r.vf + (r.afPow2 - twoDmax2) * halfJInverse;
    decomposingThreshold2_ = calculateVelocityBeforeOneFlankedPhase3();
    decomposingThreshold3_ = r.vf + (twoDmax2 - r.afPow2) * halfJInverse;

    // The list also splits at +-Epsilon: at standstill no cruising phase can make up a
    // residual distance.
    const double offered[] = {maximumVelocity_,       Constants::Epsilon,     composingThreshold1_,
                              decomposingThreshold1_, composingThreshold2_,   decomposingThreshold2_,
                              composingThreshold3_,   decomposingThreshold3_, -Constants::Epsilon,
                              -maximumVelocity_};
    velocityList_.clear();
    for (const double velocity : offered) {
        const double magnitude = std::fabs(velocity);
        // Drops thresholds outside the permitted velocities and those practically at zero. If the
        // maximum velocity is below ZeroTolerance nothing can pass, and asking for the list then
        // throws.
        if (magnitude <= maximumVelocity_ && magnitude >= Constants::ZeroTolerance) {
            velocityList_.add(velocity);
        }
    }
    velocityList_.sort();
}

void ResidualPathCalculationFiniteJerkZrv::calculateCompletenessOfAccelerationPhases(double v)
{
    std::uint32_t composing = 0;
    // Tested from the lowest threshold upwards, so the first match is the right interval, and a
    // velocity exactly on a threshold counts to the interval below it. With v0, vf, a0 and af at
    // 0, both limits 2 and j = 4, the thresholds on each side are -1, 0 and 1: v = 2 gives 0, v =
    // 0.5 gives 4 + 1 = 5, and v = -2 gives 12 + 3 = 15.
    if (composingThreshold1_ >= v) {
        composing = 12;
    } else if (composingThreshold2_ >= v) {
        composing = 8;
    } else if (composingThreshold3_ >= v) {
        composing = 4;
    }

    std::uint32_t decomposing = 0;
    if (decomposingThreshold1_ >= v) {
        decomposing = 3;
    } else if (decomposingThreshold2_ >= v) {
        decomposing = 2;
    } else if (decomposingThreshold3_ >= v) {
        decomposing = 1;
    }
    configuration_ = composing + decomposing;
}

void ResidualPathCalculationFiniteJerkZrv::setConfigurationWithVelocity(double v)
{
    calculateCompletenessOfAccelerationPhases(v);
    composedPathCalculator_.setAccelerationCharacteristic(characteristics_.getAccelerationCharacteristic(configuration_));
}

double ResidualPathCalculationFiniteJerkZrv::calculateLengthOfResidualPath(double v)
{
    const double distance = composedPathCalculator_.calculateAndReturnResidualPath(v);
    // Remembered for the composition, so the last evaluation before composeTrajectory must be the
    // one at the chosen velocity.
    lastResidualDistance_ = distance;
    velocityOfLastResidualDistance_ = v;
    return distance;
}

Math::PolynomialRoots& ResidualPathCalculationFiniteJerkZrv::getRootsOfRemainingCruisingDistance(double v)
{
    // This replaces the current characteristic but leaves the stored velocity and distance alone.
    // Configure and evaluate again before composing a trajectory.
    setConfigurationWithVelocity(v);
    return composedPathCalculator_.getRoots();
}

void ResidualPathCalculationFiniteJerkZrv::composeTrajectory(double tolerance)
{
    calculateTimeStamps4Phases(tolerance);
    compoundPathOfRequiredMotion(tolerance);
}

void ResidualPathCalculationFiniteJerkZrv::calculateDurationsOfChanges(double& composing, double& decomposing)
{
    // Works the durations out afresh and stores none of them, so it can be called before
    // composeTrajectory. The cruising phase is in neither sum.
    const double v = velocityOfLastResidualDistance_;
    const PhaseDurations c = composedPathCalculator_.calculateAndReturnTimeStampsForComposingPhases(v);
    const PhaseDurations d = composedPathCalculator_.calculateAndReturnTimeStampsForDecomposingPhases(v);
    composing = initialCorrectionDuration_ + c[0] + c[1] + c[2];
    decomposing = d[0] + d[1] + d[2] + finalCorrectionDuration_;
}

void ResidualPathCalculationFiniteJerkZrv::calculateTimeStamps4Phases(double tolerance)
{
    // A residual within the tolerance counts as zero, so no tiny cruising phase arises from
    // rounding. The stored value itself is changed, and getLastResidualDistance then returns 0.
    if (std::fabs(lastResidualDistance_) <= tolerance) {
        lastResidualDistance_ = 0.0;
    }
    const double v = velocityOfLastResidualDistance_;
    composingDurations_ = composedPathCalculator_.calculateAndReturnTimeStampsForComposingPhases(v);
    decomposingDurations_ = composedPathCalculator_.calculateAndReturnTimeStampsForDecomposingPhases(v);

    cruisingDuration_ = 0.0;
    // Avoids dividing by a velocity near zero; the cruising duration then stays 0. Otherwise
    // distance and velocity need the same sign: -6 at v = -2 cruises for 3, while 3 at v = -1.5
    // would take -2 and throws.
    if (std::fabs(v) >= Constants::ZeroTolerance) {
        cruisingDuration_ = lastResidualDistance_ / v;
        if (cruisingDuration_ <= -Constants::Epsilon) {
            throw RefPosGeneratorGeneralPositioning("Cruising phase takes negative time!");
        }
    }
}

void ResidualPathCalculationFiniteJerkZrv::compoundPathOfRequiredMotion(double tolerance)
{
    // Up to nine phases can be added below, so MaxNumberOfPhases must not be smaller than nine.
    constexpr std::uint32_t capacity = JerkControlledTrajectory::MaxNumberOfPhases;
    double durations[capacity] = {};
    double jerks[capacity] = {};
    std::uint32_t count = 0;
    const auto addPhase = [&](double duration, double jerk) {
        // Skips empty phases and packs the rest without gaps. It also swallows a cruising duration
        // slightly below zero, which the earlier check lets pass.
        if (duration > 0.0) {
            durations[count] = duration;
            jerks[count] = jerk;
            ++count;
        }
    };

    const double composingJerk = composedPathCalculator_.getComposingJerkValue();
    const double decomposingJerk = composedPathCalculator_.getDecomposingJerkValue();
    addPhase(initialCorrectionDuration_, initialCorrectionJerk_);
    // Each section is a ramp, a hold at constant acceleration and a ramp back with the opposite
    // jerk. The order of these calls is the order of motion in time.
    addPhase(composingDurations_[0], composingJerk);
    addPhase(composingDurations_[1], 0.0);
    addPhase(composingDurations_[2], -composingJerk);
    addPhase(cruisingDuration_, 0.0);
    addPhase(decomposingDurations_[0], decomposingJerk);
    addPhase(decomposingDurations_[1], 0.0);
    addPhase(decomposingDurations_[2], -decomposingJerk);
    addPhase(finalCorrectionDuration_, finalCorrectionJerk_);

    trajectory_.reset();
    // Starts from the uncorrected state because the initial correction is itself the first phase;
    // the corrected values would count it twice.
    trajectory_.setInitialPositions(0.0, initialVelocity_, initialAcceleration_);
    trajectory_.setJerkPhases(count, durations, jerks);
    // Removes rounding error by setting the end exactly to the requested length. A larger
    // deviation is left visible in the end position.
    if (std::fabs(trajectory_.getEndPosition() - uncorrectedPathLength_) < tolerance) {
        trajectory_.forceEndPosition(uncorrectedPathLength_);
    }
}

} // namespace RefValueChain
