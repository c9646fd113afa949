#pragma once

// A master axis that moves with constant acceleration when it calculates a cycle, at most
// once per cycle number, as a real axis does. Its position change of the cycle is what it
// reports as seen by the axis and as the difference of the last real-time cycle.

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
        ON_CALL(*this, performCyclicCalculation(::testing::_, ::testing::_))
            .WillByDefault([this](double cycleTime, unsigned int cycle) { advance(cycleTime, cycle); });
        ON_CALL(*this, getPositionChangeSeenByAxis()).WillByDefault([this] { return lastChange; });
        ON_CALL(*this, getPositionDifferenceInLastRealTimeCycle()).WillByDefault([this] { return lastChange; });
    }

    void advance(double cycleTime, unsigned int cycle)
    {
        if (calculations > 0 && cycle == lastCycle) {
            return;
        }
        ++calculations;
        lastCycle = cycle;
        const double before = movementValues.position;
        movementValues.position += (movementValues.velocity + 0.5 * movementValues.acceleration * cycleTime) * cycleTime;
        movementValues.velocity += movementValues.acceleration * cycleTime;
        movementValues.timeStamp = cycle;
        lastCalculatedCycle = cycle;
        lastChange = movementValues.position - before;
    }

    double lastChange = 0.0;
    unsigned int lastCycle = 0;
    int calculations = 0;
};

} // namespace FollowingTest
