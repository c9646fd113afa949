#pragma once

#include "RefValueChain/Trajectory/AccelerationSequence.hpp"

namespace RefValueChain {

// Speeding up from V0 to v at +A: |v - V0|/A, covering (v^2 - V0^2)/(2A).
class AccelerationSequenceSU : public AccelerationSequence {
public:
    AccelerationSequenceSU() noexcept = default;

    SequenceType getSequenceType() const override { return SU; }
    Phases calculateComposerPhases(double v) const override;

protected:
    void precomputeCoefficients() override;
};

} // namespace RefValueChain
