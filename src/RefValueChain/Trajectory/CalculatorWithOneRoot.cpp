/*
 * Keeps one range's coefficients, replaced as a whole by setCoefficients, and evaluates its path
 * length.
 */
#include "RefValueChain/Trajectory/CalculatorWithOneRoot.hpp"

namespace RefValueChain {

void CalculatorWithOneRoot::setCoefficients(double k0, const Term& polynomial, double r0, double r1, double rv,
                                            double m0, double m1) noexcept
{
    k0_ = k0;
    polynomial_ = polynomial;
    r0_ = r0;
    r1_ = r1;
    rv_ = rv;
    m0_ = m0;
    m1_ = m1;
}

double CalculatorWithOneRoot::calculateLengthOfResidualPath(double v) const
{
    // Once the radicand falls to zero, just the constant and the polynomial remain.
    return k0_ + polynomialOf(polynomial_, v) + (m0_ + m1_ * v) * rootOf(r0_ + r1_ * (v - rv_));
}

} // namespace RefValueChain
