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
    return c;
}

bool StretchCorrection::keepsWithinLimits(double timeScale, double stretchedDuration, double speedBound,
                                          double accelerationLimit) const noexcept
{
    const double u = stretchedDuration;
    const double k = timeScale;
    // The acceleration, a cubic, is largest at an end or where its derivative (a
    // quadratic) vanishes.
    double largestAcceleration = std::max(std::fabs(acceleration(0.0)), std::fabs(acceleration(u)));
    rootsInside(6.0 * c3_, 24.0 * c4_, 60.0 * c5_, u,
                [&](double t) { largestAcceleration = std::max(largestAcceleration, std::fabs(acceleration(t))); });
    if (!(largestAcceleration <= (1.0 - k * k) * accelerationLimit)) {
        return false;
    }
    // Between samples h apart the velocity exceeds them by at most h^2 / 8 times its
    // largest second derivative, the jerk: a quadratic, largest at an end or its vertex.
    constexpr int Intervals = 16;
    const double h = u * (1.0 / Intervals);
    // The quartic at t, t + h, ... by its forward differences, set up from its first five
    // samples: four additions a sample.
    double d0 = velocity(0.0);
    double d1 = velocity(h);
    double d2 = velocity(2.0 * h);
    double d3 = velocity(3.0 * h);
    const double d4 = velocity(4.0 * h);
    double largestVelocity = std::max({std::fabs(d0), std::fabs(d1), std::fabs(d2), std::fabs(d3), std::fabs(d4)});
    const double fourth = d4 - 4.0 * d3 + 6.0 * d2 - 4.0 * d1 + d0;
    double third = d3 - 3.0 * d2 + 3.0 * d1 - d0;
    double second = d2 - 2.0 * d1 + d0;
    double first = d1 - d0;
    // From the sample at 0 on to the last; the first five are the ones above.
    for (int i = 1; i <= Intervals; ++i) {
        d0 += first;
        first += second;
        second += third;
        third += fourth;
        largestVelocity = std::max(largestVelocity, std::fabs(d0));
    }
    double largestJerk = std::max(std::fabs(jerk(0.0)), std::fabs(jerk(u)));
    if (c5_ != 0.0) {
        const double vertex = -c4_ / (5.0 * c5_);
        if (vertex > 0.0 && vertex < u) {
            largestJerk = std::max(largestJerk, std::fabs(jerk(vertex)));
        }
    }
    return largestVelocity + 0.125 * h * h * largestJerk <= (1.0 - k) * speedBound;
}

} // namespace RefValueChain
