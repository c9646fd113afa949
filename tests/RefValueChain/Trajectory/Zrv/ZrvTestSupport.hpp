#pragma once

// Helpers shared by the tests of the acceleration characteristics and the alternative
// residual-path calculators: building boundary conditions and integrating constant-jerk
// phases exactly, independently of the trajectory classes.

#include "RefValueChain/Trajectory/Zrv/PositioningBoundaryConditionZRV.hpp"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <limits>
#include <utility>

namespace RefValueChain::ZrvTest {

struct State {
    double p = 0.0;
    double v = 0.0;
    double a = 0.0;
};

inline State integrate(State s, double duration, double jerk)
{
    const double t = duration;
    s.p += s.v * t + s.a * t * t / 2.0 + jerk * t * t * t / 6.0;
    s.v += s.a * t + jerk * t * t / 2.0;
    s.a += jerk * t;
    return s;
}

inline PositioningBoundaryConditionZRV makeRecord(double v0, double a0, double vf, double af, double j, double amax,
                                                  double dmax, double s)
{
    PositioningBoundaryConditionZRV r;
    r.v0 = v0;
    r.a0 = a0;
    r.vf = vf;
    r.af = af;
    r.j = j;
    r.amax = amax;
    r.dmax = dmax;
    r.s = s;
    r.calculateDerivedValues();
    return r;
}

// The velocities at which the shape of the composing (c1..c3) and decomposing (d1..d3)
// section changes, from first principles: ramping the acceleration to the limit and back
// (c1, c3) or only to zero (c2).
struct Thresholds {
    double c1, c2, c3, d1, d2, d3;
};

inline Thresholds thresholdsOf(const PositioningBoundaryConditionZRV& r)
{
    Thresholds t{};
    t.c1 = r.v0 + (r.a0 * r.a0 - 2.0 * r.amax * r.amax) / (2.0 * r.j);
    t.c2 = r.v0 + r.a0 * std::fabs(r.a0) / (2.0 * r.j);
    t.c3 = r.v0 + (2.0 * r.amax * r.amax - r.a0 * r.a0) / (2.0 * r.j);
    t.d1 = r.vf + (r.af * r.af - 2.0 * r.dmax * r.dmax) / (2.0 * r.j);
    t.d2 = r.vf - r.af * std::fabs(r.af) / (2.0 * r.j);
    t.d3 = r.vf + (2.0 * r.dmax * r.dmax - r.af * r.af) / (2.0 * r.j);
    return t;
}

// The velocity interval (lower end open) in which the characteristic with this number
// applies, with infinite ends cut at far.
inline std::pair<double, double> intervalOf(unsigned number, const Thresholds& t, double far)
{
    const double composing[4][2] = {{t.c3, far}, {t.c2, t.c3}, {t.c1, t.c2}, {-far, t.c1}};
    const double decomposing[4][2] = {{t.d3, far}, {t.d2, t.d3}, {t.d1, t.d2}, {-far, t.d1}};
    const auto& c = composing[number / 4];
    const auto& d = decomposing[number % 4];
    return {std::max(c[0], d[0]), std::min(c[1], d[1])};
}

inline double scaleOf(std::initializer_list<double> values)
{
    double scale = 1.0;
    for (const double v : values) {
        scale = std::max(scale, std::fabs(v));
    }
    return scale;
}

} // namespace RefValueChain::ZrvTest

#include "RefValueChain/Algorithms/PositioningParameters.hpp"
#include "RefValueChain/Physics/MovementValues.hpp"
#include "RefValueChain/RefPosGeneratorException.hpp"
#include "RefValueChain/Trajectory/ResidualPathCalculationIf.hpp"
#include "RefValueChain/Trajectory/VelocityList.hpp"

#include <gtest/gtest.h>

namespace RefValueChain::ZrvTest {

struct Move {
    double v0 = 0.0;
    double a0 = 0.0;
    double s = 0.0;
    double vf = 0.0;
    double af = 0.0;
    double vmax = 1.0;
    double amax = 1.0;
    double dmax = 1.0;
    double j = 0.0;
};

inline PositioningParameters parametersOf(const Move& m)
{
    PositioningParameters parameters;
    parameters.setParameters(TargetPositionDescription(true, m.s, m.vf, m.af),
                             MotionAlgorithmMovementParameters(1U, m.vmax, m.amax, m.dmax, m.j),
                             MovementDirection::Positive);
    return parameters;
}

inline Physics::MovementValues startOf(const Move& m)
{
    return Physics::MovementValues(0.0, m.v0, m.a0);
}

inline double residualAt(ResidualPathCalculationIf& calculation, double v)
{
    calculation.setConfigurationWithVelocity(v);
    return calculation.calculateLengthOfResidualPath(v);
}

// Expects the trajectory of the last evaluation refused as a general positioning failure
// (code 1) with the message.
inline void expectCompositionRefused(ResidualPathCalculationIf& calculation, const char* message)
{
    try {
        calculation.composeTrajectory(1e-10);
        FAIL() << "expected RefPosGeneratorGeneralPositioning";
    } catch (const RefPosGeneratorGeneralPositioning& e) {
        EXPECT_STREQ(e.what(), message);
        EXPECT_EQ(e.getErrorNumber(), 1);
    }
}

// A plain cruising-velocity search, independent of the system's optimiser: from the
// side the move goes to, walk the candidates until the residual changes sign, then
// bisect inside that range. Leaves the found velocity as the last evaluation.
inline double solveCruisingVelocity(ResidualPathCalculationIf& calculation, bool backward, double tolerance)
{
    const VelocityList& candidates = calculation.getSortedVelocitiesWherePathCalculationChanges();
    const int n = static_cast<int>(candidates.getSize());
    const double sign = backward ? -1.0 : 1.0;
    int first = backward ? 0 : n - 1;
    const int step = backward ? 1 : -1;
    double outer = candidates[static_cast<std::uint32_t>(first)];
    double outerResidual = sign * residualAt(calculation, outer);
    if (outerResidual >= 0.0) {
        return outer;
    }
    for (int i = first + step; i >= 0 && i < n; i += step) {
        const double inner = candidates[static_cast<std::uint32_t>(i)];
        const double innerResidual = sign * residualAt(calculation, inner);
        if (innerResidual >= 0.0) {
            calculation.setConfigurationWithVelocity(0.5 * (inner + outer));
            double good = inner, bad = outer;
            for (int k = 0; k < 200 && std::fabs(good - bad) > 0.0; ++k) {
                const double mid = 0.5 * (good + bad);
                const double r = sign * calculation.calculateLengthOfResidualPath(mid);
                if (std::fabs(r) <= tolerance) {
                    return mid;
                }
                (r >= 0.0 ? good : bad) = mid;
                if (mid == good && mid == bad) {
                    break;
                }
            }
            calculation.calculateLengthOfResidualPath(good);
            return good;
        }
        outer = inner;
        outerResidual = innerResidual;
    }
    return outer;
}

} // namespace RefValueChain::ZrvTest
