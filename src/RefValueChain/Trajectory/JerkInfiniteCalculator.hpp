#pragma once

#include "RefValueChain/Trajectory/Calculator.hpp"

namespace RefValueChain {

// R(v) = k0 + k2 v^2, the residual path of an acceleration-limited move.
class JerkInfiniteCalculator : public Calculator {
public:
    void setCoefficients(double k0, double k2) noexcept;
    double calculateLengthOfResidualPath(double v) const override;

private:
    double k0_ = 0.0;
    double k2_ = 0.0;
};

} // namespace RefValueChain
