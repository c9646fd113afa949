#pragma once

// Named constants and tolerances shared by the motion calculations. Only the double and
// int instances exist.
//
// The computed members are evaluated by the module's static initialisation from the
// expressions below, so they carry exactly the double results of those expressions.
// They are inline: every translation unit that includes this header sees them
// initialised before its own static objects, whichever unit the linker places first.

#include <cmath>
#include <limits>

namespace Math {

template <typename T>
class BasicMathConstants;

template <>
class BasicMathConstants<double> {
public:
    static inline const double PI = std::acos(-1.0);
    static inline const double TwoTimesPI = PI + PI;
    static inline const double ThreeTimesPI = PI * 3.0;
    static inline const double PI_2 = PI * 0.5;
    static inline const double PI_3 = PI / 3.0;
    static inline const double Sqrt2 = std::sqrt(2.0);
    static inline const double Sqrt3 = std::sqrt(3.0);
    static inline const double PItt2 = std::pow(PI, 2.0);
    static inline const double PItt3 = std::pow(PI, 3.0);
    static inline const double PItt4 = std::pow(PI, 4.0);
    static inline const double Degree2Radian = TwoTimesPI / 360.0;
    static inline const double Radian2Degree = 180.0 / PI;
    static inline const double ReciprocalOfSqrt2 = 1.0 / Sqrt2;
    static inline const double ReciprocalOfSqrt8 = 1.0 / std::sqrt(8.0);
    static inline const double logOf2 = std::log(2.0);

    static constexpr double Epsilon = 1e-08;
    static constexpr double ZeroTolerance = 1e-12;
    static constexpr double MaxValue = std::numeric_limits<double>::max();
    static constexpr double MinValue = std::numeric_limits<double>::min();
    static constexpr double ReciprocalOf3 = 1.0 / 3.0;
    static constexpr double ReciprocalOf6 = 1.0 / 6.0;
};

template <>
class BasicMathConstants<int> {
public:
    static constexpr int Epsilon = 1;
    static constexpr int ZeroTolerance = 1;
    static constexpr int MaxValue = std::numeric_limits<int>::max();
    static constexpr int MinValue = std::numeric_limits<int>::min();
};

} // namespace Math
