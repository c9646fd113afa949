#pragma once

// The servo drive behind a simulated drive slave. Every cycle it reads its control word
// and command values from the slave's parameters and writes its status word and feedback:
//   - ready (0x8000) while it is not operating, 0xA000 with an error;
//   - in CP4, drive on, enable and run set: after the enable delay it reports 0xC000,
//     echoes the commanded operation mode in bits 10-8 and follows the command values
//     (bit 3): CSP takes the position command as feedback (with a position gain kv it
//     closes kv * cycle time of the distance left each cycle, a first-order lag with a
//     following error of velocity / kv, and stands on the command once within half an
//     increment), CSV integrates the velocity
//     command (rpm), CST accelerates a rigid load with the torque command (per mille of
//     the stall torque);
//   - run cleared: it brakes to standstill and then reports halt (bit 4).

#include "SercosSim/ParameterStore.hpp"
#include "SercosSim/Topology.hpp"

#include <cstdint>

namespace SercosSim {

class DrivePlant {
public:
    DrivePlant(ParameterStore& parameters, const PlantValues& values);

    // One cycle of cycleTimeNs; error and warning are the slave's pending diagnoses.
    void step(int phase, std::uint32_t cycleTimeNs, bool error, bool warning);
    // Standstill, feedback at 0, not enabled.
    void reset();

    double velocityRpm() const { return velocityRevPerSecond_ * 60.0; }

private:
    static std::int32_t readInt32(const std::uint8_t* data);
    static std::int16_t readInt16(const std::uint8_t* data);
    static std::uint16_t readWord(const std::uint8_t* data);
    void takeCycleTime(std::uint32_t cycleTimeNs);
    // Position control towards a command delta increments from the whole position.
    void followPosition(std::int32_t delta);
    void writeFeedback(double accelerationRevPerSecond2, bool torqueControlled, std::int16_t torqueCommand);

    PlantValues values_;
    // Factors taken once, so that a cycle multiplies instead of dividing.
    double increments_;
    double revolutionsPerIncrement_;
    double revolutionsPerSecond2PerPerMille_;
    double perMillePerRevolutionPerSecond2_;
    std::uint32_t cycleTimeNs_ = 0;
    double dt_ = 0.0;
    double inverseDt_ = 0.0;
    double brakePerCycle_ = 0.0;

    std::uint8_t* control_;
    std::uint8_t* status_;
    std::uint8_t* positionCommand_;
    std::uint8_t* velocityCommand_;
    std::uint8_t* torqueCommand_;
    std::uint8_t* positionFeedback_;
    std::uint8_t* velocityFeedback_;
    std::uint8_t* torqueFeedback_;

    std::int64_t position_ = 0;   // increments
    double fraction_ = 0.0;       // part of an increment not yet counted
    double velocityRevPerSecond_ = 0.0;
    std::uint32_t enabledCycles_ = 0;
};

} // namespace SercosSim
