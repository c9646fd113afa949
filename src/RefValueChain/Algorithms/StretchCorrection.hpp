#pragma once

// The position correction of a profile stretched to whole cycles by scaling its time.
// A profile of duration T sampled at k t over T' = T / k shows k v and k^2 a at its ends;
// the correction c(t) = c1 t + c2 t^2 + ... + c5 t^5 added to its positions makes up the
// difference: c(0) = 0, c'(0) = (1 - k) vS, c''(0) = (1 - k^2) aS, and c(T') = 0,
// c'(T') = (1 - k) vE, c''(T') = (1 - k^2) aE. The positions p(k t) + c(t) so start and end
// with the profile's own velocity and acceleration; in between they move at
// k v(k t) + c'(t) and accelerate at k^2 a(k t) + c''(t).
//
//   const StretchCorrection c = StretchCorrection::of(T, stretchedTime, vS, aS, vE, aE);
//   position = p(k t) + c.position(t);

namespace RefValueChain {

class StretchCorrection {
public:
    // All zero: no stretch.
    StretchCorrection() = default;
    static StretchCorrection of(double duration, double stretchedDuration, double startVelocity,
                                double startAcceleration, double endVelocity, double endAcceleration) noexcept;

    double position(double t) const noexcept { return t * (c1_ + t * (c2_ + t * (c3_ + t * (c4_ + t * c5_)))); }
    double velocity(double t) const noexcept
    {
        return c1_ + t * (2.0 * c2_ + t * (3.0 * c3_ + t * (4.0 * c4_ + t * 5.0 * c5_)));
    }
    double acceleration(double t) const noexcept { return 2.0 * c2_ + t * (6.0 * c3_ + t * (12.0 * c4_ + t * 20.0 * c5_)); }

private:
    double c1_ = 0.0;
    double c2_ = 0.0;
    double c3_ = 0.0;
    double c4_ = 0.0;
    double c5_ = 0.0;
};

} // namespace RefValueChain
