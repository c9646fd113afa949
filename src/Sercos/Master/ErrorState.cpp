/*
 * Carries the machine from Error to NRT in three stages: a late hardware initialisation if Init
 * never did it, a wind-down of everything tied to the running bus, and the switch itself. A
 * hardware manager failure in the wind-down is only traced and the switch is still tried, whereas
 * one in the first or last stage is recorded through setStateError(). phaseUp() is the outer guard
 * around these stages.
 */
#include "Sercos/Master/ErrorState.hpp"

#include "DeviceAPI/DeviceFacadeIf.hpp"
#include "Sercos/Master/ConnectionManagerIf.hpp"
#include "Sercos/Master/InitState.hpp"
#include "Sercos/Master/PhaseNrt.hpp"
#include "Sercos/Master/SercosInterruptIf.hpp"
#include "Sercos/Master/SercosMasterFacadeIf.hpp"
#include "Sercos/Master/SercosMasterStateMachineInternalIf.hpp"
#include "Sercos/Master/ServiceChannelFacadeManagerIf.hpp"
#include "SercosHw/CoSeMaException.hpp"
#include "SercosHw/CoSeMaFacadeIf.hpp"
#include "Util/Trace.hpp"

namespace Sercos::Master {

ErrorState::ErrorState(SercosMasterStateMachineInternalIf& stateMachine, CoSeMa::CoSeMaFacadeIf& coSeMa,
                       SercosEventManager& eventManager, SercosMasterFacadeIf& sercosMasterFacade,
                       SercosInterruptIf& sercosInterrupt, Diagnostic::DiagnosticLogger* logger)
    : StateAbstract(stateMachine, coSeMa, eventManager, PhaseNumerical::Error, logger),
      sercosMasterFacade(sercosMasterFacade),
      sercosInterrupt(sercosInterrupt)
{
}

// The stages inside handle only CoSeMaException. Any other exception skips the rest of them, the
// NRT switch included, and ends here as a trace, so none reaches the caller.
void ErrorState::phaseUp()
{
    try {
        leaveTowardsNrt();
    } catch (const Util::Exception& e) {
        ZV_TRACE_WARNING(TraceInstance) << "Error while phase up to NRT: " << e.what();
    } catch (...) {
        ZV_TRACE_WARNING(TraceInstance) << "Unknown error while phase up to NRT";
    }
}

void ErrorState::leaveTowardsNrt()
{
    // Error may be reached before Init's step ever ran (Error asked for in Init): the
    // hardware is then initialised and the motion task started here first, or NRT would
    // be reached without either.
    InitState* init = stateMachine.getInitState();
    if (init != nullptr && !init->hasInitialised()) {
        try {
            init->initialiseHardwareAndStartMotionTask();
        } catch (const CoSeMa::CoSeMaException& e) {
            // Without initialised hardware nothing below is attempted: the number is recorded and
            // the method returns.
            stateMachine.setStateError(e.getErrorNumber());
            return;
        }
    }

    try {
        // Waiting for the service channels comes before the phase change, so the channels are
        // dealt with while the bus still stands in its old phase.
        stateMachine.getServiceChannelManager().disableServiceChannelsAndWait();
        try {
            coSeMa.switchToPhase0(desiredActivatedBusDevices());
        } catch (const CoSeMa::CoSeMaException&) {
            // The hardware may refuse CP0 from where it stands; NRT below is what counts.
        }
        sercosInterrupt.switchToDefaultSercosCycleTime();
        if (ConnectionManagerIf* connections = sercosMasterFacade.getConnectionManager()) {
            connections->reactToSercosPhaseFallsBelowPhase2();
        }
        if (DeviceAPI::DeviceFacadeIf* devices = stateMachine.getDeviceFacade()) {
            devices->disconnectPhysicalSlaves();
        }
        // A refused CP0 does not prevent this, but a CoSeMaException from any other step of the
        // block does, and the earlier phase-change error then stays stored.
        stateMachine.storePhaseChangeError(0);
    } catch (const CoSeMa::CoSeMaException& e) {
        ZV_TRACE_WARNING(TraceInstance) << "Error while phase up to NRT: " << e.what();
    }

    try {
        coSeMa.switchToNrt();
        // The state follows the hardware: it becomes NRT only once switchToNrt() has returned
        // without throwing.
        stateMachine.setActualState(stateMachine.getPhaseNrtState());
    } catch (const CoSeMa::CoSeMaException& e) {
        stateMachine.setStateError(e.getErrorNumber());
        ZV_TRACE_ERROR(TraceInstance) << "Switch to NRT failed: " << e.what();
    }
}

} // namespace Sercos::Master
