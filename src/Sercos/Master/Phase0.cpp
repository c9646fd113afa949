/*
 * Carries out the arrival in CP0 and the moves out of it. phaseUp and phaseDown command the
 * hardware first and only then hand the next state to the state machine. enter runs arrive and
 * turns its exceptions into reported failures. arrive dismantles in a fixed order: service
 * channels, connections, then the devices' ties to slaves, with one event before the devices are
 * touched and one after.
 */
#include "Sercos/Master/Phase0.hpp"

#include "Cds/CdsLogger.hpp"
#include "DeviceAPI/DeviceFacadeIf.hpp"
#include "Sercos/Master/ConnectionManagerIf.hpp"
#include "Sercos/Master/Phase1.hpp"
#include "Sercos/Master/PhaseNrt.hpp"
#include "Sercos/Master/SercosInterruptIf.hpp"
#include "Sercos/Master/SercosMasterFacadeIf.hpp"
#include "Sercos/Master/SercosMasterStateMachineInternalIf.hpp"
#include "Sercos/Master/ServiceChannelFacadeManagerIf.hpp"
#include "Sercos/SercosEventManager.hpp"
#include "SercosHw/CoSeMaException.hpp"
#include "SercosHw/CoSeMaFacadeIf.hpp"
#include "Util/Trace.hpp"

#include <ios>

namespace Sercos::Master {

namespace {
constexpr unsigned int Phase0ActiveDiagnostic = 177;
}

Phase0::Phase0(SercosMasterStateMachineInternalIf& stateMachine, CoSeMa::CoSeMaFacadeIf& coSeMa,
               SercosEventManager& eventManager, SercosMasterFacadeIf& sercosMasterFacade,
               ServiceChannelFacadeManagerIf& serviceChannelManager, SercosInterruptIf& sercosInterrupt,
               Diagnostic::DiagnosticLogger* logger)
    : StateAbstract(stateMachine, coSeMa, eventManager, PhaseNumerical::Cp0, logger),
      sercosMasterFacade(sercosMasterFacade),
      serviceChannelManager(serviceChannelManager),
      sercosInterrupt(sercosInterrupt)
{
}

void Phase0::phaseUp()
{
    ZV_TRACE_INFO(TraceInstance) << "Phase0::phaseUp";
    try {
        // From here on the motion cycle runs every cycle.
        stateMachine.setEconomicModusInNonOperational(false);
        // The state changes only after both hardware calls have returned; an exception from either
        // skips setActualState.
        coSeMa.switchToPhase1(desiredActivatedBusDevices());
        (void)coSeMa.completePhase1Switch();
        stateMachine.setActualState(stateMachine.getPhase1State());
    } catch (const CoSeMa::CoSeMaException& e) {
        // The failure is reported against CP1, the phase being aimed at, not the one being left.
        reportSwitchFailure(PhaseNumerical::Cp1, e.what(), e.getErrorNumber());
    } catch (const Util::Exception& e) {
        ZV_TRACE_ERROR(TraceInstance) << "Phase0::" << e.what();
        reportTransitionFailure(PhaseNumerical::Cp1, e);
    }
}

void Phase0::phaseDown()
{
    ZV_TRACE_INFO(TraceInstance) << "Phase0::phaseDown";
    try {
        coSeMa.switchToNrt();
        stateMachine.setActualState(stateMachine.getPhaseNrtState());
    } catch (const CoSeMa::CoSeMaException& e) {
        // Only the error number is passed on here, without a diagnostic. Other exception types go
        // on to the caller.
        stateMachine.setStateError(e.getErrorNumber());
    }
}

void Phase0::enter()
{
    try {
        arrive();
    } catch (const CoSeMa::CoSeMaException& e) {
        reportSwitchFailure(PhaseNumerical::Cp0, e.what(), e.getErrorNumber());
    } catch (const Util::Exception& e) {
        reportTransitionFailure(PhaseNumerical::Cp0, e);
    } catch (...) {
        reportUnknownFailure(PhaseNumerical::Cp0);
    }
}

void Phase0::arrive()
{
    ZV_TRACE_INFO(TraceInstance) << "Phase0::enter";
    // std::hex stays in force on a stream, so std::dec is needed to restore decimal output after
    // the version.
    ZV_TRACE_DEBUG(TraceInstance) << "Change to Sercos Phase 0 (FPGA-Version = 0x" << std::hex
                                  << coSeMa.getFpgaVersion() << std::dec << ")";
    // The channels are told of the descent first and then waited for. This precedes dropping the
    // connections and slaves, so that no service channel request is still running when those go.
    stateMachine.getServiceChannelManager().initiatePhaseDownForAllServiceChannels();
    serviceChannelManager.disableServiceChannelsAndWait();
    // Without a connection manager there is nothing to drop, and the arrival goes on.
    if (ConnectionManagerIf* connections = sercosMasterFacade.getConnectionManager()) {
        connections->reactToSercosPhaseFallsBelowPhase2();
    }
    eventManager.beforePhase0.dispatch(beforePhase0Event);
    sercosInterrupt.setDefaultStartTime();
    if (DeviceAPI::DeviceFacadeIf* devices = stateMachine.getDeviceFacade()) {
        devices->disconnectPhysicalSlaves();
        devices->discardIpAddressOfAllBusDevices();
        devices->resetCurrentWorkingModeForAllDevices();
    }
    // Listeners run after the devices have lost their slaves, addresses and working modes, and
    // before the phase is published as active.
    eventManager.inPhase0.dispatch(inPhase0Event);
    publish(Phase0ActiveDiagnostic);
    Cds::CdsLogger::getInst()->logFromDictionary(Cds::DiagnosticMessageUsage::Diagnostic,
                                                 Cds::MessageDictionary::SercosPhase0Active);
    ZV_TRACE_INFO(TraceInstance) << "Phase0::enter completed";
}

} // namespace Sercos::Master
