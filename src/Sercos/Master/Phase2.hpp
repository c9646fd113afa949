#pragma once

#include "Sercos/Master/CompositePhase.hpp"
#include "Sercos/SercosEvents.hpp"

namespace Sercos::Master {

class SercosMasterFacadeIf;
class ServiceChannelFacadeManagerIf;

// CP2, the configuration phase. Arriving switches the hardware to CP2, rebuilds the
// physical slaves from what the hardware found, lets every slave identify itself, binds
// the PLC's devices to their slaves, gives the slaves their IP addresses (the extension
// elements), configures the cyclic connections and the bus timing in the hardware
// manager and registers the master's buffers. Up leads to CP3, down to CP0.
class Phase2 : public CompositePhase {
public:
    // The most slaves a bus may have.
    static constexpr std::uint32_t MaxSlaves = 255;
    // The hardware manager's code for slaves that refused the switch.
    static constexpr int SlavesRefusedPhaseCode = 0x0002100B;

    Phase2(SercosMasterStateMachineInternalIf& stateMachine, CoSeMa::CoSeMaFacadeIf& coSeMa,
           SercosMasterFacadeIf& sercosMasterFacade, ServiceChannelFacadeManagerIf& serviceChannelManager,
           SercosEventManager& eventManager, Diagnostic::DiagnosticLogger* logger);

    void phaseUp() override;
    void phaseDown() override;
    void enter() override;

    // Empties the slave container and creates one slave per slave the hardware found.
    void recreatePhysicalSlaveList();
    // One diagnostic 206 and one message 49 for every slave that refused the last switch.
    void logRejectedSlaves() const;

private:
    void arrive();
    void failEnter(int code);

    SercosMasterFacadeIf& sercosMasterFacade;
    ServiceChannelFacadeManagerIf& serviceChannelManager;
    Event_SercosBeforConnect beforeConnectEvent;
    Event_SercosInPhase2 inPhase2Event;
};

} // namespace Sercos::Master
