#pragma once

#include "RefValueChain/Trajectory/Calculator.hpp"
#include "RefValueChain/Trajectory/ResidualPathFiniteJerkCoefficients.hpp"

namespace RefValueChain {

// R(v) = k0 + (v - kv) (k1 + k2 (v - kv)) + (m0 + m1 v) sqrt(max(0, r0 + r1 (v - rv))).
class CalculatorWithOneRoot : public Calculator {
public:
    using Term = ResidualPathFiniteJerkCoefficients::PolynomialTerm;

    void setCoefficients(double k0, const Term& polynomial, double r0, double r1, double rv, double m0,
                         double m1) noexcept;
    double calculateLengthOfResidualPath(double v) const override;

private:
    double k0_ = 0.0;
    Term polynomial_;
    double r0_ = 0.0;
    double r1_ = 0.0;
    double rv_ = 0.0;
    double m0_ = 0.0;
    double m1_ = 0.0;
};

} // namespace RefValueChain
