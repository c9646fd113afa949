#pragma once

#include "RefValueChain/Algorithms/MotionAlgorithmParameters.hpp"

namespace RefValueChain {

// Parameters of a torque-control job: the torque to reach and how fast to ramp towards it.
class TorqueControlParameters : public MotionAlgorithmParameters {
public:
    static constexpr double DefaultDesiredTorque = 0.0;
    static constexpr double DefaultTorqueRamp = 0.0;

    TorqueControlParameters() = default;
    TorqueControlParameters(double desiredTorque, double torqueRamp)
        : desiredTorque_(desiredTorque), torqueRamp_(torqueRamp)
    {
    }

    // Builds the record in memory; the torque-control algorithm checks the torque.
    static TorqueControlParameters* createInstance(void* memory, double desiredTorque, double torqueRamp);

    double getDesiredTorque() const { return desiredTorque_; }
    double getTorqueRamp() const { return torqueRamp_; }

private:
    double desiredTorque_ = DefaultDesiredTorque;
    double torqueRamp_ = DefaultTorqueRamp;
};

} // namespace RefValueChain
