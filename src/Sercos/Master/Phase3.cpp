/*
 * Takes the bus into CP3 and makes one attempt to recover from clashing Sercos addresses. arrive
 * assigns the addresses, closes the service channels for the change of cycle time and hardware
 * phase, reopens them and checks the result. enter turns exceptions into an error state with
 * messages, except for an address clash, which goes to handleSercosAddressConflict. That method
 * reassigns the addresses and restarts the phase-up from zero, or gives up if this was done
 * before. The flag for this is kept in the state machine and connects the two passes.
 */
#include "Sercos/Master/Phase3.hpp"

#include "Cds/CdsLogger.hpp"
#include "Os/CurrentTime.hpp"
#include "RTMotionProcess/MotionTaskIf.hpp"
#include "Sercos/Master/FailureText.hpp"
#include "Sercos/Master/Phase4.hpp"
#include "Sercos/Master/SercosInterruptIf.hpp"
#include "Sercos/Master/SercosMasterStateMachineInternalIf.hpp"
#include "Sercos/Master/SercosPhysicalSlaveContainerIf.hpp"
#include "Sercos/Master/SercosStateMachineError.hpp"
#include "Sercos/Master/ServiceChannelFacadeManagerIf.hpp"
#include "Sercos/SercosEventManager.hpp"
#include "SercosHw/CoSeMaException.hpp"
#include "SercosHw/CoSeMaFacadeIf.hpp"
#include "Util/Trace.hpp"

namespace Sercos::Master {

namespace {
constexpr unsigned int Phase3ActiveDiagnostic = 180;
constexpr unsigned int SimulatedPhase3ActiveDiagnostic = 183;
constexpr unsigned int SwitchToPhase3FailedDiagnostic = 230;
constexpr unsigned int TransitionToPhase3FailedDiagnostic = 189;
constexpr unsigned int SwitchToPhase4FailedDiagnostic = 231;
constexpr unsigned int SlaveRefusedPhase3Diagnostic = 207;
constexpr unsigned int AddressesReassignedDiagnostic = 210;
constexpr unsigned int CycleTimeDiagnostic = 224;
} // namespace

// The container pointer is read once and kept. It must therefore be known to the state machine
// before this state is built, and it must outlive this state; one set later is not noticed here.
Phase3::Phase3(SercosMasterStateMachineInternalIf& stateMachine, CoSeMa::CoSeMaFacadeIf& coSeMa,
               SercosEventManager& eventManager, SercosInterruptIf& sercosInterrupt,
               RTMotionProcess::MotionTaskIf* motionTask, Diagnostic::DiagnosticLogger* logger)
    : StateAbstract(stateMachine, coSeMa, eventManager, PhaseNumerical::Cp3, logger),
      sercosInterrupt(sercosInterrupt),
      physicalSlaveContainer(stateMachine.getPhysicalSlaveContainer()),
      motionTask(motionTask)
{
}

// For steps that cannot go on without a container: a null pointer becomes an exception, which the
// handlers of the calling path turn into an error state.
SercosPhysicalSlaveContainerIf& Phase3::container()
{
    if (physicalSlaveContainer == nullptr) {
        throw Util::Exception("no physical slave container");
    }
    return *physicalSlaveContainer;
}

void Phase3::enter()
{
    ServiceChannelFacadeManagerIf& channels = stateMachine.getServiceChannelManager();
    try {
        arrive();
    } catch (const CoSeMa::CoSeMaException_NotUniqueSercosAddress&) {
        ZV_TRACE_WARNING(TraceInstance) << "Sercos Address Conflict prevented entering phase 3";
        logRejectedSlaves();
        // arrive had closed the channels before the switch that threw. This path does not pass
        // through goToErrorStateDueToException, which reopens them for the other failures, so it
        // has to be done here, before the addresses are resolved.
        channels.enableServiceChannels();
        ZV_TRACE_INFO(TraceInstance) << ">>>>>handleSercosAddressConflict";
        handleSercosAddressConflict();
    } catch (const SercosStateMachine_ExceededTxMaxRamSize& e) {
        ZV_TRACE_ERROR(TraceInstance) << "Could not reach phase 3: " << e.what();
        // No refusing slaves are logged here, because this exception comes after the hardware
        // switch has succeeded.
        goToErrorStateDueToException(e.getErrorNumber());
        publish(SwitchToPhase3FailedDiagnostic, static_cast<const void*>(e.what()), e.getErrorNumber());
        Cds::CdsLogger::getInst()->logFromDictionary(Cds::DiagnosticMessageUsage::Diagnostic,
                                                     Cds::MessageDictionary::SwitchToPhase3Failed, e.what(),
                                                     e.getErrorNumber());
    } catch (const CoSeMa::CoSeMaException& e) {
        ZV_TRACE_ERROR(TraceInstance) << "Could not phase up to phase 3:" << e.what();
        // Called for every hardware error code, unlike in Phase2. If no slave refused, the list is
        // empty and nothing is written.
        logRejectedSlaves();
        goToErrorStateDueToException(e.getErrorNumber());
        publish(SwitchToPhase3FailedDiagnostic, static_cast<const void*>(e.what()), e.getErrorNumber());
        Cds::CdsLogger::getInst()->logFromDictionary(Cds::DiagnosticMessageUsage::Diagnostic,
                                                     Cds::MessageDictionary::SwitchToPhase3Failed, e.what(),
                                                     e.getErrorNumber());
    } catch (const Util::Exception& e) {
        ZV_TRACE_ERROR(TraceInstance) << "Could not phase up to phase 3: " << e.what();
        logRejectedSlaves();
        goToErrorStateDueToException(e.getErrorNumber());
        // The local keeps the text alive for both statements that use its pointer.
        const std::string text = describeFailure(e);
        publish(TransitionToPhase3FailedDiagnostic, static_cast<const void*>(text.c_str()));
        Cds::CdsLogger::getInst()->logFromDictionary(Cds::DiagnosticMessageUsage::Diagnostic,
                                                     Cds::MessageDictionary::TransitionToPhase3Failed, text.c_str());
    } catch (...) {
        ZV_TRACE_ERROR(TraceInstance) << "Could not phase up to phase 3 - Unknown Error";
        logRejectedSlaves();
        goToErrorStateDueToException(UnknownFailureCode);
        publish(SwitchToPhase3FailedDiagnostic, static_cast<const void*>(UnknownFailureText), UnknownFailureCode);
        Cds::CdsLogger::getInst()->logFromDictionary(Cds::DiagnosticMessageUsage::Diagnostic,
                                                     Cds::MessageDictionary::SwitchToPhase3Failed,
                                                     UnknownFailureText, UnknownFailureCode);
    }
}

void Phase3::arrive()
{
    const timespec now = Os::getCurrentTime();
    ZV_TRACE_INFO(TraceInstance) << "Set CP3 start time to " << static_cast<long long>(now.tv_sec) << "s, "
                                 << static_cast<long>(now.tv_nsec) << "ns\n";
    stateMachine.setStartTimeCP3(now);
    ZV_TRACE_INFO(TraceInstance) << "Phase3::enter";
    // Has to run before the channels are closed two steps further down. A missing container throws
    // here, with the hardware still in its former phase.
    container().assignSercosAddresses();
    ServiceChannelFacadeManagerIf& channels = stateMachine.getServiceChannelManager();
    channels.disableServiceChannelsAndWait();
    sercosInterrupt.setAtEndStartTime();
    ZV_TRACE_INFO(TraceInstance) << ">>>>>>>setPhase3";
    // The interrupt's start time and the cycle time are set while the channels are closed and
    // before the hardware enters CP3, so the new phase begins with the configured cycle.
    sercosInterrupt.switchToConfiguredSercosCycleTime();
    coSeMa.switchToPhase3();
    ZV_TRACE_INFO(TraceInstance) << "<<<<<<<setPhase3";
    channels.enableServiceChannels();
    if (motionTask != nullptr) {
        // The counter is cleared before the logger is activated, so violations counted during the
        // switch are not carried into CP3. The motion task is optional.
        motionTask->resetCycleTimeViolationCounter();
        motionTask->activateCycleTimeViolationLogger();
    }
    // A non-zero result means that the telegrams do not fit the transmit memory. The hardware is
    // already in CP3 and the channels are open by then, so the failure is handled as an error
    // state and not as a refused switch.
    if (coSeMa.checkTxRam() != 0) {
        throw SercosStateMachine_ExceededTxMaxRamSize();
    }
    // Published unconverted: a cycle time of 2000000 appears as 2000000 here, while the trace in
    // Phase1 shows it as 2000.
    publish(CycleTimeDiagnostic, coSeMa.getConfiguredCycleTime());
    Cds::CdsLogger::getInst()->logFromDictionary(Cds::DiagnosticMessageUsage::Diagnostic,
                                                 Cds::MessageDictionary::SercosCycleTime,
                                                 coSeMa.getConfiguredCycleTime());
    eventManager.inPhase3.dispatch(inPhase3Event);
    if (coSeMa.isSimulation()) {
        publish(SimulatedPhase3ActiveDiagnostic);
        Cds::CdsLogger::getInst()->logFromDictionary(Cds::DiagnosticMessageUsage::Diagnostic,
                                                     Cds::MessageDictionary::SimulatedSercosPhase3Active);
    } else {
        publish(Phase3ActiveDiagnostic);
        Cds::CdsLogger::getInst()->logFromDictionary(Cds::DiagnosticMessageUsage::Diagnostic,
                                                     Cds::MessageDictionary::SercosPhase3Active);
    }
}

void Phase3::handleSercosAddressConflict()
{
    // Breaks what could be an endless loop. The first clash finds the flag false, reassigns the
    // addresses, sets the flag and restarts; if the restart meets a clash again with the flag
    // still set, the conflicts are logged and the state machine goes to AddressConflictUnresolved.
    if (stateMachine.getConflictingSercosAddressesResolved()) {
        // Checked directly instead of through container(), so a missing container only costs the
        // log entry and the error state is still set.
        if (physicalSlaveContainer != nullptr) {
            physicalSlaveContainer->logConflictingSercosAddresses();
        }
        ZV_TRACE_INFO(TraceInstance) << ">>>>Phase up error due to Sercos address conflict - resolve did not work";
        ZV_TRACE_ERROR(TraceInstance) << "Phase up error due to Sercos address conflict - resolve did not work";
        stateMachine.setStateError(AddressConflictUnresolved);
        return;
    }
    bool resolved = false;
    int failure = UnknownFailureCode;
    try {
        container().resolveSercosAddressConflicts();
        // Set only after resolving has returned without an exception, so a failed attempt does not
        // count as a completed reassignment.
        stateMachine.setConflictingSercosAddressesResolved(true);
        publish(AddressesReassignedDiagnostic);
        resolved = true;
    } catch (const Util::Exception& e) {
        // The handlers only note the code. The error state is set after the try block, in one
        // place for both kinds of failure.
        failure = e.getErrorNumber();
    } catch (...) {
        failure = UnknownFailureCode;
    }
    if (!resolved) {
        ZV_TRACE_INFO(TraceInstance) << ">>>>>Phase up error due to Sercos address conflict - could not resolved";
        ZV_TRACE_ERROR(TraceInstance) << "Phase up error due to Sercos address conflict - could not resolved";
        stateMachine.setStateError(failure);
        return;
    }
    Cds::CdsLogger::getInst()->logFromDictionary(Cds::DiagnosticMessageUsage::Diagnostic,
                                                 Cds::MessageDictionary::PhaseUpAfterSercosAddressReassignment);
    // The last step on purpose: the flag is set and the reassignment logged before the phases run
    // again.
    stateMachine.restartPhaseUpFromZero();
}

void Phase3::logRejectedSlaves() const
{
    for (const CoSeMa::PhaseChangeExtendedDiag& rejected : coSeMa.getRejectedSlaves()) {
        // Turns the zero-based device index into the topological address, so index 4 is reported
        // as address 5.
        const std::uint32_t topologicalAddress = rejected.getDeviceIndex() + 1u;
        if (logger != nullptr) {
            logger->publishMsg(SlaveRefusedPhase3Diagnostic, topologicalAddress, rejected.getErrorCode());
        }
        Cds::CdsLogger::getInst()->logFromDictionary(Cds::DiagnosticMessageUsage::Diagnostic,
                                                     Cds::MessageDictionary::SlaveErrorOnPhase3, topologicalAddress,
                                                     rejected.getErrorCode());
    }
}

void Phase3::goToErrorStateDueToException(int code)
{
    // Reopens the channels whether or not arrive had closed them, since the caller cannot tell how
    // far it got. The error state is set afterwards.
    stateMachine.getServiceChannelManager().enableServiceChannels();
    stateMachine.setStateError(code);
}

void Phase3::phaseUp()
{
    ZV_TRACE_INFO(TraceInstance) << "Phase3::phaseUp";
    try {
        stateMachine.setActualState(stateMachine.getPhase4State());
    } catch (const CoSeMa::CoSeMaException& e) {
        // The state error is set before the messages go out. Only hardware errors are handled
        // here; other exceptions go on to the caller.
        stateMachine.setStateError(e.getErrorNumber());
        publish(SwitchToPhase4FailedDiagnostic, static_cast<const void*>(e.what()), e.getErrorNumber());
        Cds::CdsLogger::getInst()->logFromDictionary(Cds::DiagnosticMessageUsage::Diagnostic,
                                                     Cds::MessageDictionary::SwitchToPhase4Failed, e.what(),
                                                     e.getErrorNumber());
    }
}

void Phase3::phaseDown()
{
    ZV_TRACE_INFO(TraceInstance) << "Phase3::phaseDown";
    // The base class carries out the descent. It receives the motion task, which may be null, and
    // the interrupt, the two objects that arrive had set up for CP3.
    goDownToPhase0(motionTask, sercosInterrupt);
}

} // namespace Sercos::Master
