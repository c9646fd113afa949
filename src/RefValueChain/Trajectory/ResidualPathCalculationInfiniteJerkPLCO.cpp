#include "RefValueChain/Trajectory/ResidualPathCalculationInfiniteJerkPLCO.hpp"

#include "Math/BasicMathConstants.hpp"
#include "RefValueChain/Algorithms/PositioningParameters.hpp"
#include "RefValueChain/Physics/MovementValues.hpp"
#include "RefValueChain/RefPosGeneratorException.hpp"

#include <cmath>

namespace RefValueChain {

namespace {
constexpr double ZeroTolerance = Math::BasicMathConstants<double>::ZeroTolerance;
} // namespace

ResidualPathCalculationInfiniteJerkPLCO::ResidualPathCalculationInfiniteJerkPLCO(
    ComposingPathCalculatorInfiniteJerkPLCO& composer, ComposingPathCalculatorInfiniteJerkPLCO& decomposer) noexcept
    : AbstractResidualPathCalculationPLCO(composer, decomposer)
{
}

void ResidualPathCalculationInfiniteJerkPLCO::initialize(const Physics::MovementValues& movementValues,
                                                         const PositioningParameters& parameters)
{
    takeOverMove(movementValues, parameters);
    const TargetPositionDescription& target = parameters.getTargetPositionDescription();

    const double A = parameters.getAccelerationThreshold();
    const double D = parameters.getDecelerationThreshold();
    composer_.initializeAsComposer(initialVelocity_, initialAcceleration_, A, D);
    decomposer_.initializeAsDecomposer(target.targetVelocity, target.targetAcceleration, A, D);
    largestChangeCoefficient_ = 0.5 / A + 0.5 / D;

    combineVelocityThresholds();
    initialized_ = true;
}

void ResidualPathCalculationInfiniteJerkPLCO::combineVelocityThresholds()
{
    velocities_.clear();
    velocities_.add(maximumVelocity_);
    const double composerVelocity = composer_.getVelocityThreshold(1);
    if (std::fabs(composerVelocity) < maximumVelocity_) {
        velocities_.add(composerVelocity);
    }
    velocities_.add(0.0);
    const double decomposerVelocity = decomposer_.getVelocityThreshold(1);
    if (std::fabs(decomposerVelocity) < maximumVelocity_) {
        velocities_.add(decomposerVelocity);
    }
    velocities_.add(-maximumVelocity_);
    velocities_.sort();
}

void ResidualPathCalculationInfiniteJerkPLCO::setConfigurationWithVelocity(double v)
{
    configuredVelocity_ = v;
    coefficients_ = ResidualPathInfiniteJerkCoefficients{};
    composer_.setConfigurationWithVelocity(v, coefficients_);
    decomposer_.setConfigurationWithVelocity(v, coefficients_);
}

double ResidualPathCalculationInfiniteJerkPLCO::calculateLengthOfResidualPath(double v)
{
    lastVelocity_ = v;
    lastResidual_ = distanceToGo_ - coefficients_.valueAt(v);
    return lastResidual_;
}

double ResidualPathCalculationInfiniteJerkPLCO::getRootOfRemainingCruisingDistance(double v)
{
    setConfigurationWithVelocity(v);
    // (Measured against the changes' own coefficients: at high limits, 1e13 say, even their
    // sum lies below the zero tolerance.)
    const double k2 = coefficients_.k2;
    if (std::fabs(k2) < ZeroTolerance * largestChangeCoefficient_) {
        // Slowing down (or speeding up) at one end and the other with the same limit: the
        // distance of the two changes does not depend on v, so R is constant in this
        // range and any velocity of it is as good as another.
        calculateLengthOfResidualPath(v);
        return v;
    }
    // R(v) = R(w) - k2 (v - w) (v + w) about any speed w, so the root's speed is
    // sqrt(w^2 + R(w) / k2). About the speed where a change has no length (or standstill),
    // whichever lies nearest the root, R(w) is as exact as the phases, where in powers of v
    // the changes' distances of a fast start or end over a low limit would cancel into a
    // residual of rounding: a move of 0.024 at 2e8 u/s, slowing down at 30 u/s^2 into an
    // end at that speed, counts distances of 7e14.
    // (Which speed that is, the root in powers of v tells well enough.)
    const double rough = std::sqrt(std::max(0.0, (distanceToGo_ - coefficients_.valueAt(0.0)) / k2));
    double w = 0.0;
    for (std::uint32_t i = 0; i < coefficients_.numberOfTerms; ++i) {
        const double origin = std::fabs(coefficients_.terms[i].kv);
        if (std::fabs(origin - rough) < std::fabs(w - rough)) {
            w = origin;
        }
    }
    const double q = (distanceToGo_ - coefficients_.valueAt(w)) / k2;
    const double x = w * w + q; // the root's square
    // (Relative to the squares of the speeds and of the distances' sizes that x is made of.)
    const double magnitude = w * w + (std::fabs(distanceToGo_) + coefficients_.magnitudeAt(w)) / std::fabs(k2);
    if (x < -ZeroTolerance * std::max(1.0, magnitude)) {
        throw RefPosGeneratorPositioningUnableToCreateMotionProfiles("Negative radicand in root!");
    }
    // Every positive x is a cruising velocity, however small: a short move at a low
    // acceleration cruises far below the zero tolerance (a move of 1e-4 at 1e-9 peaks at
    // 4.5e-7, x = 2e-13), and one planned without it has no phases and ends at once.
    double root = 0.0;
    if (x > 0.0) {
        // w + q / (w + sqrt(x)): the root's distance from w without the cancellation of
        // sqrt(x) - w.
        root = w + q / (w + std::sqrt(x));
        if (v < 0.0) {
            root = -root;
        }
    }
    // The root is rounded to a velocity: its residual is what that velocity leaves.
    calculateLengthOfResidualPath(root);
    return root;
}

} // namespace RefValueChain
