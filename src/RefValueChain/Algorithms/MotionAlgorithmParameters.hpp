#pragma once

#include "RefValueChain/Algorithms/BasicCamParameters.hpp"
#include "RefValueChain/Algorithms/MotionAlgorithmMovementParameters.hpp"
#include "RefValueChain/Algorithms/MotionStartModes.hpp"

namespace RefValueChain {

// Base of every algorithm's parameter record. The PLC binding builds a record in memory
// that the job pool provides, validated as it is built; the job hands it to its algorithm.
class MotionAlgorithmParameters {
public:
    MotionAlgorithmParameters() = default;
    MotionAlgorithmParameters(const BasicCamParameters& cam, const MotionStartModes& startModes,
                              const MotionAlgorithmMovementParameters& movement)
        : basicCamParameters_(cam), motionStartModes_(startModes), movementParameters_(movement)
    {
    }
    MotionAlgorithmParameters(const MotionAlgorithmParameters&) = default;
    MotionAlgorithmParameters& operator=(const MotionAlgorithmParameters&) = default;
    virtual ~MotionAlgorithmParameters() = default;

    const BasicCamParameters& getBasicCamParameters() const { return basicCamParameters_; }
    const MotionStartModes& getMotionStartModes() const { return motionStartModes_; }
    const MotionAlgorithmMovementParameters& getMovementParameters() const { return movementParameters_; }

private:
    BasicCamParameters basicCamParameters_;
    MotionStartModes motionStartModes_;
    MotionAlgorithmMovementParameters movementParameters_;
};

} // namespace RefValueChain
