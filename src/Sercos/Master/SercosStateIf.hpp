#pragma once

#include "Sercos/Master/PhaseNumerical.hpp"

namespace DeviceAPI {
class DeviceFacadeIf;
}

namespace Sercos::Master {

// One phase of the bus as the phase state machine drives it. phaseUp and phaseDown do the
// work of leaving the phase towards a neighbour and end by making that neighbour current;
// enter does the work of arriving. A step that fails sends the machine to Error itself.
class SercosStateIf {
public:
    virtual void phaseUp() = 0;
    virtual void phaseDown() = 0;
    virtual void enter() = 0;
    virtual PhaseNumerical::Type getNumericalPhaseRepresentation() const = 0;
    virtual void setDeviceFacade(DeviceAPI::DeviceFacadeIf* deviceFacade) = 0;

    virtual ~SercosStateIf() = default;
};

} // namespace Sercos::Master
