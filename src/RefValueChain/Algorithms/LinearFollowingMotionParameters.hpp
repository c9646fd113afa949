#pragma once

#include "RefValueChain/Algorithms/BasicGearRatioParameters.hpp"
#include "RefValueChain/Algorithms/MotionAlgorithmParameters.hpp"
#include "RefValueChain/Jobs/OperationMode.hpp"

#include <cstdint>

namespace RefValueChain {

class AxisIf;

// Parameters of a gear-in: the master, the gear ratio and the limits of catching up.
// Catching up is acceleration-limited only, so the jerk must be 0.
class LinearFollowingMotionParameters : public MotionAlgorithmParameters {
public:
    static constexpr double DefaultAccelerationThreshold = 1000.0;
    static constexpr double DefaultJerk = 0.0;

    LinearFollowingMotionParameters() = default;
    LinearFollowingMotionParameters(AxisIf* masterAxis, const BasicGearRatioParameters& ratio, double acceleration,
                                    double deceleration, double jerk);

    // Checks master and limits, then builds the record in memory.
    static LinearFollowingMotionParameters* createInstance(void* memory, AxisIf* masterAxis,
                                                           const BasicGearRatioParameters& ratio,
                                                           double acceleration, double deceleration, double jerk);
    // Throws the RefPosGeneratorException of the first check that fails: master,
    // acceleration, deceleration, then jerk.
    static void checkParameters(const AxisIf* masterAxis, double acceleration, double deceleration, double jerk);

    AxisIf* getMasterAxis() const { return masterAxis_; }
    std::int32_t getRatioNumerator() const { return ratioNumerator_; }
    std::uint32_t getRatioDenominator() const { return ratioDenominator_; }
    double getAccelerationThreshold() const { return accelerationThreshold_; }
    double getDecelerationThreshold() const { return decelerationThreshold_; }
    double getJerk() const { return jerk_; }
    OperationMode::Type getOperationMode() const { return operationMode_; }
    // The PLC binding replaces the position mode the record starts with.
    void setOperationMode(OperationMode::Type operationMode) { operationMode_ = operationMode; }

private:
    AxisIf* masterAxis_ = nullptr;
    std::int32_t ratioNumerator_ = 1;
    std::uint32_t ratioDenominator_ = 1;
    double accelerationThreshold_ = DefaultAccelerationThreshold;
    double decelerationThreshold_ = DefaultAccelerationThreshold;
    double jerk_ = DefaultJerk;
    OperationMode::Type operationMode_ = OperationMode::Position;
};

} // namespace RefValueChain
