#pragma once

#include "RefValueChain/Trajectory/Calculator.hpp"

namespace RefValueChain {

// R(v) = k0 + v (k1 + v k2) + (m0 + m1 v) sqrt(max(0, r0 + r1 (v - rv))).
class CalculatorWithOneRoot : public Calculator {
public:
    void setCoefficients(double k0, double k1, double k2, double r0, double r1, double rv, double m0,
                         double m1) noexcept;
    double calculateLengthOfResidualPath(double v) const override;

private:
    double k0_ = 0.0;
    double k1_ = 0.0;
    double k2_ = 0.0;
    double r0_ = 0.0;
    double r1_ = 0.0;
    double rv_ = 0.0;
    double m0_ = 0.0;
    double m1_ = 0.0;
};

} // namespace RefValueChain
