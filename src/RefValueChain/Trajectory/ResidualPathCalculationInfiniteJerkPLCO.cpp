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
    residualCoefficient0_ = distanceToGo_ - coefficients_.k0;
    residualCoefficient2_ = -coefficients_.k2;
}

double ResidualPathCalculationInfiniteJerkPLCO::calculateLengthOfResidualPath(double v)
{
    lastVelocity_ = v;
    lastResidual_ = residualCoefficient0_ + residualCoefficient2_ * v * v;
    return lastResidual_;
}

double ResidualPathCalculationInfiniteJerkPLCO::getRootOfRemainingCruisingDistance(double v)
{
    setConfigurationWithVelocity(v);
    // (Measured against the changes' own coefficients: at high limits, 1e13 say, even their
    // sum lies below the zero tolerance.)
    if (std::fabs(coefficients_.k2) < ZeroTolerance * largestChangeCoefficient_) {
        // Slowing down (or speeding up) at one end and the other with the same limit: the
        // distance of the two changes does not depend on v, so R is constant in this
        // range and any velocity of it is as good as another.
        calculateLengthOfResidualPath(v);
        return v;
    }
    const double x = (distanceToGo_ - coefficients_.k0) / coefficients_.k2;
    if (x < -ZeroTolerance) {
        throw RefPosGeneratorPositioningUnableToCreateMotionProfiles("Negative radicand in root!");
    }
    // Every positive x is a cruising velocity, however small: a short move at a low
    // acceleration cruises far below the zero tolerance (a move of 1e-4 at 1e-9 peaks at
    // 4.5e-7, x = 2e-13), and one planned without it has no phases and ends at once.
    double root = 0.0;
    if (x > 0.0) {
        root = std::sqrt(x);
        if (v < 0.0) {
            root = -root;
        }
    }
    lastVelocity_ = root;
    lastResidual_ = 0.0;
    return root;
}

} // namespace RefValueChain
