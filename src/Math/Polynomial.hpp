#pragma once

// A real polynomial of small degree with closed-form real root finding up to degree 4:
// linear and quadratic directly, the cubic by Cardano's formula or its trigonometric
// form, the quartic by Ferrari's method through the largest real root of its cubic
// resolvent, with a separate path for the biquadratic case.
//
//   Math::Polynomial p(2);
//   p[2] = 1.0; p[1] = -3.0; p[0] = 2.0;
//   Math::PolynomialRoots roots = p.calculateAndReturnRoots();   // 2, then 1
//
// The degree is nominal: leading coefficients that are negligible against the lower
// ones lower the effective degree. A polynomial is a value on its owner's stack; the
// coefficients and the roots live in fixed storage so it may be used in the motion cycle.

#include "Math/PolynomialRoots.hpp"

#include <array>
#include <cstdint>

namespace Math {

class Polynomial {
public:
    // Largest nominal degree the fixed coefficient storage holds.
    static constexpr std::uint32_t MaxDegree = 8;

    // All degree + 1 coefficients are 0.0. A degree above MaxDegree throws
    // MathExceptions_PolynomialIndexOutOfBounds.
    explicit Polynomial(std::uint32_t degree);
    Polynomial(const Polynomial&) = default;
    Polynomial& operator=(const Polynomial&) = default;
    virtual ~Polynomial() = default;

    std::uint32_t getDegree() const noexcept { return degree_; }

    // Coefficient of x to the power i; an index above the degree throws
    // MathExceptions_PolynomialIndexOutOfBounds.
    double& operator[](std::uint32_t i);
    double operator[](std::uint32_t i) const;

    // Whether lead may serve as leading coefficient: it is at most about 2^200 times
    // smaller than the largest of the coefficients below the nominal degree.
    bool canBeNormalized(const double& lead) const;

    // The monic polynomial of the effective degree.
    Polynomial getNormalized() const;

    // The real roots; the effective degree must lie between 1 and 4.
    PolynomialRoots calculateAndReturnRoots() const;

    // Solvers on a normalized polynomial: the leading coefficient is taken as 1 and only
    // the coefficients below it are read (the linear one divides by its coefficient 1).
    PolynomialRoots calculateAndReturnRealNormalizedPolynomial1Roots() const;
    PolynomialRoots calculateAndReturnRealNormalizedPolynomial2Roots() const;
    PolynomialRoots calculateAndReturnRealNormalizedPolynomial3Roots() const;
    PolynomialRoots calculateAndReturnRealNormalizedPolynomial4Roots() const;

    bool checkIfTwoRootsExist(double p, double D) const;

    // The reduced cubic y^3 + p y + q by the sign of its discriminant D.
    void addUniqueRealSolutionOfReducedForm(PolynomialRoots& roots, const double& D, const double& q) const;
    void addRealSolutionForCasusIrreducibilisOfReducedForm(PolynomialRoots& roots, const double& D,
                                                           const double& q) const;
    void addRealSolutionOfReducedFormWithHigherMultiplicity(PolynomialRoots& roots, const double& q) const;

    // The depressed quartic y^4 + P y^2 + Q y + R.
    double determineBiggestRealRootOfCubicResolvent(const double& P, const double& Q, const double& R) const;
    PolynomialRoots calculateAndReturnRealPolynomial4RootsWithRootOfCubicResolvent(
        const double& z, const double& P, const double& Q, const double& R, const double& shift) const;

    // Roots of x^4 + c2 x^2 + c0.
    PolynomialRoots calculateRealNormalizedBiquadraticRoots() const;
    // Throws MathExceptions_PolynomialNotBiquadratic unless this is x^4 + c2 x^2 + c0.
    void testForBiquadratic() const;

    // The largest of the roots; none at all throws MathExceptions_PolynomialIndexOutOfBounds.
    double findBiggestRoot(const PolynomialRoots& roots) const;

private:
    std::uint32_t degree_;
    std::array<double, MaxDegree + 1> coefficients_{};
};

} // namespace Math
