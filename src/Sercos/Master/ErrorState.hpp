#pragma once

#include "Sercos/Master/StateAbstract.hpp"

namespace Sercos::Master {

class SercosInterruptIf;
class SercosMasterFacadeIf;

// Where a failed step or a requested error leads. Only a request for NRT leads out: the
// service channels stopped, the hardware taken down to NRT, connections and device
// bindings dropped and the phase-change error cleared.
class ErrorState : public StateAbstract {
public:
    ErrorState(SercosMasterStateMachineInternalIf& stateMachine, CoSeMa::CoSeMaFacadeIf& coSeMa,
               SercosEventManager& eventManager, SercosMasterFacadeIf& sercosMasterFacade,
               SercosInterruptIf& sercosInterrupt, Diagnostic::DiagnosticLogger* logger);

    void phaseUp() override;

private:
    void leaveTowardsNrt();

    SercosMasterFacadeIf& sercosMasterFacade;
    SercosInterruptIf& sercosInterrupt;
};

} // namespace Sercos::Master
