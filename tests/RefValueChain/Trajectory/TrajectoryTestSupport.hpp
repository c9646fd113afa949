#pragma once

// Independent checks of jerk profiles: the phases of a profile integrated numerically in
// small steps (trapezoids on the piecewise-linear acceleration, Simpson on the velocity),
// without the closed formulas the profile uses itself.

#include "RefValueChain/Trajectory/AccelerationControlledTrajectory.hpp"
#include "RefValueChain/Trajectory/JerkControlledTrajectory.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace TrajectoryTest {

struct Integrated {
    double position = 0.0;
    double velocity = 0.0;
    double acceleration = 0.0;
    double duration = 0.0;
    double maxAbsVelocity = 0.0;
    double maxAbsAcceleration = 0.0;
    double maxAbsJerk = 0.0;
};

// Integrates phase by phase with the given number of steps per phase. A phase without jerk
// that starts with an acceleration below negligibleAcceleration runs without acceleration,
// as the profile defines it.
inline Integrated integrate(const RefValueChain::JerkControlledTrajectory& t, double p0, double v0, double a0,
                            int stepsPerPhase = 2000, double negligibleAcceleration = 1e-12)
{
    Integrated r{p0, v0, a0, 0.0, std::fabs(v0), std::fabs(a0), 0.0};
    for (std::uint32_t i = 0; i < t.getNumberOfPhases(); ++i) {
        const double d = t.getDurationOfPhase(i);
        const double j = t.getJerkOfPhase(i);
        const double h = d / stepsPerPhase;
        r.maxAbsJerk = std::max(r.maxAbsJerk, std::fabs(j));
        if (std::fabs(j) < 1e-12 && std::fabs(r.acceleration) < negligibleAcceleration) {
            r.acceleration = 0.0;
        }
        for (int k = 0; k < stepsPerPhase; ++k) {
            const double a1 = r.acceleration;
            const double a2 = a1 + j * h * 0.5;
            const double a3 = a1 + j * h;
            const double v1 = r.velocity;
            const double v2 = v1 + (a1 + a2) * 0.25 * h;
            const double v3 = v1 + (a1 + a3) * 0.5 * h;
            r.position += (v1 + 4.0 * v2 + v3) * h / 6.0;
            r.velocity = v3;
            r.acceleration = a3;
            r.maxAbsVelocity = std::max(r.maxAbsVelocity, std::max(std::fabs(v2), std::fabs(v3)));
            r.maxAbsAcceleration = std::max(r.maxAbsAcceleration, std::fabs(a3));
        }
        r.duration += d;
    }
    return r;
}

inline Integrated integrate(const RefValueChain::AccelerationControlledTrajectory& t, double p0, double v0,
                            int stepsPerPhase = 2000)
{
    Integrated r{p0, v0, 0.0, 0.0, std::fabs(v0), 0.0, 0.0};
    for (std::uint32_t i = 0; i < t.getNumberOfPhases(); ++i) {
        const double d = t.getDurationOfPhase(i);
        const double a = t.getAccelerationOfPhase(i);
        const double h = d / stepsPerPhase;
        r.maxAbsAcceleration = std::max(r.maxAbsAcceleration, std::fabs(a));
        for (int k = 0; k < stepsPerPhase; ++k) {
            const double v1 = r.velocity;
            const double v2 = v1 + a * h;
            r.position += (v1 + v2) * 0.5 * h;
            r.velocity = v2;
            r.maxAbsVelocity = std::max(r.maxAbsVelocity, std::fabs(v2));
        }
        r.duration += d;
    }
    return r;
}

// Relative closeness with an absolute floor of 1 (so values near zero compare absolutely).
inline bool near(double actual, double expected, double tolerance)
{
    return std::fabs(actual - expected) <= tolerance * std::max(1.0, std::fabs(expected));
}

} // namespace TrajectoryTest

#include "RefValueChain/Algorithms/PositioningParameters.hpp"

namespace TrajectoryTest {

// A relative move over distance, arriving with (vEnd, aEnd), within the given limits.
inline RefValueChain::PositioningParameters makeParameters(double distance, double vEnd, double aEnd, double vMax,
                                                           double A, double D, double J)
{
    RefValueChain::PositioningParameters p;
    p.setParameters(RefValueChain::TargetPositionDescription(true, distance, vEnd, aEnd),
                    RefValueChain::MotionAlgorithmMovementParameters(1, vMax, A, D, J),
                    RefValueChain::MovementDirection::Positive);
    return p;
}

} // namespace TrajectoryTest
