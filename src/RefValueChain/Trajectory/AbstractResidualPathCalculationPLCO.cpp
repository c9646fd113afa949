/*
 * Turns the last evaluated pair of velocity and residual distance into a duration or a complete
 * trajectory. takeOverMove stores the move; lastVelocity_ and lastResidual_ are only read here, so
 * an evaluation has to set them before a duration or a trajectory is requested. The duration
 * methods and composeTrajectory share one cruise calculation and therefore agree on its length and
 * on which residuals are rejected.
 */
#include "RefValueChain/Trajectory/AbstractResidualPathCalculationPLCO.hpp"

#include "RefValueChain/Algorithms/PositioningParameters.hpp"
#include "RefValueChain/Physics/MovementValues.hpp"
#include "RefValueChain/RefPosGeneratorException.hpp"
#include "RefValueChain/Trajectory/AccelerationControlledTrajectory.hpp"
#include "RefValueChain/Trajectory/ComposingPathCalculatorFiniteJerkPLCO.hpp"
#include "RefValueChain/Trajectory/ComposingPathCalculatorInfiniteJerkPLCO.hpp"
#include "RefValueChain/Trajectory/JerkControlledTrajectory.hpp"

#include <cfloat>
#include <cmath>
#include <limits>

namespace RefValueChain {

namespace {

// A phase without change of velocity, in the trajectory's own kind of phase.
void addCruisingPhase(JerkControlledTrajectory& trajectory, double duration)
{
    trajectory.addJerkPhase(duration, 0.0);
}

void addCruisingPhase(AccelerationControlledTrajectory& trajectory, double duration)
{
    trajectory.addAccelerationPhase(duration, 0.0);
}

// The acceleration the composed phases start from: a jerk-limited composer may step an
// acceleration it cannot ramp down in time (the axis hands that step out in its first
// cycle); an acceleration-limited profile has none of its own.
double startAccelerationOf(const ComposingPathCalculatorFiniteJerkPLCO& composer, double)
{
    return composer.getStartAcceleration();
}

// The second parameter exists so that one call in composeTrajectory fits both kinds of composer;
// overload resolution picks the source of the acceleration.
double startAccelerationOf(const ComposingPathCalculatorInfiniteJerkPLCO&, double initialAcceleration)
{
    return initialAcceleration;
}

} // namespace

template <typename Composer, typename Trajectory>
void AbstractResidualPathCalculationPLCO<Composer, Trajectory>::takeOverMove(
    const Physics::MovementValues& movementValues, const PositioningParameters& parameters)
{
    initialized_ = false;
    // Not a number compares unequal to every velocity, so no velocity can pass for the configured
    // one after a new move was taken over.
    configuredVelocity_ = std::numeric_limits<double>::quiet_NaN();
    distanceToGo_ = parameters.getTargetPositionDescription().targetPosition;
    maximumVelocity_ = parameters.getCruisingVelocity();
    initialVelocity_ = movementValues.velocity;
    initialAcceleration_ = movementValues.acceleration;
}

template <typename Composer, typename Trajectory>
double AbstractResidualPathCalculationPLCO<Composer, Trajectory>::cruisingDurationOfLastCalculation(
    double errorThreshold) const noexcept
{
    const double v = lastVelocity_;
    // Rounding residue is dropped before the division, as a tiny residual of the wrong sign would
    // otherwise yield a negative duration and reject a usable solution. With v = -2, a residual of
    // -6 gives a cruise of 3, while +6 gives -3, which the callers refuse.
    const double r = std::fabs(lastResidual_) <= errorThreshold ? 0.0 : lastResidual_;
    if (v > DBL_EPSILON || v < -DBL_EPSILON) {
        return r / v;
    }
    return 0.0;
}

template <typename Composer, typename Trajectory>
double AbstractResidualPathCalculationPLCO<Composer, Trajectory>::calculateDurationOfLastCalculation(
    double errorThreshold) const
{
    double slope = 0.0;
    return calculateDurationOfLastCalculation(errorThreshold, slope);
}

template <typename Composer, typename Trajectory>
double AbstractResidualPathCalculationPLCO<Composer, Trajectory>::calculateDurationOfLastCalculation(
    double errorThreshold, double& slope) const
{
    const double cruisingDuration = cruisingDurationOfLastCalculation(errorThreshold);
    if (cruisingDuration < 0.0) {
        slope = std::numeric_limits<double>::quiet_NaN();
        return std::numeric_limits<double>::quiet_NaN();
    }
    const double v = lastVelocity_;
    double composerLead = 0.0;
    double decomposerLead = 0.0;
    const double duration = composer_.calculateRequiredDuration(v, composerLead) + cruisingDuration +
                            decomposer_.calculateRequiredDuration(v, decomposerLead);
    // With a cruise of 3, leads of 0.5 each and v = 2, the slope is -(3 + 0.5 + 0.5) / 2 = -2. It
    // needs a velocity other than zero.
    slope = -(cruisingDuration + composerLead + decomposerLead) / v;
    return duration;
}

template <typename Composer, typename Trajectory>
void AbstractResidualPathCalculationPLCO<Composer, Trajectory>::calculateDurationsOfChanges(double& composing,
                                                                                         double& decomposing)
{
    // The leads matter only for the slope, so both calls write to the same variable and it is
    // discarded. The sign of the residual is not checked here.
    double lead = 0.0;
    composing = composer_.calculateRequiredDuration(lastVelocity_, lead);
    decomposing = decomposer_.calculateRequiredDuration(lastVelocity_, lead);
}

template <typename Composer, typename Trajectory>
void AbstractResidualPathCalculationPLCO<Composer, Trajectory>::composeTrajectory(double errorThreshold)
{
    const double v = lastVelocity_;
    const double cruisingDuration = cruisingDurationOfLastCalculation(errorThreshold);
    // Tested before the reset, so a rejected solution leaves the trajectory composed earlier
    // untouched.
    if (cruisingDuration < 0.0) {
        throw RefPosGeneratorException("Invalid solution for path calculation according to PLCO");
    }

    trajectory_.reset();
    // Has to follow reset(), which zeroes the start values, and precede the first phase, because
    // each phase continues from the end state of the one before. Positions count from 0, as the
    // distance to go is relative to the start.
    trajectory_.setInitialPositions(0.0, initialVelocity_, startAccelerationOf(composer_, initialAcceleration_));
    composer_.setVelocityForLastCalculation(v);
    composer_.addPhasesForLastCalculation(trajectory_);
    if (cruisingDuration > 0.0) {
        // The composing phases reach v without acceleration only up to rounding; a
        // residue of a few 1e-12 (it grows with the limits) held through a long cruise
        // would drift velocity and position, so the cruise starts exactly at v.
        trajectory_.forceEndVelocity(v);
        trajectory_.forceEndAcceleration(0.0);
        addCruisingPhase(trajectory_, cruisingDuration);
    }
    decomposer_.setVelocityForLastCalculation(v);
    decomposer_.addPhasesForLastCalculation(trajectory_);
    // Read before the end is forced, otherwise it would merely repeat the target: phases that end
    // at 9.999 for a distance of 10 leave 9.999 here, while the trajectory ends at 10.
    plannedEndPosition_ = trajectory_.getEndPosition();
    trajectory_.forceEndPosition(trajectory_.getInitialPosition() + distanceToGo_);
}

// The member definitions are visible in this translation unit only and the header declares these
// instantiations extern, so another pair of composer and trajectory needs its own line here.
template class AbstractResidualPathCalculationPLCO<ComposingPathCalculatorFiniteJerkPLCO, JerkControlledTrajectory>;
template class AbstractResidualPathCalculationPLCO<ComposingPathCalculatorInfiniteJerkPLCO,
                                                   AccelerationControlledTrajectory>;

} // namespace RefValueChain
