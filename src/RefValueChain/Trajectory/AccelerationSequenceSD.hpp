#pragma once

#include "RefValueChain/Trajectory/AccelerationSequence.hpp"

namespace RefValueChain {

// Slowing down from V0 to v at -D: |V0 - v|/D, covering (V0^2 - v^2)/(2D).
class AccelerationSequenceSD : public AccelerationSequence {
public:
    AccelerationSequenceSD() noexcept = default;

    SequenceType getSequenceType() const override { return SD; }
    Phases calculateComposerPhases(double v) const override;

protected:
    void precomputeCoefficients() override;
};

} // namespace RefValueChain
