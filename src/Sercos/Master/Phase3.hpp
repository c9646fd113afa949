#pragma once

#include "Sercos/Master/StateAbstract.hpp"
#include "Sercos/SercosEvents.hpp"

namespace RTMotionProcess {
class MotionTaskIf;
}

namespace Sercos::Master {

class SercosInterruptIf;
class SercosPhysicalSlaveContainerIf;

// CP3: the slaves' Sercos addresses are fixed, the time base and the hardware switched to
// CP3, the cycle-time supervision of the motion task started and the transmit RAM
// checked. A Sercos address conflict at the switch is resolved once per phase request by
// reassigning addresses and walking up again from CP0; a second one ends in Error (-3).
class Phase3 : public StateAbstract {
public:
    static constexpr int AddressConflictUnresolved = -3;

    // motionTask may be null (a master without motion task).
    Phase3(SercosMasterStateMachineInternalIf& stateMachine, CoSeMa::CoSeMaFacadeIf& coSeMa,
           SercosEventManager& eventManager, SercosInterruptIf& sercosInterrupt,
           RTMotionProcess::MotionTaskIf* motionTask, Diagnostic::DiagnosticLogger* logger);

    void phaseUp() override;
    void phaseDown() override;
    void enter() override;

    void handleSercosAddressConflict();
    // One diagnostic 207 and one message 50 for every slave that refused the last switch.
    void logRejectedSlaves() const;
    // Opens the service channels, then sends the machine to Error with the code.
    void goToErrorStateDueToException(int code);

private:
    void arrive();
    SercosPhysicalSlaveContainerIf& container();

    Event_SercosInPhase3 inPhase3Event;
    SercosInterruptIf& sercosInterrupt;
    // Fetched from the machine at construction; null when the master has none.
    SercosPhysicalSlaveContainerIf* physicalSlaveContainer;
    RTMotionProcess::MotionTaskIf* motionTask;
};

} // namespace Sercos::Master
