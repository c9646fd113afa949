#pragma once

#include <array>
#include <cstdint>

namespace RefValueChain {

// The residual path of a finite-jerk move as a closed function of the cruising velocity,
//
//   R(v) = k0 + k1 v + k2 v^2 + sum over the terms in use of (m0 + m1 v) sqrt(r0 + r1 (v - rv)),
//
// filled by the sequences of the composer and the decomposer. A radicand counts from the
// velocity rv at which its change starts, as the sequence's phases count it: written
// r0 - r1 rv + r1 v, two products of the size of r1 rv would cancel near rv, and the
// square root would magnify what they lose into a distance the phases do not run.
struct ResidualPathFiniteJerkCoefficients {
    static constexpr std::uint32_t MaxNumberOfRootTerms = 2;

    struct RootTerm {
        double m0 = 0.0;
        double m1 = 0.0;
        double r0 = 0.0;
        double r1 = 0.0;
        double rv = 0.0;
    };

    std::uint32_t numberOfRootTerms = 0;
    double k0 = 0.0;
    double k1 = 0.0;
    double k2 = 0.0;
    std::array<RootTerm, MaxNumberOfRootTerms> rootTerms{};
};

} // namespace RefValueChain
