#pragma once

// The real roots of a polynomial of degree at most 4, in the order the solver found them
// (duplicates included). Fixed capacity: the path calculators solve polynomials in every
// motion cycle, where nothing may touch the heap.

#include <array>
#include <cstddef>

namespace Math {

class PolynomialRoots {
public:
    static constexpr std::size_t Capacity = 4;

    using value_type = double;
    using iterator = double*;
    using const_iterator = const double*;

    std::size_t size() const noexcept { return count_; }
    bool empty() const noexcept { return count_ == 0; }

    // Throws MathExceptions_PolynomialIndexOutOfBounds at or above size().
    double operator[](std::size_t i) const;

    // Throws MathExceptions_PolynomialIndexOutOfBounds when the roots are full; no solver
    // finds more roots than a degree-4 polynomial has.
    void push_back(double root);

    void clear() noexcept { count_ = 0; }

    iterator begin() noexcept { return roots_.data(); }
    iterator end() noexcept { return roots_.data() + count_; }
    const_iterator begin() const noexcept { return roots_.data(); }
    const_iterator end() const noexcept { return roots_.data() + count_; }

private:
    std::array<double, Capacity> roots_{};
    std::size_t count_ = 0;
};

} // namespace Math
