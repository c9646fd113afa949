#pragma once

// The cam laws evaluated a second way, for judging the kernel's evaluation: in extended
// precision and written from what each law is, not from the kernel's coefficients.
// - Straight: the line through both points.
// - GeneralPoly5: the quintic through both points with their slopes and curvatures, as the sum
//   of the quintic Hermite basis polynomials.
// - SimpleSine and Poly5: the unmodified law's left half stretched over [0, lambda C], its
//   right half over [1 - lambda (1 - C), 1], and the line of slope cs/K between them; each half
//   is evaluated from its own end of the segment (the right one at the distance from t = 1),
//   so that a part narrower than a double's resolution near 1 stays exact.
// The end point of a law with a straight middle part has slope 0; its curvature there is the
// right half's, 0 where the right part is empty (C = 1). A left part narrower than 2^-105 of
// the segment may be taken as empty either way: its values 0, or the line running through it.
//
// judge() tells whether a value the kernel gave at a master position lies within the values
// of the law over the t a double evaluation of (x - x0)/(x1 - x0) may give there: t within
// 2 eps of its true value, below 1 while x is below the end; plus 64 eps of the quantity's
// largest magnitude over the segment.

#include "RefValueChain/Cam/CamPoint.hpp"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

namespace CamLawReference {

using Real = long double;
using RefValueChain::CamPoint;

constexpr double Epsilon = DBL_EPSILON;
constexpr double BelowOne = 1.0 - 0x1.0p-53;
// The narrowest curved part a law can have with a shift below 1 (curved portion epsilon,
// shift a step below 1); narrower ones (shift 0 or 1) are empty.
constexpr Real NarrowestCurvedPart = 0x1.0p-105L;

// Position relative to the start, slope and curvature of the normalised curve over t.
struct Normalised {
    Real n = 0;
    Real dn = 0;
    Real ddn = 0;
};

// Absolute slave units.
struct Values {
    Real position = 0;
    Real slope = 0;
    Real curvature = 0;
};

inline Real pi() { return std::acos(Real(-1)); }

inline bool hasStraightMiddlePart(std::uint32_t law)
{
    return law == CamPoint::LawSimpleSine || law == CamPoint::LawPoly5;
}

inline Real centreSlope(std::uint32_t law) { return law == CamPoint::LawSimpleSine ? pi() / 2 : Real(15) / 8; }

// u, u', u'' of the unmodified law.
inline Normalised unmodified(std::uint32_t law, Real xi)
{
    if (law == CamPoint::LawSimpleSine) {
        const Real p = pi();
        return {(1 - std::cos(p * xi)) / 2, p / 2 * std::sin(p * xi), p * p / 2 * std::cos(p * xi)};
    }
    const Real r = 1 - xi;
    return {xi * xi * xi * (10 - 15 * xi + 6 * xi * xi), 30 * xi * xi * r * r, 60 * xi * r * (1 - 2 * xi)};
}

// The largest u'' over the left half [0, 1/2]: at 0 for the sine, at 1/2 - 1/(2 sqrt 3) for the
// quintic.
inline Real largestUnmodifiedCurvature(std::uint32_t law)
{
    return unmodified(law, law == CamPoint::LawSimpleSine ? Real(0) : Real(0.5) - 1 / (2 * std::sqrt(Real(3)))).ddn;
}

struct Segment {
    CamPoint start;
    CamPoint end;

    Real dx() const { return Real(end.x) - Real(start.x); }
    Real dy() const { return Real(end.y) - Real(start.y); }
    std::uint32_t law() const { return start.camLaw; }
    Real leftWidth() const { return Real(start.curvedPortion) * Real(start.inflexionPointShift); }
    Real rightWidth() const { return Real(start.curvedPortion) * (1 - Real(start.inflexionPointShift)); }
    Real K() const
    {
        const Real l = start.curvedPortion;
        return l + (1 - l) * centreSlope(law());
    }
    bool hasLeftPart() const { return leftWidth() >= NarrowestCurvedPart; }
    bool hasRightPart() const { return rightWidth() >= NarrowestCurvedPart; }

    // t in [0, 1]; in slave units.
    Normalised normalised(Real t) const
    {
        if (!hasStraightMiddlePart(law())) {
            return polynomial(t);
        }
        const Normalised r = straightMiddlePart(t);
        const Real d = dy();
        return {d * r.n, d * r.dn, d * r.ddn};
    }

    Normalised polynomial(Real t) const
    {
        const Real d = dy();
        switch (law()) {
        case CamPoint::LawStraight:
            return {d * t, d, 0};
        case CamPoint::LawGeneralPoly5: {
            const Real w = dx();
            const Real weights[5] = {d, w * Real(start.slope), w * Real(end.slope), w * w * Real(start.curvature),
                                     w * w * Real(end.curvature)};
            // Coefficients of t^0 .. t^5 of the basis polynomials of the end value, the slopes
            // at both ends and the curvatures at both ends.
            static constexpr Real basis[5][6] = {{0, 0, 0, 10, -15, 6},
                                                 {0, 1, 0, -6, 8, -3},
                                                 {0, 0, 0, -4, 7, -3},
                                                 {0, 0, 0.5L, -1.5L, 1.5L, -0.5L},
                                                 {0, 0, 0, 0.5L, -1, 0.5L}};
            Normalised r;
            for (int b = 0; b < 5; ++b) {
                for (int k = 0; k <= 5; ++k) {
                    const Real c = weights[b] * basis[b][k];
                    r.n += c * std::pow(t, Real(k));
                    r.dn += k >= 1 ? c * k * std::pow(t, Real(k - 1)) : 0;
                    r.ddn += k >= 2 ? c * k * (k - 1) * std::pow(t, Real(k - 2)) : 0;
                }
            }
            return r;
        }
        default:
            return {};
        }
    }

    // Normalised to a rise of 1.
    Normalised straightMiddlePart(Real t) const
    {
        const std::uint32_t l = law();
        const Real K = this->K();
        const Real m = centreSlope(l) / K;
        const Real a = leftWidth();
        const Real w = rightWidth();
        if (t >= 1) {
            return {1, 0, hasRightPart() ? -unmodified(l, 0).ddn / (2 * w * K) : Real(0)};
        }
        if (t < a && !hasLeftPart()) {
            // Narrower than 2^-105 of the segment (a shift within a few steps of the smallest
            // double), reachable only a few steps from a start point at 0: the law's curvature
            // there lies beyond the doubles; the part may be taken as its zero coefficients make
            // it or as no part at all (see line()).
            return {0, 0, 0};
        }
        if (t < a) {
            const Normalised u = unmodified(l, t / (2 * a));
            return {2 * a / K * u.n, u.dn / K, u.ddn / (2 * a * K)};
        }
        if (1 - t < w) {
            const Normalised u = unmodified(l, (1 - t) / (2 * w));
            return {1 - 2 * w / K * u.n, u.dn / K, -u.ddn / (2 * w * K)};
        }
        return {a / K + m * (t - a), m, 0};
    }

    // Whether t lies in a left part so narrow that it may be taken as the line as well.
    bool inNarrowLeftPart(Real t) const
    {
        return hasStraightMiddlePart(law()) && !hasLeftPart() && t < leftWidth();
    }

    Values absolute(const Normalised& r) const
    {
        const Real w = dx();
        return {Real(start.y) + r.n, r.dn / w, r.ddn / (w * w)};
    }

    Values at(Real t) const { return absolute(normalised(t)); }

    // The straight middle part run on through a narrow left part.
    Values line(Real t) const
    {
        const Real K = this->K();
        const Real m = centreSlope(law()) / K;
        const Real a = leftWidth();
        const Real d = dy();
        return absolute({d * (a / K + m * (t - a)), d * m, 0});
    }

    // The t where the values may turn within [lo, hi]: the joints of the parts and the
    // curvature's extrema in the curved parts.
    std::vector<Real> turningPoints() const
    {
        std::vector<Real> points;
        if (hasStraightMiddlePart(law())) {
            const Real a = leftWidth();
            const Real w = rightWidth();
            const Real star = law() == CamPoint::LawSimpleSine ? Real(0) : Real(0.5) - 1 / (2 * std::sqrt(Real(3)));
            points = {a, 1 - w, 2 * a * star, 1 - 2 * w * star};
        }
        return points;
    }

    // Largest magnitudes over the segment, for the tolerances.
    Values scale() const
    {
        const Real w = dx();
        const Real d = std::fabs(dy());
        const Real y = std::fabs(Real(start.y)) + std::fabs(Real(end.y));
        switch (law()) {
        case CamPoint::LawStraight:
            return {y, d / w, 0};
        case CamPoint::LawGeneralPoly5: {
            const Real n = d + w * (std::fabs(Real(start.slope)) + std::fabs(Real(end.slope))) +
                           w * w * (std::fabs(Real(start.curvature)) + std::fabs(Real(end.curvature)));
            return {y + 70 * n, 350 * n / w, 1400 * n / (w * w)};
        }
        default:
            break;
        }
        Real narrowest = 0;
        if (hasLeftPart()) {
            narrowest = 1 / (2 * leftWidth());
        }
        if (hasRightPart()) {
            narrowest = std::max(narrowest, 1 / (2 * rightWidth()));
        }
        return {y, 2 * d / w, 6 * d * narrowest / (w * w)};
    }
};

// Which of the three values.
enum class Quantity { Position, Slope, Curvature };

inline const char* nameOf(Quantity q)
{
    return q == Quantity::Position ? "position" : q == Quantity::Slope ? "slope" : "curvature";
}

inline Real pick(const Values& v, Quantity q)
{
    return q == Quantity::Position ? v.position : q == Quantity::Slope ? v.slope : v.curvature;
}

struct Judgement {
    bool ok = true;
    Real lo = 0;
    Real hi = 0;
    Real tolerance = 0;
    // How far outside [lo, hi], as a share of the quantity's largest magnitude.
    Real excess = 0;
};

// The kernel's value at master position x (in the segment or beyond its ends, where the
// nearer end's values hold; the position there is the end point's y itself).
inline Judgement judge(const Segment& s, double x, Quantity q, double kernel)
{
    std::vector<Real> ts;
    if (x <= s.start.x) {
        ts = {0};
    } else if (x >= s.end.x) {
        ts = {1};
    } else {
        const Real t = (Real(x) - Real(s.start.x)) / s.dx();
        const Real spread = 2 * Real(Epsilon) * t;
        const Real lo = std::max(Real(0), t - spread);
        const Real hi = std::min(t + spread, Real(BelowOne));
        ts = {lo, std::clamp(t, lo, hi), hi};
        for (const Real p : s.turningPoints()) {
            if (p > lo && p < hi) {
                ts.push_back(p);
            }
        }
    }
    Judgement j;
    j.lo = std::numeric_limits<Real>::infinity();
    j.hi = -std::numeric_limits<Real>::infinity();
    for (const Real t : ts) {
        for (int way = 0; way < (s.inNarrowLeftPart(t) ? 2 : 1); ++way) {
            const Real v = pick(way == 0 ? s.at(t) : s.line(t), q);
            j.lo = std::min(j.lo, v);
            j.hi = std::max(j.hi, v);
        }
    }
    if (q == Quantity::Position && (x <= s.start.x || x >= s.end.x)) {
        j.lo = j.hi = x <= s.start.x ? s.start.y : s.end.y;
    }
    const Real scale = pick(s.scale(), q) + Real(1e-300);
    j.tolerance = 64 * Real(Epsilon) * scale;
    j.ok = std::isfinite(kernel) && Real(kernel) >= j.lo - j.tolerance && Real(kernel) <= j.hi + j.tolerance;
    j.excess = !std::isfinite(kernel) ? std::numeric_limits<Real>::infinity()
                                      : std::max({Real(0), j.lo - Real(kernel), Real(kernel) - j.hi}) / scale;
    return j;
}

inline std::string describe(const CamPoint& p)
{
    std::ostringstream out;
    out.precision(17);
    out << "(" << p.x << ", " << p.y << ", slope " << p.slope << ", curvature " << p.curvature << ", law " << p.camLaw
        << ", C " << p.inflexionPointShift << ", lambda " << p.curvedPortion << ")";
    return out.str();
}

inline std::string describe(const Judgement& j, double kernel)
{
    std::ostringstream out;
    out.precision(17);
    out << kernel << " outside [" << static_cast<double>(j.lo) << ", " << static_cast<double>(j.hi) << "] +- "
        << static_cast<double>(j.tolerance);
    return out.str();
}

} // namespace CamLawReference
