#pragma once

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
};

} // namespace RefValueChain
