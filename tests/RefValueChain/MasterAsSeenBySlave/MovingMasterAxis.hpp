#pragma once

// A master axis that moves with constant acceleration (or, given a jerk, with constant
// jerk) when it calculates a cycle, at most once per cycle number, as a real axis does. Its
// position change of the cycle is what it reports as seen by the axis and as the difference
// of the last real-time cycle, the velocity it had before as the one it entered the cycle
// at.

#include "fakes/FakeAxis.hpp"

#include <gmock/gmock.h>

namespace FollowingTest {

class MovingMasterAxis : public ::testing::NiceMock<Fakes::FakeAxis> {
public:
    MovingMasterAxis(double position, double velocity, double acceleration = 0.0)
    {
        movementValues.position = position;
        movementValues.velocity = velocity;
        movementValues.acceleration = acceleration;
        velocityBefore = velocity;
        ON_CALL(*this, performCyclicCalculation(::testing::_, ::testing::_))
            .WillByDefault([this](double cycleTime, unsigned int cycle) { advance(cycleTime, cycle); });
        ON_CALL(*this, getPositionChangeSeenByAxis()).WillByDefault([this] { return lastChange; });
        ON_CALL(*this, getPositionDifferenceInLastRealTimeCycle()).WillByDefault([this] { return lastChange; });
        ON_CALL(*this, getVelocityBeforeLastCalculatedCycle()).WillByDefault([this] { return velocityBefore; });
    }

    void advance(double cycleTime, unsigned int cycle)
    {
        if (calculations > 0 && cycle == lastCycle) {
            return;
        }
        ++calculations;
        lastCycle = cycle;
        const double before = movementValues.position;
        velocityBefore = movementValues.velocity;
        const double t = cycleTime;
        movementValues.position +=
            (movementValues.velocity + (0.5 * movementValues.acceleration + jerk * t / 6.0) * t) * t;
        movementValues.velocity += (movementValues.acceleration + 0.5 * jerk * t) * t;
        movementValues.acceleration += jerk * t;
        movementValues.timeStamp = cycle;
        lastCalculatedCycle = cycle;
        lastChange = movementValues.position - before;
    }

    double lastChange = 0.0;
    double velocityBefore = 0.0;
    double jerk = 0.0;
    unsigned int lastCycle = 0;
    int calculations = 0;
};

} // namespace FollowingTest
