#pragma once

#include <array>
#include <cstdint>

namespace RefValueChain {

// The residual path of a finite-jerk move as a closed function of the cruising velocity,
//
//   R(v) = k0 + sum over the polynomial terms in use of (v - kv) (k1 + k2 (v - kv))
//             + sum over the root terms in use of (m0 + m1 v) sqrt(r0 + r1 (v - rv)),
//
// filled by the sequences of the composer and the decomposer, one term each. A term counts
// from a velocity at which its sequence's phases are known exactly (where a plateau or a
// radicand is zero), as the phases count it. Written
// in powers of v, its products of the size of k2 kv^2 (the square of a speed over a small
// acceleration limit: 1e13 for 1e6 u/s at 1e-5 u/s^2) would cancel near kv, and what they
// lose would be a distance the phases do not run; a radicand r0 - r1 rv + r1 v would lose
// as much, magnified by the square root.
struct ResidualPathFiniteJerkCoefficients {
    static constexpr std::uint32_t MaxNumberOfPolynomialTerms = 2;
    static constexpr std::uint32_t MaxNumberOfRootTerms = 2;

    struct PolynomialTerm {
        double k1 = 0.0;
        double k2 = 0.0;
        double kv = 0.0;
    };

    struct RootTerm {
        double m0 = 0.0;
        double m1 = 0.0;
        double r0 = 0.0;
        double r1 = 0.0;
        double rv = 0.0;
    };

    std::uint32_t numberOfPolynomialTerms = 0;
    std::uint32_t numberOfRootTerms = 0;
    double k0 = 0.0;
    std::array<PolynomialTerm, MaxNumberOfPolynomialTerms> polynomialTerms{};
    std::array<RootTerm, MaxNumberOfRootTerms> rootTerms{};
};

} // namespace RefValueChain
