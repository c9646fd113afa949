// Randomized checks of the root finder against polynomials built from known factors.
//
// Seed: fixed (see Seed below), so every run checks the same polynomials; the generator
// draws doubles from the raw 64-bit engine output, which the standard fixes, so the cases
// are the same with every standard library.
//
// Cases: the real roots lie in [-10, 10], at least 0.5 apart; complex pairs are
// (x - alpha)^2 + beta^2 with alpha in [-10, 10] and beta in [0.5, 5]; the leading
// coefficient has a magnitude between 1e-3 and 1e3 and a random sign. Roots closer than
// that (multiple roots) are ill-conditioned for any closed form and are covered by the
// example table instead.
//
// Checks, with the tolerances each shape states below:
//   - every known real root is found, exactly once, within rootTolerance * max(1, |root|);
//   - no further roots are reported (a complex pair gives none);
//   - every reported root r has a relative residual |p(r)| / sum |c_i| |r|^i of at most
//     residualTolerance.
// Shapes whose cubic (the polynomial itself or the quartic's resolvent) has a single real
// root go through Cardano's sum of two cube roots. When p of the reduced cubic is nearly 0
// one of the two radicands is the difference of two nearly equal numbers, and its cube
// root magnifies that rounding: roots of such cubics are good to about 1e-5 only (the
// worst seen over 10^6 cases was 7.3e-6). The other shapes are good to about 1e-12.

#include "Math/Polynomial.hpp"
#include "common/TestFileScope.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

namespace ZV_TEST_FILE_NAMESPACE {

constexpr std::uint64_t Seed = 0x5EED'2024'0105ULL;
constexpr int CasesPerShape = 2000;

class Generator {
public:
    explicit Generator(std::uint64_t seed) : engine_(seed) {}

    // Uniform in [lo, hi), from the top 53 bits of the engine's output.
    double uniform(double lo, double hi)
    {
        const double unit = static_cast<double>(engine_() >> 11) * 0x1p-53;
        return lo + (hi - lo) * unit;
    }

    bool coin() { return (engine_() >> 63) != 0; }

    // n real roots in [-10, 10], pairwise at least 0.5 apart.
    std::vector<double> separatedRoots(int n)
    {
        std::vector<double> roots;
        while (static_cast<int>(roots.size()) < n) {
            const double candidate = uniform(-10.0, 10.0);
            const bool farEnough = std::all_of(roots.begin(), roots.end(),
                                               [candidate](double r) { return std::fabs(r - candidate) >= 0.5; });
            if (farEnough) {
                roots.push_back(candidate);
            }
        }
        return roots;
    }

    double leadingCoefficient()
    {
        const double magnitude = std::pow(10.0, uniform(-3.0, 3.0));
        return coin() ? magnitude : -magnitude;
    }

private:
    std::mt19937_64 engine_;
};

// Coefficients from the constant term upwards.
using Coefficients = std::vector<double>;

Coefficients multiply(const Coefficients& a, const Coefficients& b)
{
    Coefficients product(a.size() + b.size() - 1, 0.0);
    for (std::size_t i = 0; i < a.size(); ++i) {
        for (std::size_t j = 0; j < b.size(); ++j) {
            product[i + j] += a[i] * b[j];
        }
    }
    return product;
}

struct Shape {
    int realRoots;
    int complexPairs;
    double rootTolerance;
    double residualTolerance;
};

struct Case {
    Coefficients coefficients;
    std::vector<double> realRoots;
};

Case makeCase(Generator& generator, const Shape& shape)
{
    Case c{{generator.leadingCoefficient()}, generator.separatedRoots(shape.realRoots)};
    for (const double root : c.realRoots) {
        c.coefficients = multiply(c.coefficients, {-root, 1.0});
    }
    for (int i = 0; i < shape.complexPairs; ++i) {
        const double alpha = generator.uniform(-10.0, 10.0);
        const double beta = generator.uniform(0.5, 5.0);
        c.coefficients = multiply(c.coefficients, {alpha * alpha + beta * beta, -2.0 * alpha, 1.0});
    }
    return c;
}

double relativeResidual(const Coefficients& coefficients, double x)
{
    double value = 0.0;
    double scale = 0.0;
    double power = 1.0;
    for (const double c : coefficients) {
        value += c * power;
        scale += std::fabs(c) * std::fabs(power);
        power *= x;
    }
    return scale == 0.0 ? std::fabs(value) : std::fabs(value) / scale;
}

void checkCase(const Case& c, const Shape& shape)
{
    Math::Polynomial p(static_cast<std::uint32_t>(c.coefficients.size() - 1));
    for (std::uint32_t i = 0; i < c.coefficients.size(); ++i) {
        p[i] = c.coefficients[i];
    }
    const Math::PolynomialRoots found = p.calculateAndReturnRoots();

    ASSERT_EQ(found.size(), c.realRoots.size());
    std::vector<bool> used(found.size(), false);
    for (const double expected : c.realRoots) {
        std::size_t best = found.size();
        for (std::size_t i = 0; i < found.size(); ++i) {
            if (!used[i] && (best == found.size() || std::fabs(found[i] - expected) < std::fabs(found[best] - expected))) {
                best = i;
            }
        }
        ASSERT_LT(best, found.size());
        used[best] = true;
        EXPECT_NEAR(found[best], expected, shape.rootTolerance * std::max(1.0, std::fabs(expected)));
    }
    for (const double root : found) {
        EXPECT_LE(relativeResidual(c.coefficients, root), shape.residualTolerance) << "root " << root;
    }
}

TEST(PolynomialProperty, RootsOfKnownFactorsAreFound)
{
    constexpr double Closed = 1e-9;   // direct formula, trigonometric cubic, Ferrari
    constexpr double Cardano = 1e-4;  // a cubic with a single real root on the way
    const Shape shapes[] = {
        {1, 0, Closed, Closed},   {2, 0, Closed, Closed},   {0, 1, Closed, Closed},
        {3, 0, Closed, Closed},   {1, 1, Cardano, Cardano}, {4, 0, Closed, Closed},
        {2, 1, Cardano, Cardano}, {0, 2, Closed, Closed},
    };
    Generator generator(Seed);
    for (const Shape& shape : shapes) {
        for (int i = 0; i < CasesPerShape; ++i) {
            const Case c = makeCase(generator, shape);
            SCOPED_TRACE(::testing::Message() << "shape " << shape.realRoots << " real + " << shape.complexPairs
                                              << " complex pairs, case " << i);
            checkCase(c, shape);
            if (::testing::Test::HasFailure()) {
                return;  // one reproducible failing case says enough
            }
        }
    }
}

} // namespace
