#pragma once

#include "RefValueChain/Trajectory/Calculator.hpp"

namespace RefValueChain {

// R(v) = k0 + (m0 + m1 v) sqrt(max(0, r0 + r1 (v - rv))) + (q0 + q1 v) sqrt(max(0, s0 + s1 (v - sv))):
// both ends of the move change velocity without reaching a plateau, so no polynomial
// part remains.
class CalculatorWithTwoRoots : public Calculator {
public:
    void setCoefficients(double k0, double r0, double r1, double rv, double m0, double m1, double s0, double s1,
                         double sv, double q0, double q1) noexcept;
    double calculateLengthOfResidualPath(double v) const override;

private:
    double k0_ = 0.0;
    double r0_ = 0.0;
    double r1_ = 0.0;
    double rv_ = 0.0;
    double m0_ = 0.0;
    double m1_ = 0.0;
    double s0_ = 0.0;
    double s1_ = 0.0;
    double sv_ = 0.0;
    double q0_ = 0.0;
    double q1_ = 0.0;
};

} // namespace RefValueChain
