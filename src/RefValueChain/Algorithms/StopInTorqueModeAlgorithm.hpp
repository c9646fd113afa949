#pragma once

#include "RefValueChain/Algorithms/MotionAlgorithmAbstract.hpp"

namespace DeviceAPI::Drives {
class MotionJobSpecificDriveIf;
}

namespace RefValueChain {

// Stops an axis whose drive runs in torque mode: the drive halts by itself, and the
// algorithm follows the drive's actual position until the drive reports standstill in its
// halt state, then lets the drive leave the halt state.
class StopInTorqueModeAlgorithm : public MotionAlgorithmAbstract {
public:
    StopInTorqueModeAlgorithm() = default;
    ~StopInTorqueModeAlgorithm() override = default;

    void calculateMovement(unsigned int timeStamp) override;
    void prepare(const Physics::MovementValues& start) override;
    // The drive does the stopping; no parameters are needed.
    void setParameters(const MotionAlgorithmParameters* parameters) override;

    virtual void setMotionJobSpecificDriveIf(DeviceAPI::Drives::MotionJobSpecificDriveIf* drive);

private:
    DeviceAPI::Drives::MotionJobSpecificDriveIf* drive_ = nullptr;
};

} // namespace RefValueChain
