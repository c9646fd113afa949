#pragma once

// The exception family of the Math namespace. The family base is never thrown itself;
// every concrete class carries its own fixed text and no result code.

#include "Util/DeclareException.hpp"

namespace Math {

ZV_DECLARE_EXCEPTION(MathExceptions, Util::Exception);

ZV_DECLARE_FIXED_EXCEPTION(MathExceptions_PolynomialIndexOutOfBounds, MathExceptions, "");
ZV_DECLARE_FIXED_EXCEPTION(MathExceptions_PolynomialIsConstant, MathExceptions,
                           "Constant polynomial cannot be normalized!");
ZV_DECLARE_FIXED_EXCEPTION(MathExceptions_PolynomialNotSolvable, MathExceptions,
                           "Polynomials of degree bigger than 4 are usually not sovable ");
ZV_DECLARE_FIXED_EXCEPTION(MathExceptions_PolynomialNotBiquadratic, MathExceptions, "");

} // namespace Math
