#pragma once

#include "RefValueChain/Algorithms/HomingMode.hpp"
#include "RefValueChain/Algorithms/HomingMovementParameters.hpp"
#include "RefValueChain/Algorithms/MotionAlgorithmParameters.hpp"

namespace RefValueChain {

class AxisIf;

// The settings of a homing on a reference switch or a touch probe, with the controller
// computing the set-points.
class ControllerBasedHomingParameters : public MotionAlgorithmParameters {
public:
    ControllerBasedHomingParameters() = default;

    // checkParameters, then builds the record in memory; a refused record builds nothing.
    static ControllerBasedHomingParameters* createInstance(void* memory, AxisIf* axis, double homePosition,
                                                           const HomingMovementParameters& movement,
                                                           HomingMode::Type homingMode);
    // Throws the RefPosGeneratorException of the first check that fails.
    static void checkParameters(AxisIf* axis, double homePosition, const HomingMovementParameters& movement,
                                HomingMode::Type homingMode);

    AxisIf* getAxis() const { return axis_; }
    double getHomePosition() const { return homePosition_; }
    const HomingMovementParameters& getHomingMovementParameters() const { return movement_; }
    HomingMode::Type getHomingMode() const { return homingMode_; }

private:
    AxisIf* axis_ = nullptr;
    double homePosition_ = 0.0;
    HomingMovementParameters movement_;
    HomingMode::Type homingMode_ = HomingMode::ReverseAtSwitch;
};

} // namespace RefValueChain
