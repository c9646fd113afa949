#include "RefValueChain/Cam/CamSegment.hpp"

#include "Math/BasicMathConstants.hpp"
#include "Math/MathExceptions.hpp"
#include "Math/Polynomial.hpp"

#include <algorithm>
#include <cmath>

namespace RefValueChain {

namespace {

// The largest double below 1: where a master position short of the segment's end lands.
constexpr double BelowOne = 1.0 - 0x1.0p-53;
// The narrowest curved part that is evaluated: the right part of the smallest curved portion
// the factory accepts (epsilon) with the shift a step below 1. Narrower ones (the right part
// at a shift of 1, the left part at 0 or so near 0 that lambda C is below 2^-105) keep zero
// coefficients, so that no part's curvature grows beyond what 1/2^-105 allows; such a left
// part holds no master position but a few steps from a start point at 0.
constexpr double NarrowestCurvedPart = 0x1.0p-105;

// The real roots in [0, 1] of the polynomial with the given coefficients (lowest first).
// A derivative without a term above the constant has no root worth checking.
Math::PolynomialRoots rootsInUnitInterval(const double* coefficients, unsigned degree)
{
    Math::PolynomialRoots inside;
    try {
        Math::Polynomial polynomial(degree);
        for (unsigned i = 0; i <= degree; ++i) {
            polynomial[i] = coefficients[i];
        }
        for (const double root : polynomial.calculateAndReturnRoots()) {
            if (root >= 0.0 && root <= 1.0) {
                inside.push_back(root);
            }
        }
    } catch (const Math::MathExceptions&) {
        inside.clear();
    }
    return inside;
}

} // namespace

// ---------------------------------------------------------------------------------------
// Base

CamSegment::CamSegment(const CamPoint& start, const CamPoint& end)
    : start_(start), end_(end), deltaY_(end.y - start.y), deltaX_(end.x - start.x), s0_(deltaX_ * start.slope),
      s1_(deltaX_ * end.slope), c0_(deltaX_ * deltaX_ * start.curvature), c1_(deltaX_ * deltaX_ * end.curvature),
      reciprocalDeltaX_(1.0 / deltaX_)
{
}

double CamSegment::normalizedPosition(double x) const
{
    if (start_.x >= x) {
        return 0.0;
    }
    if (end_.x <= x) {
        return 1.0;
    }
    // Divided rather than multiplied by the rounded 1/dx, which may round a position short of
    // the end up to 1. The quotient itself may still round to 1 a hair before the end; t = 1
    // is the end point's alone, so a position before it stays below 1.
    return std::min((x - start_.x) / deltaX_, BelowOne);
}

double CamSegment::computeAndGetYValue(double x) const
{
    if (start_.x >= x) {
        return start_.y;
    }
    if (end_.x <= x) {
        return end_.y;
    }
    return start_.y + calculateCamPosition(normalizedPosition(x));
}

double CamSegment::computeAndGetSlope(double x) const { return calculateCamSlope(normalizedPosition(x)); }

double CamSegment::computeAndGetCurvature(double x) const { return calculateCamCurvature(normalizedPosition(x)); }

// ---------------------------------------------------------------------------------------
// Straight

double StraightNormalized::calculateAndReturnMaxPositionOfCamSegment() const { return std::max(start_.y, end_.y); }
double StraightNormalized::calculateAndReturnMinPositionOfCamSegment() const { return std::min(start_.y, end_.y); }
double StraightNormalized::calculateAndReturnMaxSlopeOfCamSegment() const { return deltaY_ * reciprocalDeltaX_; }
double StraightNormalized::calculateAndReturnMinSlopeOfCamSegment() const { return deltaY_ * reciprocalDeltaX_; }
double StraightNormalized::calculateAndReturnMaxCurvatureOfCamSegment() const { return 0.0; }
double StraightNormalized::calculateAndReturnMinCurvatureOfCamSegment() const { return 0.0; }
double StraightNormalized::calculateCamPosition(double t) const { return deltaY_ * t; }
double StraightNormalized::calculateCamSlope(double /*t*/) const { return deltaY_ * reciprocalDeltaX_; }
double StraightNormalized::calculateCamCurvature(double /*t*/) const { return 0.0; }

// ---------------------------------------------------------------------------------------
// General quintic

GeneralPoly5Normalized::GeneralPoly5Normalized(const CamPoint& start, const CamPoint& end) : CamSegment(start, end)
{
    calculateCamCoefficients();
}

void GeneralPoly5Normalized::calculateCamCoefficients()
{
    a1_ = s0_;
    a2_ = c0_ / 2.0;
    a3_ = 10.0 * deltaY_ - 6.0 * s0_ - 4.0 * s1_ + (c1_ - 3.0 * c0_) / 2.0;
    a4_ = -15.0 * deltaY_ + 8.0 * s0_ + 7.0 * s1_ + 1.5 * c0_ - c1_;
    a5_ = 6.0 * deltaY_ - 3.0 * s0_ - 3.0 * s1_ + (c1_ - c0_) / 2.0;
}

double GeneralPoly5Normalized::calculateCamPosition(double t) const
{
    return ((((a5_ * t + a4_) * t + a3_) * t + a2_) * t + a1_) * t;
}

double GeneralPoly5Normalized::calculateCamSlope(double t) const
{
    return (a1_ + t * (2.0 * a2_ + t * (3.0 * a3_ + t * (4.0 * a4_ + t * 5.0 * a5_)))) * reciprocalDeltaX_;
}

double GeneralPoly5Normalized::calculateCamCurvature(double t) const
{
    return (2.0 * a2_ + t * (6.0 * a3_ + t * (12.0 * a4_ + t * 20.0 * a5_))) * reciprocalDeltaX_ * reciprocalDeltaX_;
}

template <typename F>
double GeneralPoly5Normalized::extremum(double atStart, double atEnd, const double* derivative, unsigned degree, F f,
                                        bool maximum) const
{
    double result = maximum ? std::max(atStart, atEnd) : std::min(atStart, atEnd);
    for (const double root : rootsInUnitInterval(derivative, degree)) {
        const double value = f(root);
        result = maximum ? std::max(result, value) : std::min(result, value);
    }
    return result;
}

double GeneralPoly5Normalized::calculateAndReturnMaxPositionOfCamSegment() const
{
    const double d[] = {a1_, 2.0 * a2_, 3.0 * a3_, 4.0 * a4_, 5.0 * a5_};
    return extremum(start_.y, end_.y, d, 4, [this](double t) { return start_.y + calculateCamPosition(t); }, true);
}

double GeneralPoly5Normalized::calculateAndReturnMinPositionOfCamSegment() const
{
    const double d[] = {a1_, 2.0 * a2_, 3.0 * a3_, 4.0 * a4_, 5.0 * a5_};
    return extremum(start_.y, end_.y, d, 4, [this](double t) { return start_.y + calculateCamPosition(t); }, false);
}

double GeneralPoly5Normalized::calculateAndReturnMaxSlopeOfCamSegment() const
{
    const double d[] = {2.0 * a2_, 6.0 * a3_, 12.0 * a4_, 20.0 * a5_};
    return extremum(start_.slope, end_.slope, d, 3, [this](double t) { return calculateCamSlope(t); }, true);
}

double GeneralPoly5Normalized::calculateAndReturnMinSlopeOfCamSegment() const
{
    const double d[] = {2.0 * a2_, 6.0 * a3_, 12.0 * a4_, 20.0 * a5_};
    return extremum(start_.slope, end_.slope, d, 3, [this](double t) { return calculateCamSlope(t); }, false);
}

double GeneralPoly5Normalized::calculateAndReturnMaxCurvatureOfCamSegment() const
{
    const double d[] = {6.0 * a3_, 24.0 * a4_, 60.0 * a5_};
    return extremum(start_.curvature, end_.curvature, d, 2, [this](double t) { return calculateCamCurvature(t); },
                    true);
}

double GeneralPoly5Normalized::calculateAndReturnMinCurvatureOfCamSegment() const
{
    const double d[] = {6.0 * a3_, 24.0 * a4_, 60.0 * a5_};
    return extremum(start_.curvature, end_.curvature, d, 2, [this](double t) { return calculateCamCurvature(t); },
                    false);
}

// ---------------------------------------------------------------------------------------
// Laws with a straight middle part

// Both unmodified laws are point-symmetric about their middle, u(1 - xi) = 1 - u(xi), so the
// right part is evaluated from the segment's end, at eta = (1 - t)/(2 lambda (1 - C)) in
// [0, 1/2]: n = 1 - S u(eta), n' = S XR u'(eta), n'' = -S XR^2 u''(eta). That is
// Y0 + S u(X0 + XR t) with X0 = 1 - XR and Y0 = 1 - S, but X0 + XR t would cancel to noise
// where XR is large (a narrow right part: a shift near 1 or a small curved portion), and this
// reaches n = 1 at t = 1 for every shift. The rise S of the right part is taken from its width,
// 2 lambda (1 - C)/K, not as twice 1 minus the height where it starts, which rounding would
// lose for a narrow part.
void LambdaCCamSegment::calculateCamCoefficients()
{
    const double l = lambda();
    const double c = shiftC();
    const double cs = getCenterSlope();
    K_ = l + (1.0 - l) * cs;
    const double leftWidth = l * c;
    if (leftWidth >= NarrowestCurvedPart) {
        yL_ = 2.0 * leftWidth / K_;
        xL_ = 1.0 / (2.0 * leftWidth);
    } else {
        yL_ = 0.0;
        xL_ = 0.0;
    }
    b_ = leftWidth * (1.0 - cs) / K_;
    m_ = cs / K_;
    const double rightWidth = l * (1.0 - c);
    if (rightWidth >= NarrowestCurvedPart) {
        XR_ = 1.0 / (2.0 * rightWidth);
        X0_ = 1.0 - XR_;
        S_ = 2.0 * rightWidth / K_;
        Y0_ = 1.0 - S_;
    } else {
        Y0_ = 0.0;
        S_ = 0.0;
        XR_ = 0.0;
        X0_ = 0.0;
    }
}

double LambdaCCamSegment::leftArgument(double t) const
{
    // The section test's rounded bound may let t pass a hair beyond the half of u.
    return std::min(xL_ * t, 0.5);
}

double LambdaCCamSegment::rightArgument(double t) const { return std::min((1.0 - t) * XR_, 0.5); }

double LambdaCCamSegment::calculateCamPosition(double t) const
{
    const double l = lambda();
    const double c = shiftC();
    double n;
    if (t < l * c) {
        n = yL_ * calculateUnmodifiedCamPosition(leftArgument(t));
    } else if (t < 1.0 - l * (1.0 - c)) {
        n = b_ + m_ * t;
    } else {
        n = 1.0 - S_ * calculateUnmodifiedCamPosition(rightArgument(t));
    }
    return deltaY_ * n;
}

double LambdaCCamSegment::calculateCamSlope(double t) const
{
    const double l = lambda();
    const double c = shiftC();
    double n;
    if (t < l * c) {
        n = yL_ * xL_ * calculateUnmodifiedCamSlope(leftArgument(t));
    } else if (t < 1.0 - l * (1.0 - c)) {
        n = m_;
    } else {
        n = S_ * XR_ * calculateUnmodifiedCamSlope(rightArgument(t));
    }
    return deltaY_ * reciprocalDeltaX_ * n;
}

double LambdaCCamSegment::leftCurvature(double t) const
{
    return deltaY_ * reciprocalDeltaX_ * reciprocalDeltaX_ * yL_ * xL_ * xL_ *
           calculateUnmodifiedCamCurvature(leftArgument(t));
}

double LambdaCCamSegment::rightCurvature(double t) const
{
    return -deltaY_ * reciprocalDeltaX_ * reciprocalDeltaX_ * S_ * XR_ * XR_ *
           calculateUnmodifiedCamCurvature(rightArgument(t));
}

double LambdaCCamSegment::calculateCamCurvature(double t) const
{
    const double l = lambda();
    const double c = shiftC();
    if (t < l * c) {
        return leftCurvature(t);
    }
    if (t < 1.0 - l * (1.0 - c)) {
        return 0.0;
    }
    return rightCurvature(t);
}

double LambdaCCamSegment::calculateAndReturnMaxPositionOfCamSegment() const { return std::max(start_.y, end_.y); }
double LambdaCCamSegment::calculateAndReturnMinPositionOfCamSegment() const { return std::min(start_.y, end_.y); }

double LambdaCCamSegment::calculateAndReturnMaxSlopeOfCamSegment() const
{
    const double mean = deltaY_ * reciprocalDeltaX_;
    return mean >= 0.0 ? mean * std::fabs(getCenterSlope() / K_) : 0.0;
}

double LambdaCCamSegment::calculateAndReturnMinSlopeOfCamSegment() const
{
    const double mean = deltaY_ * reciprocalDeltaX_;
    return mean < 0.0 ? mean * std::fabs(getCenterSlope() / K_) : 0.0;
}

// The curvature's extremum of each curved part is the unmodified law's, scaled. Asking the
// right part at its extremum's t would not do: for a shift near 1 that t rounds to the end.
double LambdaCCamSegment::leftCurvatureExtremum() const
{
    return deltaY_ * reciprocalDeltaX_ * reciprocalDeltaX_ * yL_ * xL_ * xL_ *
           getMaxOfUnmodifiedCamCurvatureInLeftSection();
}

double LambdaCCamSegment::rightCurvatureExtremum() const
{
    return -deltaY_ * reciprocalDeltaX_ * reciprocalDeltaX_ * S_ * XR_ * XR_ *
           getMaxOfUnmodifiedCamCurvatureInRightSection();
}

double LambdaCCamSegment::calculateAndReturnMaxCurvatureOfCamSegment() const
{
    return deltaY_ >= 0.0 ? leftCurvatureExtremum() : rightCurvatureExtremum();
}

double LambdaCCamSegment::calculateAndReturnMinCurvatureOfCamSegment() const
{
    return deltaY_ >= 0.0 ? rightCurvatureExtremum() : leftCurvatureExtremum();
}

// ---------------------------------------------------------------------------------------
// Simple sine

SimpleSineNormalized::SimpleSineNormalized(const CamPoint& start, const CamPoint& end) : LambdaCCamSegment(start, end)
{
    calculateCamCoefficients();
}

double SimpleSineNormalized::calculateUnmodifiedCamPosition(double xi) const
{
    return (1.0 - std::cos(Math::BasicMathConstants<double>::PI * xi)) / 2.0;
}

double SimpleSineNormalized::calculateUnmodifiedCamSlope(double xi) const
{
    return Math::BasicMathConstants<double>::PI_2 * std::sin(Math::BasicMathConstants<double>::PI * xi);
}

double SimpleSineNormalized::calculateUnmodifiedCamCurvature(double xi) const
{
    return Math::BasicMathConstants<double>::PItt2 / 2.0 * std::cos(Math::BasicMathConstants<double>::PI * xi);
}

double SimpleSineNormalized::getCenterSlope() const { return Math::BasicMathConstants<double>::PI_2; }
double SimpleSineNormalized::getMaxOfUnmodifiedCamCurvatureInLeftSection() const
{
    return Math::BasicMathConstants<double>::PItt2 / 2.0;
}
double SimpleSineNormalized::getMaxOfUnmodifiedCamCurvatureInRightSection() const
{
    return Math::BasicMathConstants<double>::PItt2 / 2.0;
}
double SimpleSineNormalized::getExtremaXOfCurvatureInLeftSection() const { return 0.0; }
double SimpleSineNormalized::getExtremaXOfCurvatureInRightSection() const { return 1.0; }

// ---------------------------------------------------------------------------------------
// Quintic with a straight middle part

Poly5Normalized::Poly5Normalized(const CamPoint& start, const CamPoint& end) : LambdaCCamSegment(start, end)
{
    calculateCamCoefficients();
}

double Poly5Normalized::calculateUnmodifiedCamPosition(double xi) const
{
    return xi * xi * xi * (10.0 + xi * (-15.0 + 6.0 * xi));
}

double Poly5Normalized::calculateUnmodifiedCamSlope(double xi) const
{
    return xi * xi * (30.0 + xi * (-60.0 + 30.0 * xi));
}

double Poly5Normalized::calculateUnmodifiedCamCurvature(double xi) const
{
    return xi * (60.0 + xi * (-180.0 + 120.0 * xi));
}

double Poly5Normalized::getCenterSlope() const { return 1.875; }
double Poly5Normalized::getMaxOfUnmodifiedCamCurvatureInLeftSection() const { return 5.77350269189626; }
double Poly5Normalized::getMaxOfUnmodifiedCamCurvatureInRightSection() const { return 5.77350269189626; }

double Poly5Normalized::getExtremaXOfCurvatureInLeftSection() const
{
    return lambda() * shiftC() * (1.0 - 1.0 / std::sqrt(3.0));
}

double Poly5Normalized::getExtremaXOfCurvatureInRightSection() const
{
    const double rest = lambda() * (1.0 - shiftC());
    return 1.0 - rest + rest / std::sqrt(3.0);
}

} // namespace RefValueChain
