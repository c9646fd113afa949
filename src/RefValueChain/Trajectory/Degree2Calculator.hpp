#pragma once

#include "RefValueChain/Trajectory/Calculator.hpp"

namespace RefValueChain {

// R(v) = k0 + v (k1 + v k2).
class Degree2Calculator : public Calculator {
public:
    void setCoefficients(double k0, double k1, double k2) noexcept;
    double calculateLengthOfResidualPath(double v) const override;

private:
    double k0_ = 0.0;
    double k1_ = 0.0;
    double k2_ = 0.0;
};

} // namespace RefValueChain
