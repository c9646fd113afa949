#pragma once

#include "RefValueChain/Algorithms/MotionAlgorithmMovementParameters.hpp"
#include "RefValueChain/Algorithms/PositioningAlgorithm.hpp"
#include "RefValueChain/Algorithms/SlaveStartMode.hpp"

#include <cstdint>

namespace RefValueChain {

// The move with which a cam slave converges onto its cam. The cam-in algorithm prepares it
// with the difference between where the slave is and where the cam wants it, and adds its
// movement values to the cam's every cycle until the remaining ramp-in time is 0. The
// difference is a positioning move to rest at 0; on a modulo axis the start is first
// brought into the period so that the slave converges in the requested direction.
class RampInAlgorithm : public PositioningAlgorithm {
public:
    // A ramp-in is finished once less than this share of a cycle remains.
    static constexpr double FinishedShareOfCycle = 1e-5;

    RampInAlgorithm() = default;
    ~RampInAlgorithm() override = default;

    using PositioningAlgorithm::prepare;
    using PositioningAlgorithm::setParameters;

    // Only a ramp-in start mode plans a move: to rest at 0, with the given dynamics. The
    // leading word of movement is the direction mode (0 positive, 1 negative, 2 shortest way).
    void setParameters(SlaveStartMode::Type slaveStartMode, const MotionAlgorithmMovementParameters& movement);
    // moduloPeriod > 0 brings the start position into the period first (see
    // getAppliedModuloCorretion).
    void prepare(const Physics::MovementValues& start, double moduloPeriod, unsigned int cycle);
    // The cycle in which the ramp-in was prepared keeps the start values.
    void calculateMovement(unsigned int timeStamp) override;

    // Forces all-zero movement values.
    void initialize();
    double getRemainingRampInTime() const { return remainingRampInTime_; }
    // What prepare took off the start position to bring it into the modulo period.
    double getAppliedModuloCorretion() const { return moduloCorrection_; }
    bool isRampInFinished() const { return rampInFinished_; }
    std::uint32_t getDirectionMode() const { return directionMode_; }
    SlaveStartMode::Type getSlaveStartMode() const { return slaveStartMode_; }

private:
    bool runsRampIn() const { return slaveStartMode_ >= SlaveStartMode::RampIn; }

    bool rampInFinished_ = false;
    double remainingRampInTime_ = 0.0;
    bool justPrepared_ = false;
    SlaveStartMode::Type slaveStartMode_ = SlaveStartMode::ShortestModuloDistance;
    double moduloCorrection_ = 0.0;
    std::uint32_t directionMode_ = 0;
};

} // namespace RefValueChain
