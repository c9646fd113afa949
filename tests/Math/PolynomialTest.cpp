/*
 * Checks the polynomial solver against known root sets, its normalization to a leading coefficient
 * of 1, and the exceptions it throws for input it refuses. A typical test builds its input with
 * makePolynomial, lets the class solve or normalize it, and compares the result, turning roots
 * into a vector with toVector. Refusals mostly go through expectThrowWithText, which compares
 * exception class and text. The tests share no changeable state, so they can run in any order.
 */
#include "Math/MathExceptions.hpp"
#include "Math/Polynomial.hpp"
#include "RefValueChain/RefPosGeneratorException.hpp"
#include "common/TestFileScope.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <limits>
#include <string>
#include <vector>

namespace ZV_TEST_FILE_NAMESPACE {

using Math::Polynomial;
using Math::PolynomialRoots;

constexpr double Inf = std::numeric_limits<double>::infinity();
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

// Coefficients from the constant term upwards; the nominal degree is their count - 1.
Polynomial makePolynomial(std::initializer_list<double> coefficients)
{
    // The list must hold at least one coefficient: with none, size() - 1 wraps around and the cast
    // yields 4294967295. For {4, 2} the degree is 1, with p[0] = 4 and p[1] = 2, which is 2x + 4.
    Polynomial p(static_cast<std::uint32_t>(coefficients.size() - 1));
    std::uint32_t i = 0;
    for (const double c : coefficients) {
        p[i++] = c;
    }
    return p;
}

// Copying into a vector gives the tests whole-list comparison with == and readable values in
// failure messages.
std::vector<double> toVector(const PolynomialRoots& roots) { return {roots.begin(), roots.end()}; }

// Runs body and checks that it throws exactly the given class with the given text.
template <typename ExceptionType, typename Body>
void expectThrowWithText(Body body, const std::string& text)
{
    // The handler for ExceptionType must stand before the one for std::exception, or the general
    // one would take the expected exception as well. It also accepts classes derived from
    // ExceptionType. Anything not derived from std::exception passes through to the test
    // framework.
    try {
        body();
        ADD_FAILURE() << "nothing thrown, expected \"" << text << "\"";
    } catch (const ExceptionType& e) {
        EXPECT_EQ(std::string(e.what()), text);
    } catch (const std::exception& e) {
        ADD_FAILURE() << "wrong exception: \"" << e.what() << "\"";
    }
}

// One row of the root table. An initializer_list only refers to its numbers, so rows have to be
// written in place inside the array, where the numbers live as long as the array does. A row
// copied out to outlive the table would refer to dead storage.
struct RootCase {
    const char* name;
    std::initializer_list<double> coefficients;
    std::vector<double> roots;  // in the order the solver lists them
    double tolerance;           // 0: bit-exact
};

// The callers rely on the order and on the duplicates (a double root of the cubic is
// listed twice, a double root of a quadratic once), so both are part of the result.
TEST(PolynomialRoots, ExamplesGiveTheirRootsInOrder)
{
    // The scaled row shows normalization at work: 3x^2 - 9x + 6 divided by 3 is x^2 - 3x + 2, so
    // both rows expect 2 and 1. The degree 5 row has 0 before x^5 and must therefore give the
    // roots of the quartic above it.
    const RootCase cases[] = {
        {"2x + 4", {4, 2}, {-2}, 0},
        {"x^2 - 3x + 2", {2, -3, 1}, {2, 1}, 0},
        {"x^2 + 2x + 1 (double root once)", {1, 2, 1}, {-1}, 0},
        {"x^2 + 1", {1, 0, 1}, {}, 0},
        {"x^3 - 6x^2 + 11x - 6 (casus irreducibilis)", {-6, 11, -6, 1}, {3, 1, 2}, 1e-12},
        {"x^3 - 3x + 2 (double root twice)", {2, -3, 0, 1}, {-2, 1, 1}, 0},
        {"x^3 (triple root)", {0, 0, 0, 1}, {0, 0, 0}, 0},
        {"x^3 + x + 1 (Cardano)", {1, 1, 0, 1}, {-0.6823278038280194}, 0},
        {"x^4 - 10x^3 + 35x^2 - 50x + 24", {24, -50, 35, -10, 1}, {4, 3, 2, 1}, 0},
        {"x^4 - 5x^2 + 4 (general branch)", {4, 0, -5, 0, 1}, {2, 1, -1, -2}, 1e-12},
        {"x^4 - 1 (biquadratic branch)", {-1, 0, 0, 0, 1}, {1, -1}, 0},
        {"x^4 + 1", {1, 0, 0, 0, 1}, {}, 0},
        {"degree 5 with vanishing leading coefficient", {24, -50, 35, -10, 1, 0}, {4, 3, 2, 1}, 0},
        {"scaled: 3x^2 - 9x + 6", {6, -9, 3}, {2, 1}, 0},
    };
    for (const RootCase& c : cases) {
        SCOPED_TRACE(c.name);
        const Polynomial p = makePolynomial(c.coefficients);
        const std::vector<double> roots = toVector(p.calculateAndReturnRoots());
        // This must end the test on a mismatch, because the loop below indexes c.roots with
        // positions taken from roots. The rows after a failing one are then not run.
        ASSERT_EQ(roots.size(), c.roots.size());
        for (std::size_t i = 0; i < roots.size(); ++i) {
            // Comparison with == treats 0.0 and -0.0 as equal, so the triple root of x^3 passes
            // with either sign. The biquadratic test further down checks the sign of zero.
            if (c.tolerance == 0) {
                EXPECT_EQ(roots[i], c.roots[i]) << "root " << i;
            } else {
                EXPECT_NEAR(roots[i], c.roots[i], c.tolerance) << "root " << i;
            }
        }
    }
}

TEST(PolynomialRoots, SolvingLeavesThePolynomialUnchanged)
{
    // The leading coefficient is 2 on purpose: normalizing in place would turn p[4] into 1 and
    // p[0] into 12, while a polynomial with leading 1 would hide such a change.
    const Polynomial p = makePolynomial({24, -50, 35, -10, 2});
    static_cast<void>(p.calculateAndReturnRoots());
    EXPECT_EQ(p.getDegree(), 4u);
    EXPECT_EQ(p[4], 2.0);
    EXPECT_EQ(p[0], 24.0);
}

TEST(PolynomialRoots, BiquadraticSolverListsPlusThenMinusAndSignedZero)
{
    // x^4 - x^2 = x^2 (x - 1)(x + 1)
    const Polynomial p = makePolynomial({0, 0, -1, 0, 1});
    // With z = x^2 the equation is z^2 - z = 0, so z is 1 or 0. Each z gives its positive root and
    // then its negative one: 1, -1, 0, -0.
    const std::vector<double> roots = toVector(p.calculateRealNormalizedBiquadraticRoots());
    ASSERT_EQ(roots.size(), 4u);
    EXPECT_EQ(roots[0], 1.0);
    EXPECT_EQ(roots[1], -1.0);
    EXPECT_EQ(roots[2], 0.0);
    // The sign bit has to be read separately, since 0.0 == -0.0 holds and the equality check
    // cannot tell them apart.
    EXPECT_FALSE(std::signbit(roots[2]));
    EXPECT_EQ(roots[3], 0.0);
    EXPECT_TRUE(std::signbit(roots[3]));
}

TEST(PolynomialRoots, BiquadraticSolverRefusesOtherPolynomials)
{
    // Each of the three breaks one condition: a cubic term, a linear term, or a degree other than
    // 4.
    const Polynomial withCubicTerm = makePolynomial({-1, 0, 0, 1e-9, 1});
    const Polynomial withLinearTerm = makePolynomial({-1, 1e-9, 0, 0, 1});
    const Polynomial cubic = makePolynomial({-1, 0, 0, 1});
    for (const Polynomial* p : {&withCubicTerm, &withLinearTerm, &cubic}) {
        expectThrowWithText<Math::MathExceptions_PolynomialNotBiquadratic>(
            [p] { static_cast<void>(p->calculateRealNormalizedBiquadraticRoots()); }, "");
    }
    // Terms within the zero tolerance do not count.
    const Polynomial nearlyBiquadratic = makePolynomial({-1, 1e-13, 0, -1e-13, 1});
    // testForBiquadratic reports a refusal by throwing, so a normal return means acceptance.
    // Together with the refused 1e-9 above, this places the tolerance between 1e-13 and 1e-9.
    EXPECT_NO_THROW(nearlyBiquadratic.testForBiquadratic());
}

TEST(PolynomialRoots, QuadraticDiscriminantWithinRoundingOfPSquaredIsADoubleRoot)
{
    const Polynomial p = makePolynomial({0, 0, 1});
    // For a first argument of 1.0 the limit lies between 1e-32, still one double root, and 1e-31,
    // already two roots. A second argument of exactly 0 never counts as two roots, even when the
    // first is 0 too.
    EXPECT_TRUE(p.checkIfTwoRootsExist(1.0, 1e-31));
    EXPECT_FALSE(p.checkIfTwoRootsExist(1.0, 1e-32));
    EXPECT_FALSE(p.checkIfTwoRootsExist(0.0, 0.0));
}

TEST(PolynomialRoots, FindBiggestRootTakesTheLargest)
{
    // The polynomial is only the object to call on. The largest root is put in the middle, so
    // returning simply the first or the last entry would fail.
    const Polynomial p(1);
    PolynomialRoots roots;
    roots.push_back(-3.0);
    roots.push_back(5.0);
    roots.push_back(2.0);
    EXPECT_EQ(p.findBiggestRoot(roots), 5.0);
    expectThrowWithText<Math::MathExceptions_PolynomialIndexOutOfBounds>(
        [&p] { static_cast<void>(p.findBiggestRoot(PolynomialRoots())); }, "");
}

TEST(PolynomialRoots, StorageHoldsAtMostFourRoots)
{
    PolynomialRoots roots;
    for (int i = 0; i < 4; ++i) {
        roots.push_back(i);
    }
    // Index 4 is one past the last valid position, and both writing and reading there are refused.
    // The checks afterwards show that the failed push_back left the size and the last root as they
    // were.
    expectThrowWithText<Math::MathExceptions_PolynomialIndexOutOfBounds>([&roots] { roots.push_back(4.0); }, "");
    expectThrowWithText<Math::MathExceptions_PolynomialIndexOutOfBounds>(
        [&roots] { static_cast<void>(roots[4]); }, "");
    EXPECT_EQ(roots.size(), 4u);
    EXPECT_EQ(roots[3], 3.0);
}

// --- normalization --------------------------------------------------------------------

TEST(PolynomialNormalization, GivesTheMonicPolynomialOfTheEffectiveDegree)
{
    // The x^3 coefficient is 0, so the effective degree is 2, and dividing 6, -9, 3 by 3 gives 2,
    // -3, 1.
    const Polynomial p = makePolynomial({6, -9, 3, 0});
    const Polynomial n = p.getNormalized();
    ASSERT_EQ(n.getDegree(), 2u);
    EXPECT_EQ(n[2], 1.0);
    EXPECT_EQ(n[1], -3.0);
    EXPECT_EQ(n[0], 2.0);
}

TEST(PolynomialNormalization, LeadingCoefficientMayBeUpToAbout2To200TimesSmaller)
{
    Polynomial p = makePolynomial({1, 1, 1e-50});
    EXPECT_TRUE(p.canBeNormalized(1e-50));  // exponent difference 167
    EXPECT_EQ(p.getNormalized().getDegree(), 2u);

    p[2] = 1e-70;  // exponent difference 233: the linear coefficient leads
    EXPECT_FALSE(p.canBeNormalized(1e-70));
    // Dropping the negligible x^2 term leaves 1 + x, which is already normalized and has the
    // single root -1.
    const Polynomial n = p.getNormalized();
    ASSERT_EQ(n.getDegree(), 1u);
    EXPECT_EQ(n[1], 1.0);
    EXPECT_EQ(n[0], 1.0);
    EXPECT_EQ(toVector(p.calculateAndReturnRoots()), std::vector<double>{-1.0});

    // Negative leading coefficients are measured by magnitude.
    EXPECT_TRUE(p.canBeNormalized(-1e-50));
}

// --- failures -------------------------------------------------------------------------

TEST(PolynomialFailures, IndexAboveTheDegreeIsRefusedOnBothAccessors)
{
    Polynomial p(2);
    // The const reference names the same object, so that the same bad index reaches both the
    // writing and the reading operator[].
    const Polynomial& constP = p;
    expectThrowWithText<Math::MathExceptions_PolynomialIndexOutOfBounds>([&p] { p[3] = 1.0; }, "");
    expectThrowWithText<Math::MathExceptions_PolynomialIndexOutOfBounds>(
        [&constP] { static_cast<void>(constP[3]); }, "");
    EXPECT_NO_THROW(p[2] = 1.0);
}

TEST(PolynomialFailures, DegreeBeyondTheFixedStorageIsRefused)
{
    EXPECT_NO_THROW(Polynomial p(Polynomial::MaxDegree));
    expectThrowWithText<Math::MathExceptions_PolynomialIndexOutOfBounds>(
        [] { Polynomial p(Polynomial::MaxDegree + 1); }, "");
}

TEST(PolynomialFailures, ConstantPolynomialsCannotBeNormalized)
{
    const char* const text = "Constant polynomial cannot be normalized!";
    // Three ways to be constant: degree 0, leading coefficients that are all 0, and a lead of
    // 1e-70 that is negligible beside the constant 1. Solving must fail with the same text as
    // normalizing.
    const Polynomial constant = makePolynomial({5});
    const Polynomial nominallyQuadratic = makePolynomial({5, 0, 0});
    const Polynomial negligibleLead = makePolynomial({1, 1e-70});
    for (const Polynomial* p : {&constant, &nominallyQuadratic, &negligibleLead}) {
        expectThrowWithText<Math::MathExceptions_PolynomialIsConstant>(
            [p] { static_cast<void>(p->getNormalized()); }, text);
        expectThrowWithText<Math::MathExceptions_PolynomialIsConstant>(
            [p] { static_cast<void>(p->calculateAndReturnRoots()); }, text);
    }
    // A constant has no coefficient below its degree to compare a leading one with.
    expectThrowWithText<Math::MathExceptions_PolynomialIndexOutOfBounds>(
        [&constant] { static_cast<void>(constant.canBeNormalized(5.0)); }, "");
}

// The zero polynomial must be reported, not divided by its own zero leading coefficient
// into NaN coefficients and NaN roots.
TEST(PolynomialFailures, ZeroPolynomialOfAnyDegreeIsConstant)
{
    for (std::uint32_t degree = 0; degree <= 4; ++degree) {
        SCOPED_TRACE(degree);
        // Only a degree is passed, so the test relies on a new polynomial starting with all
        // coefficients at 0.
        const Polynomial zero(degree);
        expectThrowWithText<Math::MathExceptions_PolynomialIsConstant>(
            [&zero] { static_cast<void>(zero.calculateAndReturnRoots()); },
            "Constant polynomial cannot be normalized!");
    }
}

TEST(PolynomialFailures, EffectiveDegreeAboveFourIsNotSolvable)
{
    // Here x^5 has coefficient 1 and cannot be dropped, unlike the degree 5 row of the root table.
    const Polynomial p = makePolynomial({24, -50, 35, -10, 1, 1});
    expectThrowWithText<Math::MathExceptions_PolynomialNotSolvable>(
        [&p] { static_cast<void>(p.calculateAndReturnRoots()); },
        "Polynomials of degree bigger than 4 are usually not sovable ");
}

TEST(PolynomialFailures, NonFiniteCoefficientsAreReportedAsInvalidFloatingPoint)
{
    struct Case {
        const char* name;
        std::initializer_list<double> coefficients;
    };
    const Case cases[] = {
        {"infinite leading coefficient", {1, 2, Inf}},
        {"negative infinite leading coefficient", {1, 2, -Inf}},
        {"NaN leading coefficient", {1, 2, NaN}},
        // An infinite candidate throws this text, not the constant-polynomial one.
        {"infinite candidate below a zero lead", {1, Inf, 0}},
        {"NaN constant term", {NaN, 2, 1}},
        {"infinite linear term", {1, Inf, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Polynomial p = makePolynomial(c.coefficients);
        // Written out instead of using expectThrowWithText because the error number is checked as
        // well. An exception of another class leaves the loop and fails the test.
        try {
            static_cast<void>(p.calculateAndReturnRoots());
            ADD_FAILURE() << "nothing thrown";
        } catch (const RefValueChain::RefPosGeneratorException& e) {
            EXPECT_STREQ(e.what(), "Polynomial coefficient is no valid floating point number!");
            EXPECT_EQ(e.getErrorNumber(), 1);
        }
    }
}

} // namespace
