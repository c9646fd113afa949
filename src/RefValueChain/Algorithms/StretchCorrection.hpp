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

    // Whether the stretched positions of a profile whose speed stays within speedBound,
    // and whose acceleration within accelerationLimit (the smaller of its limits), stay
    // within them too: the correction's velocity within (1 - k) speedBound and its
    // acceleration within (1 - k^2) accelerationLimit, throughout the stretched duration.
    // (So k^2 a + c'' keeps to the limit of either direction, and where it turns against
    // a, |c''| alone is within both.) Sufficient, not necessary: the correction's largest
    // acceleration is found exactly; its velocity, without end accelerations, is
    // dk (vS h1(s) + vE h2(s)) with |h1| + |h2| <= 1 (s = t / T', the shapes of the two
    // end velocities, each 1 at its own end and 0 at the other), so within
    // dk max(|vS|, |vE|); with them, it is bounded from seventeen samples and its jerk,
    // which counts only in an interval where the velocity may turn.
    bool keepsWithinLimits(double speedBound, double accelerationLimit) const noexcept;

private:
    double jerk(double t) const noexcept { return 6.0 * c3_ + t * (24.0 * c4_ + t * 60.0 * c5_); }

    double c1_ = 0.0;
    double c2_ = 0.0;
    double c3_ = 0.0;
    double c4_ = 0.0;
    double c5_ = 0.0;
    double timeScale_ = 1.0;
    double stretchedDuration_ = 0.0;
    double endSpeeds_ = 0.0;       // |vS| + |vE|
    double largestEndSpeed_ = 0.0; // max(|vS|, |vE|)
    double endAccelerations_ = 0.0; // |aS| + |aE|
};

} // namespace RefValueChain
