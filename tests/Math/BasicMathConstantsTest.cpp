/*
 * Compares the constants of the double and int instances with literal values. The double test runs
 * through a table of name, actual and expected value; the int test checks its limits one by one.
 */
#include "Math/BasicMathConstants.hpp"
#include "common/TestFileScope.hpp"

#include <gtest/gtest.h>

#include <cstddef>

namespace ZV_TEST_FILE_NAMESPACE {

using D = Math::BasicMathConstants<double>;
using I = Math::BasicMathConstants<int>;

// The name is printed on failure, since the two numbers alone do not tell which constant is off.
struct NamedValue {
    const char* name;
    double actual;
    double expected;
};

// Every value must be the double result of its defining expression, bit for bit: the
// motion profiles compare against these.
TEST(BasicMathConstants, DoubleInstanceHoldsTheExactValues)
{
    // The expected literals carry enough digits to identify one double. MinValue is the smallest
    // positive normal double, not the most negative one; PItt2 to PItt4 are the second to fourth
    // powers of PI.
    const NamedValue values[] = {
        {"PI", D::PI, 3.141592653589793},
        {"TwoTimesPI", D::TwoTimesPI, 6.283185307179586},
        {"ThreeTimesPI", D::ThreeTimesPI, 9.42477796076938},
        {"PI_2", D::PI_2, 1.5707963267948966},
        {"PI_3", D::PI_3, 1.0471975511965976},
        {"Sqrt2", D::Sqrt2, 1.4142135623730951},
        {"Sqrt3", D::Sqrt3, 1.7320508075688772},
        {"PItt2", D::PItt2, 9.869604401089358},
        {"PItt3", D::PItt3, 31.006276680299816},
        {"PItt4", D::PItt4, 97.40909103400242},
        {"Degree2Radian", D::Degree2Radian, 0.017453292519943295},
        {"Radian2Degree", D::Radian2Degree, 57.29577951308232},
        {"ReciprocalOfSqrt2", D::ReciprocalOfSqrt2, 0.7071067811865475},
        {"ReciprocalOfSqrt8", D::ReciprocalOfSqrt8, 0.35355339059327373},
        {"logOf2", D::logOf2, 0.6931471805599453},
        {"Epsilon", D::Epsilon, 1e-08},
        {"ZeroTolerance", D::ZeroTolerance, 1e-12},
        {"MaxValue", D::MaxValue, 1.7976931348623157e+308},
        {"MinValue", D::MinValue, 2.2250738585072014e-308},
        {"ReciprocalOf3", D::ReciprocalOf3, 0.3333333333333333},
        {"ReciprocalOf6", D::ReciprocalOf6, 0.16666666666666666},
    };
    for (const NamedValue& value : values) {
        // EXPECT_EQ demands equality, where EXPECT_DOUBLE_EQ would accept neighbouring values.
        EXPECT_EQ(value.actual, value.expected) << value.name;
    }
}

TEST(BasicMathConstants, IntInstanceHoldsItsLimits)
{
    EXPECT_EQ(I::Epsilon, 1);
    EXPECT_EQ(I::ZeroTolerance, 1);
    EXPECT_EQ(I::MaxValue, 2147483647);
    // Written as a difference because 2147483648 does not fit an int. Unlike the double instance,
    // MinValue is the most negative value here.
    EXPECT_EQ(I::MinValue, -2147483647 - 1);
}

} // namespace
