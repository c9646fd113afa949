/*
 * Square root helper that also turns a NaN radicand into 0.
 */
#include "RefValueChain/Trajectory/Calculator.hpp"

#include <cmath>

namespace RefValueChain {

double Calculator::rootOf(double radicand) noexcept
{
    return std::sqrt(radicand > 0.0 ? radicand : 0.0);
}

} // namespace RefValueChain
