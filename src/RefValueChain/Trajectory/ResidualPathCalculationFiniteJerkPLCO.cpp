/*
 * Builds the residual path R(v) of a jerk-limited move as one set of coefficients and evaluates it
 * with the calculator whose closed form fits them. initialize prepares both ends of the move and
 * the sorted candidate velocities; setConfigurationWithVelocity then fixes the formula for one
 * range, and calculateLengthOfResidualPath evaluates it. The formula stays in force until the next
 * configuration, so a velocity from another range needs a new one first.
 */
#include "RefValueChain/Trajectory/ResidualPathCalculationFiniteJerkPLCO.hpp"

#include "RefValueChain/Algorithms/PositioningParameters.hpp"
#include "RefValueChain/Physics/MovementValues.hpp"

#include <cmath>

namespace RefValueChain {

// The active calculator is a member of this object, so the pointer is valid from the start; a
// memberwise copy would point into the original, hence the deleted copying.
ResidualPathCalculationFiniteJerkPLCO::ResidualPathCalculationFiniteJerkPLCO(
    ComposingPathCalculatorFiniteJerkPLCO& composer, ComposingPathCalculatorFiniteJerkPLCO& decomposer) noexcept
    : AbstractResidualPathCalculationPLCO(composer, decomposer), activeCalculator_(&degree2Calculator_)
{
}

void ResidualPathCalculationFiniteJerkPLCO::initialize(const Physics::MovementValues& movementValues,
                                                       const PositioningParameters& parameters)
{
    // Must come first: the start state and the velocity limit used below are taken over here.
    takeOverMove(movementValues, parameters);
    const TargetPositionDescription& target = parameters.getTargetPositionDescription();

    const double A = parameters.getAccelerationThreshold();
    const double D = parameters.getDecelerationThreshold();
    const double J = parameters.getJerk();
    composer_.initializeAsComposer(initialVelocity_, initialAcceleration_, A, D, J, maximumVelocity_);
    decomposer_.initializeAsDecomposer(target.targetVelocity, target.targetAcceleration, A, D, J);

    combineVelocityThresholds();
    // Set last, so a call that throws on the way does not mark the object as initialised.
    initialized_ = true;
}

void ResidualPathCalculationFiniteJerkPLCO::combineVelocityThresholds()
{
    velocities_.clear();
    // The limits first: a threshold that rounds to within the list's resolution of one
    // (the end velocity mirrored, say) must not take its place at the end of the list,
    // where the residual of a velocity a few roundings off the start or end velocity may
    // differ by the square root of that rounding.
    velocities_.add(maximumVelocity_);
    // The strict comparisons below drop thresholds at or beyond the limit: with a limit of 10, 9.5
    // is kept while 10 and -12 are not.
    velocities_.add(-maximumVelocity_);
    const std::uint8_t composerThresholds = composer_.getNumberOfVelocityThresholds();
    for (std::uint8_t i = 0; i < composerThresholds; ++i) {
        const double t = composer_.getVelocityThreshold(i);
        if (std::fabs(t) < maximumVelocity_) {
            velocities_.add(t);
        }
    }
    const std::uint8_t decomposerThresholds = decomposer_.getNumberOfVelocityThresholds();
    for (std::uint8_t i = 0; i < decomposerThresholds; ++i) {
        const double t = decomposer_.getVelocityThreshold(i);
        if (std::fabs(t) < maximumVelocity_) {
            velocities_.add(t);
        }
    }
    velocities_.sort();
}

void ResidualPathCalculationFiniteJerkPLCO::setConfigurationWithVelocity(double v)
{
    configuredVelocity_ = v;
    // Both ends write into the same coefficients, so terms of the previous range must be cleared
    // first.
    coefficients_ = ResidualPathFiniteJerkCoefficients{};
    composer_.setConfigurationWithVelocity(v, coefficients_);
    decomposer_.setConfigurationWithVelocity(v, coefficients_);
    // The ends have already subtracted their constant parts: with 100 to go and parts of 12 and 8,
    // k0 goes from -20 to 80.
    coefficients_.k0 += distanceToGo_;

    const ResidualPathFiniteJerkCoefficients& c = coefficients_;
    // (A term not in use is all 0.)
    switch (c.numberOfRootTerms) {
    case 0:
        degree2Calculator_.setCoefficients(c.k0, c.polynomialTerms[0], c.polynomialTerms[1]);
        activeCalculator_ = &degree2Calculator_;
        break;
    case 1: {
        const ResidualPathFiniteJerkCoefficients::RootTerm& t = c.rootTerms[0];
        // Only the first polynomial term is passed on, so beside a root term the ends may leave no
        // second one; it would drop out of R.
        calculatorWithOneRoot_.setCoefficients(c.k0, c.polynomialTerms[0], t.r0, t.r1, t.rv, t.m0, t.m1);
        activeCalculator_ = &calculatorWithOneRoot_;
        break;
    }
    // Two root terms leave no place for a polynomial term, and any count above two would also land
    // here with just the first two read.
    default: {
        const ResidualPathFiniteJerkCoefficients::RootTerm& t = c.rootTerms[0];
        const ResidualPathFiniteJerkCoefficients::RootTerm& u = c.rootTerms[1];
        calculatorWithTwoRoots_.setCoefficients(c.k0, t.r0, t.r1, t.rv, t.m0, t.m1, u.r0, u.r1, u.rv, u.m0, u.m1);
        activeCalculator_ = &calculatorWithTwoRoots_;
        break;
    }
    }
}

double ResidualPathCalculationFiniteJerkPLCO::calculateLengthOfResidualPath(double v)
{
    // The trajectory is composed for the last evaluation, so the chosen velocity has to be the
    // last one evaluated.
    lastVelocity_ = v;
    lastResidual_ = activeCalculator_->calculateLengthOfResidualPath(v);
    return lastResidual_;
}

} // namespace RefValueChain
