#pragma once

#include "RefValueChain/Trajectory/AccelerationSequence.hpp"

namespace RefValueChain {

// Slowing down to zero at -D, then speeding up the other way at -A: |V0|/D and |v|/A,
// covering V0^2/(2D) - v^2/(2A).
class AccelerationSequenceSDSU : public AccelerationSequence {
public:
    AccelerationSequenceSDSU() noexcept = default;

    SequenceType getSequenceType() const override { return SDSU; }
    Phases calculateComposerPhases(double v) const override;

protected:
    void precomputeCoefficients() override;
};

} // namespace RefValueChain
