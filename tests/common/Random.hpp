#pragma once

// The draws of the randomized tests: a seeded 64-bit Mersenne twister, read 53 bits at a
// time, so that a seed gives the same draws on every platform and standard library.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <random>

namespace TestCommon {

class Random {
public:
    explicit Random(std::uint64_t seed) : engine_(seed) {}
    // In [0, 1).
    double unit() { return static_cast<double>(engine_() >> 11) * 0x1.0p-53; }
    double uniform(double lo, double hi) { return lo + (hi - lo) * unit(); }
    double logUniform(double lo, double hi) { return lo * std::pow(hi / lo, unit()); }
    bool chance(double p) { return unit() < p; }
    double sign() { return chance(0.5) ? 1.0 : -1.0; }
    // In [0, n).
    int below(int n) { return static_cast<int>(unit() * n) % n; }
    template <typename T, std::size_t N>
    T pick(const T (&values)[N])
    {
        return values[static_cast<std::size_t>(unit() * N) % N];
    }

private:
    std::mt19937_64 engine_;
};

} // namespace TestCommon
