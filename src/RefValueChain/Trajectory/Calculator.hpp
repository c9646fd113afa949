#pragma once

#include "RefValueChain/Trajectory/ResidualPathFiniteJerkCoefficients.hpp"

namespace RefValueChain {

// R(v) inside one range of cruising velocities, in the form the range's sequences give
// it. A negative radicand counts as zero.
class Calculator {
public:
    virtual ~Calculator() = default;
    virtual double calculateLengthOfResidualPath(double v) const = 0;

protected:
    Calculator() = default;
    Calculator(const Calculator&) = default;
    Calculator& operator=(const Calculator&) = default;

    static double rootOf(double radicand) noexcept;
    // (v - kv) (k1 + k2 (v - kv)).
    static double polynomialOf(const ResidualPathFiniteJerkCoefficients::PolynomialTerm& term, double v) noexcept
    {
        const double d = v - term.kv;
        return d * (term.k1 + term.k2 * d);
    }
};

} // namespace RefValueChain
