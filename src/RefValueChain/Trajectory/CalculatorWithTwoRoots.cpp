/*
 * Keeps the coefficients of a range with two root terms and evaluates its path length.
 */
#include "RefValueChain/Trajectory/CalculatorWithTwoRoots.hpp"

namespace RefValueChain {

void CalculatorWithTwoRoots::setCoefficients(double k0, double r0, double r1, double rv, double m0, double m1,
                                             double s0, double s1, double sv, double q0, double q1) noexcept
{
    k0_ = k0;
    r0_ = r0;
    r1_ = r1;
    rv_ = rv;
    m0_ = m0;
    m1_ = m1;
    s0_ = s0;
    s1_ = s1;
    sv_ = sv;
    q0_ = q0;
    q1_ = q1;
}

double CalculatorWithTwoRoots::calculateLengthOfResidualPath(double v) const
{
    // Each radicand is clamped separately: with r0 = 4, r1 = -1 and rv = 0, the first root is 0
    // from v = 4 upwards.
    return k0_ + (m0_ + m1_ * v) * rootOf(r0_ + r1_ * (v - rv_)) + (q0_ + q1_ * v) * rootOf(s0_ + s1_ * (v - sv_));
}

} // namespace RefValueChain
