#pragma once

namespace RefValueChain {

// The residual path of an infinite-jerk move as a closed function of the cruising
// velocity: R(v) = k0 + k2 v^2.
struct ResidualPathInfiniteJerkCoefficients {
    double k0 = 0.0;
    double k2 = 0.0;
};

} // namespace RefValueChain
