/*
 * Announces the arrival in CP1 and leads out of it in both directions. Going up is only a change
 * of state, while going down commands the hardware before the state changes. enter runs arrive and
 * turns its exceptions into failure reports. arrive sends its two events before it publishes the
 * phase, so an exception out of either dispatch means that CP1 is not announced as active.
 */
#include "Sercos/Master/Phase1.hpp"

#include "Cds/CdsLogger.hpp"
#include "Sercos/Master/Phase0.hpp"
#include "Sercos/Master/Phase2.hpp"
#include "Sercos/Master/SercosMasterStateMachineInternalIf.hpp"
#include "Sercos/SercosEventManager.hpp"
#include "SercosHw/CoSeMaException.hpp"
#include "SercosHw/CoSeMaFacadeIf.hpp"
#include "Util/Trace.hpp"

namespace Sercos::Master {

namespace {
constexpr unsigned int Phase1ActiveDiagnostic = 178;
}

Phase1::Phase1(SercosMasterStateMachineInternalIf& stateMachine, CoSeMa::CoSeMaFacadeIf& coSeMa,
               SercosEventManager& eventManager, Diagnostic::DiagnosticLogger* logger)
    : StateAbstract(stateMachine, coSeMa, eventManager, PhaseNumerical::Cp1, logger)
{
}

void Phase1::phaseUp()
{
    ZV_TRACE_INFO(TraceInstance) << "Phase1::phaseUp";
    try {
        stateMachine.setActualState(stateMachine.getPhase2State());
    } catch (const CoSeMa::CoSeMaException& e) {
        // Reported against CP2, because the step towards it failed.
        reportSwitchFailure(PhaseNumerical::Cp2, e.what(), e.getErrorNumber());
    } catch (...) {
        reportUnknownFailure(PhaseNumerical::Cp2);
    }
}

void Phase1::phaseDown()
{
    ZV_TRACE_INFO(TraceInstance) << "Phase1::phaseDown";
    try {
        // The counterpart of Phase0::phaseUp, which sets this to false on the way up. It is set
        // before the hardware is told to go back to CP0.
        stateMachine.setEconomicModusInNonOperational(true);
        coSeMa.switchToPhase0(desiredActivatedBusDevices());
        stateMachine.setActualState(stateMachine.getPhase0State());
    } catch (const CoSeMa::CoSeMaException& e) {
        stateMachine.setStateError(e.getErrorNumber());
    } catch (...) {
        // An exception of unknown type carries no number, so the state machine gets the general
        // code and still learns of the failure.
        stateMachine.setStateError(UnknownFailureCode);
    }
}

void Phase1::enter()
{
    try {
        arrive();
    } catch (const CoSeMa::CoSeMaException& e) {
        reportSwitchFailure(PhaseNumerical::Cp1, e.what(), e.getErrorNumber());
    } catch (const Util::Exception& e) {
        ZV_TRACE_ERROR(TraceInstance) << "Phase1::" << e.what();
        reportTransitionFailure(PhaseNumerical::Cp1, e);
    } catch (...) {
        reportUnknownFailure(PhaseNumerical::Cp1);
    }
}

void Phase1::arrive()
{
    ZV_TRACE_INFO(TraceInstance) << "Phase1::enter";
    // The division turns nanoseconds into whole microseconds for the trace: 2000000 is shown as
    // 2000, and a remainder is dropped.
    ZV_TRACE_INFO(TraceInstance) << "Going to start simulated sercos with " << coSeMa.getConfiguredCycleTime() / 1000u
                                 << " microsec";
    // Listeners that prepare for the way up run before those that react to CP1 itself.
    eventManager.preparePhaseUp.dispatch(preparePhaseUpEvent);
    eventManager.inPhase1.dispatch(inPhase1Event);
    publish(Phase1ActiveDiagnostic);
    Cds::CdsLogger::getInst()->logFromDictionary(Cds::DiagnosticMessageUsage::Diagnostic,
                                                 Cds::MessageDictionary::SercosPhase1Active);
    ZV_TRACE_INFO(TraceInstance) << "Phase1::reached";
}

} // namespace Sercos::Master
