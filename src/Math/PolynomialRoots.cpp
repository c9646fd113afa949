/*
 * Appends roots to fixed storage and reads them back, checking both against count_.
 */
#include "Math/PolynomialRoots.hpp"

#include "Math/MathExceptions.hpp"

namespace Math {

double PolynomialRoots::operator[](std::size_t i) const
{
    if (i >= count_) {
        throw MathExceptions_PolynomialIndexOutOfBounds();
    }
    return roots_[i];
}

void PolynomialRoots::push_back(double root)
{
    // Tested before count_ grows, so a throw leaves the list unchanged.
    if (count_ >= Capacity) {
        throw MathExceptions_PolynomialIndexOutOfBounds();
    }
    roots_[count_++] = root;
}

} // namespace Math
