#pragma once

// The boundary conditions of one residual-path calculation of a jerk-limited move: start
// and end state, limits, path length, the acceleration targets of the composing and
// decomposing sections, and the powers and reciprocals that every evaluation needs.
// The calculator fills the inputs and the derived values; the acceleration
// characteristics write the two section targets.

namespace RefValueChain {

struct PositioningBoundaryConditionZRV {
    double v0 = 0.0;   // initial velocity
    double vf = 0.0;   // final velocity
    double a0 = 0.0;   // initial acceleration
    double af = 0.0;   // final acceleration
    double j = 0.0;    // jerk magnitude, > 0
    double amax = 0.0; // acceleration limit
    double dmax = 0.0; // deceleration limit
    double s = 0.0;    // path length to travel

    double composingAccelerationTarget = 0.0;   // A
    double decomposingAccelerationTarget = 0.0; // Dt

    double a0Pow2 = 0.0;
    double a0Pow3 = 0.0;
    double a0Pow4 = 0.0;
    double afPow2 = 0.0;
    double afPow3 = 0.0;
    double afPow4 = 0.0;
    double jPow2 = 0.0;
    double jInverse = 0.0;
    double jInversePow2 = 0.0;
    double v0Pow2 = 0.0;
    double vfPow2 = 0.0;
    double accelerationCubesDifference = 0.0; // (a0^3 - af^3) / (3 j^2)

    // Recomputes the derived values from v0, vf, a0, af and j.
    void calculateDerivedValues()
    {
        a0Pow2 = a0 * a0;
        a0Pow3 = a0Pow2 * a0;
        a0Pow4 = a0Pow2 * a0Pow2;
        afPow2 = af * af;
        afPow3 = afPow2 * af;
        afPow4 = afPow2 * afPow2;
        jPow2 = j * j;
        jInverse = 1.0 / j;
        jInversePow2 = jInverse * jInverse;
        v0Pow2 = v0 * v0;
        vfPow2 = vf * vf;
        accelerationCubesDifference = (a0Pow3 - afPow3) / (3.0 * jPow2);
    }
};

} // namespace RefValueChain
