/*
 * Evaluates a parabola without a linear term, so v and -v give the same length.
 */
#include "RefValueChain/Trajectory/JerkInfiniteCalculator.hpp"

namespace RefValueChain {

void JerkInfiniteCalculator::setCoefficients(double k0, double k2) noexcept
{
    k0_ = k0;
    k2_ = k2;
}

double JerkInfiniteCalculator::calculateLengthOfResidualPath(double v) const
{
    return k0_ + k2_ * v * v;
}

} // namespace RefValueChain
