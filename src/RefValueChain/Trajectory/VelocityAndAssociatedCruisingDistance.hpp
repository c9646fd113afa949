#pragma once

namespace RefValueChain {

// A candidate cruising velocity and the distance left for cruising at it (-1.0 while not
// yet evaluated).
struct VelocityAndAssociatedCruisingDistance {
    double velocity = 0.0;
    double cruisingDistance = -1.0;
};

} // namespace RefValueChain
