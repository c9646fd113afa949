#pragma once

// Independent checks of jerk profiles: the phases of a profile integrated numerically in
// small steps (trapezoids on the piecewise-linear acceleration, Simpson on the velocity),
// without the closed formulas the profile uses itself.

#include "RefValueChain/Trajectory/AccelerationControlledTrajectory.hpp"
#include "RefValueChain/Trajectory/JerkControlledTrajectory.hpp"
#include "common/Random.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>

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

// The random cases of the property tests are the same everywhere.
using Random = TestCommon::Random;

// The motion at the two ends of a random move within the limits; what is not drawn is 0.
struct EndMotion {
    double V0 = 0.0, a0 = 0.0, vEnd = 0.0, aEnd = 0.0;
};

// The start velocity is sometimes above vMax; with finite jerk the start acceleration is
// sometimes beyond the limits (the planners force it back first).
inline EndMotion drawEndMotion(Random& r, bool finiteJerk, double vMax, double A, double D)
{
    EndMotion e;
    if (!r.chance(0.3)) {
        e.V0 = r.uniform(-1.3 * vMax, 1.3 * vMax);
    }
    if (finiteJerk && r.chance(0.6)) {
        // Speeding up in the direction of motion is limited by A, slowing down by D.
        const double speedUp = e.V0 >= 0.0 ? A : D;
        const double slowDown = e.V0 >= 0.0 ? D : A;
        e.a0 = r.chance(0.85) ? r.uniform(-slowDown, speedUp) : r.sign() * r.uniform(1.0, 2.0) * speedUp;
    }
    if (r.chance(0.5)) {
        e.vEnd = r.uniform(-vMax, vMax);
    }
    if (finiteJerk && r.chance(0.2)) {
        e.aEnd = r.uniform(-0.9, 0.9) * std::min(A, D);
    }
    return e;
}

// The limit an acceleration a is held to at velocity v: the acceleration limit A where a
// and v point the same way (the speed rises, also from standstill), the deceleration limit
// D where they point against each other (the speed falls).
inline double directionalLimit(double v, double a, double A, double D) { return a * v < 0.0 ? D : A; }

// The largest share of its directional limit the acceleration takes in one phase that
// starts at (v, a) and runs for d with jerk j. Exact, not sampled: the acceleration is
// linear and the velocity quadratic in time, so between the instants where either changes
// sign |a| is largest at the ends of the piece. A piece whose velocity stays within 1e-8 of
// the phase's, or within velocityRounding of zero, is rounding (a stop that ends a hair
// beyond zero velocity, as its duration is kept as the difference of two times): it is
// passed over; so is accelerationRounding of the acceleration.
inline double worstShareOfDirectionalLimitsInPhase(double v, double a, double j, double d, double A, double D,
                                                   double velocityRounding = 0.0, double accelerationRounding = 0.0)
{
    if (!(d > 0.0)) {
        return 0.0;
    }
    double cuts[5] = {0.0};
    int n = 1;
    const auto cut = [&](double t) {
        if (t > 0.0 && t < d) {
            cuts[n++] = t;
        }
    };
    if (j != 0.0) {
        cut(-a / j);
        const double discriminant = a * a - 2.0 * j * v;
        if (discriminant >= 0.0) {
            const double root = std::sqrt(discriminant);
            cut((-a + root) / j);
            cut((-a - root) / j);
        }
    } else if (a != 0.0) {
        cut(-v / a);
    }
    cuts[n++] = d;
    std::sort(cuts, cuts + n);
    const auto velocityAt = [&](double t) { return v + (a + 0.5 * j * t) * t; };
    const double noise = std::max(1e-8 * std::max(std::fabs(v), std::fabs(velocityAt(d))), velocityRounding);
    double worst = 0.0;
    for (int k = 0; k + 1 < n; ++k) {
        const double t1 = cuts[k];
        const double t2 = cuts[k + 1];
        if (!(t2 > t1) || std::max(std::fabs(velocityAt(t1)), std::fabs(velocityAt(t2))) <= noise) {
            continue;
        }
        const double tm = 0.5 * (t1 + t2);
        const double limit = directionalLimit(velocityAt(tm), a + j * tm, A, D);
        const auto beyondRounding = [&](double t) {
            return std::max(0.0, std::fabs(a + j * t) - accelerationRounding);
        };
        worst = std::max({worst, beyondRounding(t1) / limit, beyondRounding(t2) / limit});
    }
    return worst;
}

// Each phase of a profile in turn, with the velocity v and acceleration a it starts from, its
// jerk j and its duration d.
template <typename Visit>
void forEachPhase(const RefValueChain::JerkControlledTrajectory& t, Visit visit)
{
    double v = t.getInitialVelocity();
    double a = t.getInitialAcceleration();
    for (std::uint32_t i = 0; i < t.getNumberOfPhases(); ++i) {
        const double d = t.getDurationOfPhase(i);
        const double j = t.getJerkOfPhase(i);
        visit(v, a, j, d);
        v += (a + 0.5 * j * d) * d;
        a += j * d;
    }
}

// (The acceleration of such a profile steps from phase to phase; none has a jerk.)
template <typename Visit>
void forEachPhase(const RefValueChain::AccelerationControlledTrajectory& t, Visit visit)
{
    double v = t.getInitialVelocity();
    for (std::uint32_t i = 0; i < t.getNumberOfPhases(); ++i) {
        const double d = t.getDurationOfPhase(i);
        const double a = t.getAccelerationOfPhase(i);
        visit(v, a, 0.0, d);
        v += a * d;
    }
}

// The largest speed, acceleration and jerk of a profile, over every instant of it.
struct Peaks {
    double speed = 0.0;
    double acceleration = 0.0;
    double jerk = 0.0;
};

template <typename Trajectory>
Peaks peaksOf(const Trajectory& t)
{
    Peaks peaks{std::fabs(t.getInitialVelocity()), std::fabs(t.getInitialAcceleration()), 0.0};
    forEachPhase(t, [&](double v, double a, double j, double d) {
        // (The speed is largest at the ends of a phase or where its acceleration is 0.)
        const double turn = j != 0.0 ? -a / j : -1.0;
        if (turn > 0.0 && turn < d) {
            peaks.speed = std::max(peaks.speed, std::fabs(v + 0.5 * a * turn));
        }
        peaks.speed = std::max(peaks.speed, std::fabs(v + (a + 0.5 * j * d) * d));
        peaks.acceleration = std::max({peaks.acceleration, std::fabs(a), std::fabs(a + j * d)});
        peaks.jerk = std::max(peaks.jerk, std::fabs(j));
    });
    return peaks;
}

// How far the velocities of a profile may be off by rounding: roundingUlps units in the last
// place of its largest speed and of its largest acceleration held over the whole profile (a
// rounding of the acceleration carried through a long phase).
inline double velocityRoundingOf(const RefValueChain::TrajectoryGeneralDescriptionIf& t, const Peaks& peaks,
                                 double roundingUlps)
{
    return roundingUlps * std::numeric_limits<double>::epsilon() *
           (peaks.speed + peaks.acceleration * t.getEndTime());
}

// The largest share of its directional limit any acceleration of the profile takes, over
// every instant of it (so over every value it can hand out). With roundingUlps, the
// profile's accelerations are taken as rounded to that many units in the last place of the
// largest of them, and its velocities as velocityRoundingOf says.
template <typename Trajectory>
double worstShareOfDirectionalLimits(const Trajectory& t, double A, double D, double roundingUlps = 0.0)
{
    double velocityRounding = 0.0;
    double accelerationRounding = 0.0;
    if (roundingUlps > 0.0) {
        const Peaks peaks = peaksOf(t);
        accelerationRounding = roundingUlps * std::numeric_limits<double>::epsilon() * peaks.acceleration;
        velocityRounding = velocityRoundingOf(t, peaks, roundingUlps);
    }
    double worst = 0.0;
    forEachPhase(t, [&](double v, double a, double j, double d) {
        worst = std::max(worst, worstShareOfDirectionalLimitsInPhase(v, a, j, d, A, D, velocityRounding,
                                                                     accelerationRounding));
    });
    return worst;
}

// Relative closeness with an absolute floor of 1 (so values near zero compare absolutely).
// How a start acceleration is brought back into the limits. Beyond them (speeding up
// beyond A, slowing down beyond D, or slowing down beyond A so hard that the speed crosses
// zero at more than A whatever the jerk does, where A < D) it is ramped back at the jerk J,
// unless that ramp (which carries the velocity a0 |a0| / (2 J) its way before the
// acceleration is 0) would pass the ceiling, the larger of the velocity limit and the
// start speed: then it is ramped to 0 just as the speed reaches the ceiling, with the jerk
// that takes, in one step (infinite jerk, no duration) where the speed is there already.
// Within the limits, or where the ramp at J keeps within the ceiling: J, no duration.
struct StartRamp {
    double jerk = 0.0;
    double duration = 0.0;
};

inline StartRamp startRamp(double V0, double a0, double vMax, double A, double D, double J)
{
    const bool slowingDown = a0 * V0 < 0.0;
    const bool beyond = std::fabs(a0) > (slowingDown ? D : A) ||
                        (slowingDown && A < D && std::fabs(a0) > A && a0 * a0 - 2.0 * J * std::fabs(V0) > A * A);
    const double s = a0 > 0.0 ? 1.0 : -1.0;
    const double headroom = std::max(0.0, std::max(vMax, std::fabs(V0)) - s * V0);
    if (!beyond || !(a0 * a0 > 2.0 * J * headroom)) {
        return {J, 0.0};
    }
    if (headroom == 0.0) {
        return {std::numeric_limits<double>::infinity(), 0.0};
    }
    return {a0 * a0 / (2.0 * headroom), 2.0 * headroom / std::fabs(a0)};
}

inline double ulp(double x)
{
    return std::nextafter(std::fabs(x), std::numeric_limits<double>::infinity()) - std::fabs(x);
}

// The rounding of a position sampled at `time`: a few ulps of it and of the one before, and
// the rounding of the time, moved at `speed`.
inline double samplingRounding(double position, double previous, double speed, double time)
{
    return 4.0 * std::max(ulp(position), ulp(previous)) + 4.0 * speed * ulp(time);
}

// The first and second differences of the positions handed out in one cycle of dt (as
// velocities and accelerations), and the rounding allowed each position (samplingRounding at
// the highest speed so far, which is updated).
struct CycleDifferences {
    double rounding = 0.0;
    double step = 0.0;
    double change = 0.0;
};

inline CycleDifferences differencesOfCycle(double position, double velocity, double previousPosition,
                                           double previousStep, double& speed, double time, double dt)
{
    speed = std::max(speed, std::fabs(velocity));
    CycleDifferences d;
    d.rounding = samplingRounding(position, previousPosition, speed, time);
    d.step = (position - previousPosition) / dt;
    d.change = (d.step - previousStep) / dt;
    return d;
}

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
