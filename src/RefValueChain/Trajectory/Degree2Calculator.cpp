#include "RefValueChain/Trajectory/Degree2Calculator.hpp"

namespace RefValueChain {

void Degree2Calculator::setCoefficients(double k0, double k1, double k2) noexcept
{
    k0_ = k0;
    k1_ = k1;
    k2_ = k2;
}

double Degree2Calculator::calculateLengthOfResidualPath(double v) const
{
    return k0_ + v * (k1_ + v * k2_);
}

} // namespace RefValueChain
