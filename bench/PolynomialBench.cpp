// Cost of one root finding as the path calculators and cam segments call it per cycle.

#include "Math/Polynomial.hpp"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <initializer_list>

namespace {

// The degree is the number of coefficients less one, so the list must hold at least one value: an
// empty one would wrap to 4294967295. Read from the constant term up, {2, -3, 1} is x^2 - 3x + 2
// with the roots 1 and 2.
Math::Polynomial makePolynomial(std::initializer_list<double> coefficients)
{
    Math::Polynomial p(static_cast<std::uint32_t>(coefficients.size() - 1));
    std::uint32_t i = 0;
    for (const double c : coefficients) {
        p[i++] = c;
    }
    return p;
}

// The polynomial is built before the loop, so the reading covers the root finding and the return
// of its result. DoNotOptimize keeps the compiler from dropping the unused roots.
void solve(benchmark::State& state, const Math::Polynomial& p)
{
    for (auto _ : state) {
        Math::PolynomialRoots roots = p.calculateAndReturnRoots();
        benchmark::DoNotOptimize(roots);
    }
}

void BM_PolynomialQuadratic(benchmark::State& state) { solve(state, makePolynomial({2, -3, 1})); }
void BM_PolynomialCubicCardano(benchmark::State& state) { solve(state, makePolynomial({1, 1, 0, 1})); }
void BM_PolynomialCubicTrigonometric(benchmark::State& state) { solve(state, makePolynomial({-6, 11, -6, 1})); }
void BM_PolynomialQuarticFerrari(benchmark::State& state) { solve(state, makePolynomial({24, -50, 35, -10, 1})); }
void BM_PolynomialQuarticBiquadratic(benchmark::State& state) { solve(state, makePolynomial({-1, 0, 0, 0, 1})); }

BENCHMARK(BM_PolynomialQuadratic);
BENCHMARK(BM_PolynomialCubicCardano);
BENCHMARK(BM_PolynomialCubicTrigonometric);
BENCHMARK(BM_PolynomialQuarticFerrari);
BENCHMARK(BM_PolynomialQuarticBiquadratic);

} // namespace
