/*
 * Sums a constant and two velocity polynomials; a later setCoefficients replaces all three parts,
 * so results never mix two sets.
 */
#include "RefValueChain/Trajectory/Degree2Calculator.hpp"

namespace RefValueChain {

void Degree2Calculator::setCoefficients(double k0, const Term& first, const Term& second) noexcept
{
    k0_ = k0;
    first_ = first;
    second_ = second;
}

double Degree2Calculator::calculateLengthOfResidualPath(double v) const
{
    return k0_ + polynomialOf(first_, v) + polynomialOf(second_, v);
}

} // namespace RefValueChain
