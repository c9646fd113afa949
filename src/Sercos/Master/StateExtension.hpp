#pragma once

#include "Sercos/Master/SercosStateIf.hpp"

namespace Sercos::Master {

// A plug-in step of a composite phase: it runs inside the phase's own operations. It
// stands for no phase of its own (Error's number, -5). enter and setDeviceFacade are the
// extension's.
class StateExtension : public SercosStateIf {
public:
    void phaseUp() override {}
    void phaseDown() override {}
    PhaseNumerical::Type getNumericalPhaseRepresentation() const override { return PhaseNumerical::Error; }

    ~StateExtension() override = default;
};

} // namespace Sercos::Master
