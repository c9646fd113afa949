#pragma once

#include "RefValueChain/Algorithms/MotionAlgorithmAbstract.hpp"

namespace RefValueChain {

// Keeps the axis at the position it had when the algorithm was prepared: the set-points of
// the hold and idle situations.
class HoldPositionAlgorithm : public MotionAlgorithmAbstract {
public:
    HoldPositionAlgorithm() = default;
    ~HoldPositionAlgorithm() override = default;

    // Stalled, the values it was given stay.
    void calculateMovement(unsigned int timeStamp) override;
    // Until the next prepare: a hold whose preparation waits for the drive keeps the values
    // it was given.
    void handleStalledPrepare() override;
    void prepare(const Physics::MovementValues& start) override;
    // A hold needs no parameters; whatever record comes is ignored.
    void setParameters(const MotionAlgorithmParameters* parameters) override;
    // Moves the held position, so the shift shows from the next calculation on; while
    // stalled, the values it hands out move with it.
    void setPositionRelative(const double& distance) override;

    double getHoldPosition() const { return holdPosition_; }

private:
    double holdPosition_ = 0.0;
};

} // namespace RefValueChain
