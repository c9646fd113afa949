/*
 * Solves the correction polynomial in closed form: the start conditions give c1 and c2 directly,
 * and the three end conditions then fix c3 to c5.
 */
#include "RefValueChain/Algorithms/StretchCorrection.hpp"

namespace RefValueChain {

StretchCorrection StretchCorrection::of(double duration, double stretchedDuration, double startVelocity,
                                        double startAcceleration, double endVelocity, double endAcceleration) noexcept
{
    // Must not be zero, since its reciprocal enters every coefficient.
    const double u = stretchedDuration;
    const double inverse = 1.0 / u;
    const double inverse2 = inverse * inverse;
    // Duration 1.5 stretched to 2 gives k = 0.75, dk = 0.25, dk2 = 0.4375.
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

} // namespace RefValueChain
