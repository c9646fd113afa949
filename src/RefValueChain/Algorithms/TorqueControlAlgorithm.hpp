#pragma once

#include "RefValueChain/Algorithms/MotionAlgorithmAbstract.hpp"
#include "RefValueChain/Algorithms/TorqueControlParameters.hpp"

namespace RefValueChain {

// Ramps the torque set-point of an axis in torque mode towards the desired torque and holds
// it there. Position and velocity are left as they were at preparation.
class TorqueControlAlgorithm : public MotionAlgorithmAbstract {
public:
    // A commanded torque above this multiple of the drive's continuous stall torque is
    // refused.
    static constexpr double MaximumStallTorqueFactor = 30.0;

    TorqueControlAlgorithm() = default;
    ~TorqueControlAlgorithm() override = default;

    void calculateMovement(unsigned int timeStamp) override;
    void prepare(const Physics::MovementValues& start) override;
    void setParameters(const MotionAlgorithmParameters* parameters) override;

    // Checks the desired torque against the drive's continuous stall torque (Nm); stores
    // nothing.
    void setContinuousStallTorqueOfDrive(double stallTorque);

    const TorqueControlParameters& getParameters() const { return parameters_; }
    double getTargetTorque() const { return targetTorque_; }
    double getTorqueStep() const { return torqueStep_; }

private:
    void reachTarget();

    TorqueControlParameters parameters_;
    double targetTorque_ = 0.0;
    double torqueStep_ = 0.0;
};

} // namespace RefValueChain
