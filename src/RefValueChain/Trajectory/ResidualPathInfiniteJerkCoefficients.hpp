#pragma once

#include <array>
#include <cmath>
#include <cstdint>

namespace RefValueChain {

// The distances of an infinite-jerk move's changes as a closed function of the cruising
// velocity,
//
//   k0 + sum over the terms in use of k2 (v - kv) (v + kv),
//
// one term from each change, counted from the velocity kv at which its phases have no
// length (its start velocity; 0 for a change through standstill), as the phases count it.
// Written in powers of v as k0 - k2 kv^2 + k2 v^2, the terms of the size of kv^2 / (2 A) (4e16
// for 2e8 u/s at 30 u/s^2) would cancel near kv, leaving a distance of rounding that the
// phases do not run. k2 is the sum of the terms' k2: the function's coefficient of v^2.
struct ResidualPathInfiniteJerkCoefficients {
    static constexpr std::uint32_t MaxNumberOfTerms = 2;

    struct Term {
        double k2 = 0.0;
        double kv = 0.0;
    };

    double k0 = 0.0;
    double k2 = 0.0;
    std::uint32_t numberOfTerms = 0;
    std::array<Term, MaxNumberOfTerms> terms{};

    // Adds c0 + c2 (v - origin) (v + origin): a change's distance (one term per change).
    void add(double c0, double c2, double origin) noexcept
    {
        k0 += c0;
        k2 += c2;
        if (numberOfTerms < MaxNumberOfTerms) {
            terms[numberOfTerms] = Term{c2, origin};
            ++numberOfTerms;
        }
    }

    // The function at v.
    double valueAt(double v) const noexcept
    {
        double value = k0;
        for (std::uint32_t i = 0; i < numberOfTerms; ++i) {
            value += termAt(i, v);
        }
        return value;
    }

    // The size of its parts at v: what the rounding of valueAt(v) scales with.
    double magnitudeAt(double v) const noexcept
    {
        double magnitude = std::fabs(k0);
        for (std::uint32_t i = 0; i < numberOfTerms; ++i) {
            magnitude += std::fabs(termAt(i, v));
        }
        return magnitude;
    }

private:
    double termAt(std::uint32_t i, double v) const noexcept
    {
        return terms[i].k2 * ((v - terms[i].kv) * (v + terms[i].kv));
    }
};

} // namespace RefValueChain
