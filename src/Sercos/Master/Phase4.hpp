#pragma once

#include "Sercos/Master/StateAbstract.hpp"
#include "Sercos/SercosEvents.hpp"

namespace RTMotionProcess {
class MotionTaskIf;
}

namespace Sercos::Master {

class SercosInterruptIf;

// CP4, the operation phase and the top. Arriving switches the hardware to CP4 with the
// service channels stopped around the switch, then announces the phase; leaving goes
// straight down to CP0.
class Phase4 : public StateAbstract {
public:
    // motionTask may be null (a master without motion task).
    Phase4(SercosMasterStateMachineInternalIf& stateMachine, CoSeMa::CoSeMaFacadeIf& coSeMa,
           SercosEventManager& eventManager, RTMotionProcess::MotionTaskIf* motionTask,
           SercosInterruptIf& sercosInterrupt, Diagnostic::DiagnosticLogger* logger);

    void phaseDown() override;
    void enter() override;

    // One diagnostic 208 and one message 51 for every slave that refused the last switch.
    void logRejectedSlaves() const;

private:
    void arrive();

    Event_SercosInPhase4 inPhase4Event;
    RTMotionProcess::MotionTaskIf* motionTask;
    SercosInterruptIf& sercosInterrupt;
};

} // namespace Sercos::Master
