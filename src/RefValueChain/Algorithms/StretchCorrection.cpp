#include "RefValueChain/Algorithms/StretchCorrection.hpp"

#include <algorithm>
#include <cmath>

namespace RefValueChain {

namespace {

// The roots of a + b t + c t^2 that lie inside (0, end), handed to visit.
template <typename Visit>
void rootsInside(double a, double b, double c, double end, Visit&& visit)
{
    const auto inside = [&](double t) {
        if (t > 0.0 && t < end) {
            visit(t);
        }
    };
    if (c == 0.0) {
        if (b != 0.0) {
            inside(-a / b);
        }
        return;
    }
    const double discriminant = b * b - 4.0 * a * c;
    if (discriminant < 0.0) {
        return;
    }
    // Without cancellation between b and the root.
    const double q = -0.5 * (b + std::copysign(std::sqrt(discriminant), b));
    inside(q / c);
    if (q != 0.0) {
        inside(a / q);
    }
}

} // namespace


StretchCorrection StretchCorrection::of(double duration, double stretchedDuration, double startVelocity,
                                        double startAcceleration, double endVelocity, double endAcceleration) noexcept
{
    const double u = stretchedDuration;
    const double inverse = 1.0 / u;
    const double inverse2 = inverse * inverse;
    const double k = duration * inverse;
    const double dk = 1.0 - k;
    const double dk2 = 1.0 - k * k;
    const double vS = startVelocity;
    const double aS = startAcceleration;
    const double vE = endVelocity;
    const double aE = endAcceleration;
    StretchCorrection c;
    c.c1_ = dk * vS;
    c.c2_ = 0.5 * dk2 * aS;
    c.c3_ = (u * dk2 * (0.5 * aE - 1.5 * aS) - 6.0 * dk * vS - 4.0 * dk * vE) * inverse2;
    c.c4_ = (u * dk2 * (1.5 * aS - aE) + 8.0 * dk * vS + 7.0 * dk * vE) * (inverse2 * inverse);
    c.c5_ = (0.5 * u * dk2 * (aE - aS) - 3.0 * dk * (vS + vE)) * (inverse2 * inverse2);
    c.timeScale_ = k;
    c.stretchedDuration_ = u;
    c.endSpeeds_ = std::fabs(vS) + std::fabs(vE);
    c.largestEndSpeed_ = std::max(std::fabs(vS), std::fabs(vE));
    c.endAccelerations_ = std::fabs(aS) + std::fabs(aE);
    return c;
}

bool StretchCorrection::keepsWithinLimits(double speedBound, double accelerationLimit) const noexcept
{
    const double u = stretchedDuration_;
    const double k = timeScale_;
    const double dk = 1.0 - k;
    const double dk2 = 1.0 - k * k;
    // The correction is dk u (vS h1(s) + vE h4(s)) + dk2 u^2 (aS h2(s) + aE h5(s)) over
    // s = t / u, with the shapes h of the end velocities and end accelerations. The
    // largest of |h1''| and |h4''| is 3.9402..., of |h2''| and |h5''| 1, of |h2'| and |h5'|
    // 0.06778...: bounds that decide most corrections without searching them.
    const double accelerationBound = dk * (3.941 / u) * endSpeeds_ + dk2 * endAccelerations_;
    const double rampLimit = dk2 * accelerationLimit;
    double jerkRoots[2] = {u, u};
    int numberOfJerkRoots = 0;
    const auto findJerkRoots = [&](auto&& visit) {
        rootsInside(6.0 * c3_, 24.0 * c4_, 60.0 * c5_, u, [&](double t) {
            jerkRoots[numberOfJerkRoots++] = t;
            visit(t);
        });
    };
    const bool searched = !(accelerationBound <= rampLimit);
    if (searched) {
        // Where the velocities' shapes take their largest accelerations.
        if (!(std::fabs(acceleration(0.21 * u)) <= rampLimit && std::fabs(acceleration(0.79 * u)) <= rampLimit)) {
            return false;
        }
        // The acceleration, a cubic, is largest at an end or where its derivative, the
        // jerk (a quadratic), vanishes.
        double largestAcceleration = std::max(std::fabs(acceleration(0.0)), std::fabs(acceleration(u)));
        findJerkRoots([&](double t) { largestAcceleration = std::max(largestAcceleration, std::fabs(acceleration(t))); });
        if (!(largestAcceleration <= rampLimit)) {
            return false;
        }
    }
    // |h1'| + |h4'| <= 1, and c1 is dk vS itself, dk the same 1 - k: without end
    // accelerations the bound holds to the last bit.
    const double velocityLimit = dk * speedBound;
    if (dk * largestEndSpeed_ + dk2 * u * 0.0678 * endAccelerations_ <= velocityLimit) {
        return true;
    }
    if (endAccelerations_ == 0.0) {
        return false;
    }
    if (!searched) {
        findJerkRoots([](double) {});
    }
    // Between samples h apart the velocity exceeds them only where it turns, where the
    // acceleration changes sign: in an interval whose end samples of the acceleration
    // differ in sign, or around a turn of the acceleration (a root of the jerk), there by
    // at most h^2 / 8 times its largest jerk (a quadratic, largest at an end or its vertex).
    constexpr int Intervals = 16;
    const double h = u * (1.0 / Intervals);
    double largestJerk = std::max(std::fabs(jerk(0.0)), std::fabs(jerk(u)));
    if (c5_ != 0.0) {
        const double vertex = -c4_ / (5.0 * c5_);
        if (vertex > 0.0 && vertex < u) {
            largestJerk = std::max(largestJerk, std::fabs(jerk(vertex)));
        }
    }
    const double turn = 0.125 * h * h * largestJerk;
    // The intervals next to a root of the jerk turn as well, whatever the rounding of the
    // root and of the samples' times.
    int turning[2] = {-2, -2};
    for (int i = 0; i < numberOfJerkRoots; ++i) {
        turning[i] = static_cast<int>(jerkRoots[i] / h);
    }
    // The quartic velocity and the cubic acceleration at t, t + h, ... by their forward
    // differences, set up from their first samples: a few additions a sample.
    double v0 = velocity(0.0);
    const double v1 = velocity(h);
    const double v2 = velocity(2.0 * h);
    const double v3 = velocity(3.0 * h);
    const double v4 = velocity(4.0 * h);
    const double vFourth = v4 - 4.0 * v3 + 6.0 * v2 - 4.0 * v1 + v0;
    double vThird = v3 - 3.0 * v2 + 3.0 * v1 - v0;
    double vSecond = v2 - 2.0 * v1 + v0;
    double vFirst = v1 - v0;
    double a0 = acceleration(0.0);
    const double a1 = acceleration(h);
    const double a2 = acceleration(2.0 * h);
    const double a3 = acceleration(3.0 * h);
    const double aThird = a3 - 3.0 * a2 + 3.0 * a1 - a0;
    double aSecond = a2 - 2.0 * a1 + a0;
    double aFirst = a1 - a0;
    for (int i = 0; i < Intervals; ++i) {
        const double vBefore = v0;
        const double aBefore = a0;
        v0 += vFirst;
        vFirst += vSecond;
        vSecond += vThird;
        vThird += vFourth;
        a0 += aFirst;
        aFirst += aSecond;
        aSecond += aThird;
        double largest = std::max(std::fabs(vBefore), std::fabs(v0));
        const bool turns = aBefore * a0 < 0.0 || std::abs(i - turning[0]) <= 1 || std::abs(i - turning[1]) <= 1;
        if (turns) {
            largest += turn;
        }
        if (!(largest <= velocityLimit)) {
            return false;
        }
    }
    return true;
}

} // namespace RefValueChain
