#pragma once

#include "RefValueChain/Trajectory/Calculator.hpp"
#include "RefValueChain/Trajectory/ResidualPathFiniteJerkCoefficients.hpp"

namespace RefValueChain {

// R(v) = k0 plus two polynomial terms (v - kv) (k1 + k2 (v - kv)), one of each change.
class Degree2Calculator : public Calculator {
public:
    using Term = ResidualPathFiniteJerkCoefficients::PolynomialTerm;

    void setCoefficients(double k0, const Term& first, const Term& second) noexcept;
    double calculateLengthOfResidualPath(double v) const override;

private:
    double k0_ = 0.0;
    Term first_;
    Term second_;
};

} // namespace RefValueChain
