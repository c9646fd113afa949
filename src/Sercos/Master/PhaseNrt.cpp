/*
 * Holds the bus without real-time communication and starts its climb to CP0. phaseUp() switches
 * the hardware first and moves the state machine only afterwards, while phaseDown() puts the
 * machine into its error state. enter() dispatches the phase event before it resets the devices'
 * working modes and publishes the diagnostic.
 */
#include "Sercos/Master/PhaseNrt.hpp"

#include "Cds/CdsLogger.hpp"
#include "DeviceAPI/DeviceFacadeIf.hpp"
#include "Sercos/Master/Phase0.hpp"
#include "Sercos/Master/SercosMasterStateMachineInternalIf.hpp"
#include "Sercos/SercosEventManager.hpp"
#include "SercosHw/CoSeMaException.hpp"
#include "SercosHw/CoSeMaFacadeIf.hpp"
#include "Util/Trace.hpp"

namespace Sercos::Master {

namespace {
constexpr unsigned int NrtActiveDiagnostic = 176;
}

PhaseNrt::PhaseNrt(SercosMasterStateMachineInternalIf& stateMachine, CoSeMa::CoSeMaFacadeIf& coSeMa,
                   SercosEventManager& eventManager, Diagnostic::DiagnosticLogger* logger)
    : StateAbstract(stateMachine, coSeMa, eventManager, PhaseNumerical::Nrt, logger)
{
}

void PhaseNrt::phaseUp()
{
    ZV_TRACE_INFO(TraceInstance) << "PhaseNrt::phaseUp";
    // If the preparation or the switch throws, setActualState() is not reached, so the machine
    // does not claim CP0 while the hardware has refused it. Clearing the conflict flag gives the
    // new climb its own attempt at resolving an address conflict.
    try {
        (void)coSeMa.prepareCp0Switch();
        coSeMa.switchToPhase0(desiredActivatedBusDevices());
        stateMachine.setActualState(stateMachine.getPhase0State());
        stateMachine.setConflictingSercosAddressesResolved(false);
    } catch (const CoSeMa::CoSeMaException& e) {
        reportSwitchFailure(PhaseNumerical::Cp0, e.what(), e.getErrorNumber());
    }
}

void PhaseNrt::phaseDown()
{
    ZV_TRACE_INFO(TraceInstance) << "PhaseNrt::phaseDown";
    stateMachine.setStateError(UnknownFailureCode);
}

void PhaseNrt::enter()
{
    ZV_TRACE_INFO(TraceInstance) << "PhaseNrt::enter";
    eventManager.inPhaseNrt.dispatch(inPhaseNrtEvent);
    ZV_TRACE_DEBUG(TraceInstance) << "Phase NRT: execute Tasks in Phase NRT Event";
    // The machine may have no device facade; the phase is then announced without a reset.
    if (DeviceAPI::DeviceFacadeIf* devices = stateMachine.getDeviceFacade()) {
        devices->resetCurrentWorkingModeForAllDevices();
    }
    publish(NrtActiveDiagnostic);
    Cds::CdsLogger::getInst()->logFromDictionary(Cds::DiagnosticMessageUsage::Diagnostic,
                                                 Cds::MessageDictionary::SercosPhaseNrtActive);
}

} // namespace Sercos::Master
