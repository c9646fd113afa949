/*
 * Finds the real roots of polynomials in closed form. calculateAndReturnRoots has getNormalized
 * drop negligible leading coefficients and divide by the one that remains, then picks the solver
 * for the degree left over. The cubic and quartic solvers shift x to remove the second-highest
 * term, solve the reduced equation and shift the roots back at the end. The quartic takes the
 * largest root of a cubic resolvent from the cubic solver, so a change to the cubic also changes
 * quartic results.
 */
#include "Math/Polynomial.hpp"

#include "Math/BasicMathConstants.hpp"
#include "Math/MathExceptions.hpp"
#include "RefValueChain/RefPosGeneratorException.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace Math {

namespace {

using Constants = BasicMathConstants<double>;

// Leading coefficients up to this many binary orders of magnitude below the largest lower
// coefficient still give a usable monic polynomial.
constexpr int MaxExponentDistance = 200;
// Exponent given to an exact zero, far below that of any double.
constexpr int ExponentOfZero = -2000;

// Below this a square root of a factor's discriminant counts as zero: the factor has a
// double root, listed once.
constexpr double DoubleRootTolerance = 1e-12;

// A quadratic's discriminant within this fraction of p^2 (2^-106, the square of the unit
// roundoff of a double) is rounding noise of a double root.
constexpr double DiscriminantResolution = 0x1p-106;

const char* const InvalidCoefficientText = "Polynomial coefficient is no valid floating point number!";

bool isValidCoefficient(double value)
{
    return !std::isnan(value) && value >= -std::numeric_limits<double>::max() &&
           value <= std::numeric_limits<double>::max();
}

int binaryExponent(double value)
{
    // frexp reports exponent 0 for zero, as if it were a value near 1. canBeNormalized would then
    // refuse a lead of 1e-300 over lower coefficients that are all zero.
    if (value == 0.0) {
        return ExponentOfZero;
    }
    int exponent = 0;
    static_cast<void>(std::frexp(value, &exponent));
    return exponent;
}

// Real cube root with the sign of its argument.
double signedCubeRoot(double value)
{
    // pow gives NaN for a negative base with a fractional exponent, so the root is taken of the
    // magnitude and the sign is put back.
    const double magnitude = std::pow(std::fabs(value), Constants::ReciprocalOf3);
    return value < 0.0 ? -magnitude : magnitude;
}

} // namespace

Polynomial::Polynomial(std::uint32_t degree) : degree_(degree)
{
    if (degree > MaxDegree) {
        throw MathExceptions_PolynomialIndexOutOfBounds();
    }
}

double& Polynomial::operator[](std::uint32_t i)
{
    // The bound is the nominal degree, not the storage size: p[3] on a quadratic throws although
    // the array has room.
    if (i > degree_) {
        throw MathExceptions_PolynomialIndexOutOfBounds();
    }
    return coefficients_[i];
}

double Polynomial::operator[](std::uint32_t i) const
{
    if (i > degree_) {
        throw MathExceptions_PolynomialIndexOutOfBounds();
    }
    return coefficients_[i];
}

bool Polynomial::canBeNormalized(const double& lead) const
{
    if (!isValidCoefficient(lead)) {
        throw RefValueChain::RefPosGeneratorException(InvalidCoefficientText);
    }

    // Starts just below the nominal degree: a constant polynomial has no such coefficient.
    const Polynomial& self = *this;
    double largest = std::fabs(self[degree_ - 1u]);
    for (std::uint32_t i = 0; i < degree_; ++i) {
        const double coefficient = self[i];
        // A NaN or an infinity here would make every root NaN without a word.
        if (!isValidCoefficient(coefficient)) {
            throw RefValueChain::RefPosGeneratorException(InvalidCoefficientText);
        }
        largest = std::max(largest, std::fabs(coefficient));
    }

    // Zero can never lead: dividing by it would turn the zero polynomial into NaNs.
    if (lead == 0.0) {
        return false;
    }
    // With 1.0 as the largest (exponent 1), a lead of 2^-199 (exponent -198) gives 199 and passes;
    // 2^-200 gives 200 and fails.
    return binaryExponent(largest) - binaryExponent(lead) < MaxExponentDistance;
}

Polynomial Polynomial::getNormalized() const
{
    if (degree_ == 0) {
        throw MathExceptions_PolynomialIsConstant();
    }

    std::uint32_t effectiveDegree = degree_;
    // For 0 x^2 - 3x + 2 the zero is refused and -3 accepted, so the result is x - 2/3 with degree
    // 1. Reaching 0 means that no power of x is left to solve for.
    while (effectiveDegree > 0 && !canBeNormalized(coefficients_[effectiveDegree])) {
        --effectiveDegree;
    }
    if (effectiveDegree == 0) {
        throw MathExceptions_PolynomialIsConstant();
    }

    const double lead = coefficients_[effectiveDegree];
    Polynomial normalized(effectiveDegree);
    for (std::uint32_t i = 0; i < effectiveDegree; ++i) {
        normalized.coefficients_[i] = coefficients_[i] / lead;
    }
    normalized.coefficients_[effectiveDegree] = 1.0;
    return normalized;
}

PolynomialRoots Polynomial::calculateAndReturnRoots() const
{
    const Polynomial normalized = getNormalized();
    switch (normalized.getDegree()) {
    case 1:
        return normalized.calculateAndReturnRealNormalizedPolynomial1Roots();
    case 2:
        return normalized.calculateAndReturnRealNormalizedPolynomial2Roots();
    case 3:
        return normalized.calculateAndReturnRealNormalizedPolynomial3Roots();
    case 4:
        return normalized.calculateAndReturnRealNormalizedPolynomial4Roots();
    default:
        // Degree 0 has already thrown in getNormalized, so only effective degrees 5 to 8 arrive
        // here.
        throw MathExceptions_PolynomialNotSolvable();
    }
}

PolynomialRoots Polynomial::calculateAndReturnRealNormalizedPolynomial1Roots() const
{
    const Polynomial& self = *this;
    PolynomialRoots roots;
    roots.push_back(-self[0] / self[1]);
    return roots;
}

PolynomialRoots Polynomial::calculateAndReturnRealNormalizedPolynomial2Roots() const
{
    const Polynomial& self = *this;
    const double p = self[1];
    const double q = self[0];

    PolynomialRoots roots;
    const double D = p * p + (-4.0) * q;
    if (D < 0.0) {
        return roots;
    }
    if (checkIfTwoRootsExist(p, D)) {
        // For x^2 - 3x + 2, D = 9 - 8 = 1, which gives (1 + 3) / 2 = 2 and then (3 - 1) / 2 = 1.
        const double sqrtD = std::sqrt(D);
        roots.push_back((sqrtD - p) * 0.5);
        roots.push_back((-p - sqrtD) * 0.5);
    } else {
        roots.push_back(p * (-0.5));
    }
    return roots;
}

bool Polynomial::checkIfTwoRootsExist(double p, double D) const
{
    // The bound scales with p^2 because D is a difference taken from p^2. With p = 0 the bound is
    // 0, so only D = 0 counts as a double root.
    return std::fabs(D) > p * p * DiscriminantResolution;
}

PolynomialRoots Polynomial::calculateAndReturnRealNormalizedPolynomial3Roots() const
{
    const Polynomial& self = *this;
    const double a = self[2];
    const double b = self[1];
    const double c = self[0];

    // x = y - a/3 gives y^3 + p y + q.
    const double p = b - (a * a) / 3.0;
    const double q = ((a * a * a) / 13.5 + c) - (a * b) / 3.0;
    const double D = (p * (p * p)) / 27.0 + (q * q) * 0.25;

    PolynomialRoots roots;
    // The sign of D selects the formula: one real root above zero, three distinct ones below, a
    // repeated root at zero. The helpers append roots in y, which the loop at the end turns back
    // into x.
    if (D > 0.0) {
        addUniqueRealSolutionOfReducedForm(roots, D, q);
    } else if (D < 0.0) {
        addRealSolutionForCasusIrreducibilisOfReducedForm(roots, D, q);
    } else {
        addRealSolutionOfReducedFormWithHigherMultiplicity(roots, q);
    }

    const double shift = a / 3.0;
    for (double& root : roots) {
        root -= shift;
    }
    return roots;
}

void Polynomial::addUniqueRealSolutionOfReducedForm(PolynomialRoots& roots, const double& D, const double& q) const
{
    const double s = std::sqrt(D);
    const double halfMinusQ = q * (-0.5);
    const double u = halfMinusQ + s;
    const double v = halfMinusQ - s;
    // u and v can differ in sign, hence the signed root. For y^3 + 3y - 4, D = 5, u = 4.236 and v
    // = -0.236; their cube roots 1.618 and -0.618 add up to the root 1.
    roots.push_back(signedCubeRoot(u) + signedCubeRoot(v));
}

void Polynomial::addRealSolutionForCasusIrreducibilisOfReducedForm(PolynomialRoots& roots, const double& D,
                                                                   const double& q) const
{
    // D = p^3/27 + q^2/4 is negative here, so this sum equals -p^3/27 and r is found without
    // passing p in.
    const double r = std::sqrt(std::fabs(D) + (q * q) * 0.25);
    // Mathematically within [-1, 1]; rounding must not push acos out of its domain.
    const double cosine = std::clamp((q * (-0.5)) / r, -1.0, 1.0);
    const double phi = std::acos(cosine);
    const double m = std::pow(r, Constants::ReciprocalOf3);
    const double C = std::cos(phi / 3.0);
    const double S = std::sin(phi / 3.0);
    // phi / 3 lies in [0, pi/3], so the first root is the largest. For y^3 - 7y + 6, r = 3.564, m
    // = 1.528 and phi / 3 = 0.857 give 2, then -3, then 1.
    roots.push_back(2.0 * m * C);
    roots.push_back(-m * (Constants::Sqrt3 * S + C));
    roots.push_back(-m * (C - Constants::Sqrt3 * S));
}

void Polynomial::addRealSolutionOfReducedFormWithHigherMultiplicity(PolynomialRoots& roots, const double& q) const
{
    // For y^3 - 3y + 2, q = 2 gives w = -1 and the list -2, 1, 1: the double root is listed twice.
    const double w = signedCubeRoot(q * (-0.5));
    roots.push_back(2.0 * w);
    roots.push_back(-w);
    roots.push_back(-w);
}

PolynomialRoots Polynomial::calculateAndReturnRealNormalizedPolynomial4Roots() const
{
    const Polynomial& self = *this;
    const double a = self[3];
    const double b = self[2];
    const double c = self[1];
    const double d = self[0];

    // x = y - a/4 gives y^4 + P y^2 + Q y + R.
    const double shift = a * 0.25;
    const double P = b + (a * (-0.375)) * a;
    const double Q = (((a * 0.125) * a) * a + (a * (-0.5)) * b) + c;
    // The factor -0.01171875 is -3/256, left over from a^4/256 - a^4/64 when the shift is
    // expanded.
    const double R = ((d + ((a * (-0.01171875)) * a * a) * a) + (a * (-0.25)) * c) + ((a * 0.0625) * a) * b;

    const double z = determineBiggestRealRootOfCubicResolvent(P, Q, R);
    return calculateAndReturnRealPolynomial4RootsWithRootOfCubicResolvent(z, P, Q, R, shift);
}

double Polynomial::determineBiggestRealRootOfCubicResolvent(const double& P, const double& Q, const double& R) const
{
    // At z = P the resolvent equals -Q^2, which is not positive. Its largest real root is
    // therefore at least P, and w = z - P in the next step is not negative apart from rounding.
    Polynomial resolvent(3);
    resolvent[3] = 1.0;
    resolvent[2] = -P;
    resolvent[1] = -4.0 * R;
    resolvent[0] = 4.0 * P * R - Q * Q;
    return findBiggestRoot(resolvent.calculateAndReturnRealNormalizedPolynomial3Roots());
}

PolynomialRoots Polynomial::calculateAndReturnRealPolynomial4RootsWithRootOfCubicResolvent(
    const double& z, const double& P, const double& Q, const double& R, const double& shift) const
{
    PolynomialRoots roots;
    const double w = z - P;
    // Q is divided by sqrt(w) below, so w must be clearly above zero. Since Q^2 = w (z^2 - 4R), Q
    // vanishes together with w and can be left out here.
    if (w < Constants::ZeroTolerance) {
        // No usable split into two quadratic factors: the quartic is y^4 + P y^2 + R.
        Polynomial biquadratic(4);
        biquadratic[4] = 1.0;
        biquadratic[2] = P;
        biquadratic[0] = R;
        roots = biquadratic.calculateRealNormalizedBiquadraticRoots();
    } else {
        // y^4 + P y^2 + Q y + R = (y^2 - s y + (z + t)/2) (y^2 + s y + (z - t)/2)
        const double s = std::sqrt(w);
        const double t = Q / s;

        // D1 and D2 are the discriminants of the two factors; a negative one adds no roots. For
        // y^4 - 5y^2 + 4, z = 4, w = 9, s = 3, t = 0 and D1 = D2 = 1 give 2, 1, -1, -2.
        const double D1 = w - 2.0 * (z + t);
        if (D1 >= 0.0) {
            const double r1 = std::sqrt(D1);
            if (r1 < DoubleRootTolerance) {
                roots.push_back(s * 0.5);
            } else {
                roots.push_back((s + r1) * 0.5);
                roots.push_back((s - r1) * 0.5);
            }
        }

        const double D2 = w - 2.0 * (z - t);
        if (D2 >= 0.0) {
            const double r2 = std::sqrt(D2);
            if (r2 < DoubleRootTolerance) {
                roots.push_back(s * (-0.5));
            } else {
                roots.push_back((r2 - s) * 0.5);
                roots.push_back((-s - r2) * 0.5);
            }
        }
    }

    // Both branches deliver roots in y; x = y - a/4.
    for (double& root : roots) {
        root -= shift;
    }
    return roots;
}

PolynomialRoots Polynomial::calculateRealNormalizedBiquadraticRoots() const
{
    testForBiquadratic();

    const Polynomial& self = *this;
    const double p = self[2];
    const double q = self[0];

    PolynomialRoots roots;
    const double D = p * p + (-4.0) * q;
    if (D < 0.0) {
        return roots;
    }
    const double sqrtD = std::sqrt(D);

    // u1 and u2 are twice the two candidates for x^2, hence the factor 1/sqrt(2); a negative one
    // has no real root. With p = -5 and q = 4, u1 = 8 and u2 = 2 lead to 2, -2, 1, -1.
    const double u1 = sqrtD - p;
    if (u1 >= 0.0) {
        const double r = std::sqrt(u1) * Constants::ReciprocalOfSqrt2;
        roots.push_back(r);
        roots.push_back(-r);
    }
    const double u2 = -p - sqrtD;
    if (u2 >= 0.0) {
        const double r = std::sqrt(u2) * Constants::ReciprocalOfSqrt2;
        roots.push_back(r);
        roots.push_back(-r);
    }
    return roots;
}

void Polynomial::testForBiquadratic() const
{
    if (degree_ < 4 || std::fabs(coefficients_[3]) > Constants::ZeroTolerance ||
        std::fabs(coefficients_[1]) > Constants::ZeroTolerance) {
        throw MathExceptions_PolynomialNotBiquadratic();
    }
}

double Polynomial::findBiggestRoot(const PolynomialRoots& roots) const
{
    // Reading index 0 makes an empty list throw. Each branch of the cubic solver appends at least
    // one root, so the resolvent does not run into this.
    double biggest = roots[0];
    for (const double root : roots) {
        if (root > biggest) {
            biggest = root;
        }
    }
    return biggest;
}

} // namespace Math
