/*
 * Works out one end of a move with constant acceleration: the distance of a velocity change and
 * the phases that produce it. Initializing stores the start state in one record handed to the
 * three sequences. Configuring with a velocity then picks the active sequence, on which distance,
 * coefficients and phases all depend, so it has to come before them.
 */
#include "RefValueChain/Trajectory/ComposingPathCalculatorInfiniteJerkPLCO.hpp"

#include "RefValueChain/Trajectory/AccelerationControlledTrajectory.hpp"

namespace RefValueChain {

ComposingPathCalculatorInfiniteJerkPLCO::ComposingPathCalculatorInfiniteJerkPLCO() noexcept : activeSequence_(&sd_)
{
}

// Leaves the active sequence as it was, so a velocity must be configured again after each
// initialization.
void ComposingPathCalculatorInfiniteJerkPLCO::initialize(double velocity, double speedUpLimit, double slowDownLimit)
{
    initialValues_.initialVelocity = velocity;
    initialValues_.accelerationLimit = speedUpLimit;
    initialValues_.decelerationLimit = slowDownLimit;
    initialValues_.initialVelocityPow2 = velocity * velocity;
    // A start from standstill counts as forward.
    movingBackward_ = velocity < 0.0;
    directionFactor_ = movingBackward_ ? -1.0 : 1.0;
    sdsu_.setInitialValues(&initialValues_);
    su_.setInitialValues(&initialValues_);
    sd_.setInitialValues(&initialValues_);
    thresholds_[0] = 0.0;
    thresholds_[1] = velocity;
}

void ComposingPathCalculatorInfiniteJerkPLCO::initializeAsComposer(double initialVelocity, double,
                                                                   double accelerationLimit, double decelerationLimit)
{
    initialize(initialVelocity, accelerationLimit, decelerationLimit);
    decomposer_ = false;
}

void ComposingPathCalculatorInfiniteJerkPLCO::initializeAsDecomposer(double endVelocity, double,
                                                                     double accelerationLimit,
                                                                     double decelerationLimit)
{
    // Run backwards in time, braking to the final velocity is speeding up from it, hence the
    // exchanged limits.
    initialize(endVelocity, decelerationLimit, accelerationLimit);
    decomposer_ = true;
}

void ComposingPathCalculatorInfiniteJerkPLCO::setConfigurationWithVelocity(double v)
{
    const double x = directionFactor_ * v;
    // With a start velocity of -2, v = -3 gives x = 3 > 2 and selects SU, v = -1 gives SD, and v =
    // 1 gives x = -1 and SDSU. At v = -2 the comparison is strict, so SD applies.
    if (x > directionFactor_ * initialValues_.initialVelocity) {
        activeSequence_ = &su_;
    } else if (x <= 0.0) {
        activeSequence_ = &sdsu_;
    } else {
        activeSequence_ = &sd_;
    }
}

void ComposingPathCalculatorInfiniteJerkPLCO::setConfigurationWithVelocity(
    double v, ResidualPathInfiniteJerkCoefficients& coefficients)
{
    setConfigurationWithVelocity(v);
    activeSequence_->extractPathCoefficients(coefficients, movingBackward_);
}

double ComposingPathCalculatorInfiniteJerkPLCO::calculateRequiredDistance(double v)
{
    // The sequences measure in the direction of the start velocity.
    requiredDistance_ = directionFactor_ * activeSequence_->calculateLengthOfComposingDistance(v);
    return requiredDistance_;
}

double ComposingPathCalculatorInfiniteJerkPLCO::getVelocityThreshold(std::uint8_t i) const
{
    return i == 0 ? thresholds_[0] : thresholds_[1];
}

void ComposingPathCalculatorInfiniteJerkPLCO::addPhasesForLastCalculation(
    AccelerationControlledTrajectory& trajectory) const
{
    // Uses the stored last velocity with whichever sequence is active; both must belong to the
    // same range.
    if (decomposer_) {
        activeSequence_->addDecomposerPhasesForLastCalculation(lastVelocity_, trajectory, directionFactor_);
    } else {
        activeSequence_->addComposerPhasesForLastCalculation(lastVelocity_, trajectory, directionFactor_);
    }
}

} // namespace RefValueChain
