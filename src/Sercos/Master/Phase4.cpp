/*
 * Takes the bus into its top phase and announces it there. enter() runs arrive() and turns
 * whatever arrive() throws into a report chosen by the exception's type. Each failure path keeps
 * one order: log the slaves that refused, open the service channels again, then report.
 * logRejectedSlaves() asks the hardware manager for its list of rejected slaves.
 */
#include "Sercos/Master/Phase4.hpp"

#include "Cds/CdsLogger.hpp"
#include "RTMotionProcess/MotionTaskIf.hpp"
#include "Sercos/Master/SercosInterruptIf.hpp"
#include "Sercos/Master/SercosMasterStateMachineInternalIf.hpp"
#include "Sercos/Master/ServiceChannelFacadeManagerIf.hpp"
#include "Sercos/SercosEventManager.hpp"
#include "SercosHw/CoSeMaException.hpp"
#include "SercosHw/CoSeMaFacadeIf.hpp"
#include "Util/Trace.hpp"

namespace Sercos::Master {

namespace {
constexpr unsigned int Phase4ActiveDiagnostic = 181;
constexpr unsigned int SimulatedPhase4ActiveDiagnostic = 184;
constexpr unsigned int SlaveRefusedPhase4Diagnostic = 208;
} // namespace

Phase4::Phase4(SercosMasterStateMachineInternalIf& stateMachine, CoSeMa::CoSeMaFacadeIf& coSeMa,
               SercosEventManager& eventManager, RTMotionProcess::MotionTaskIf* motionTask,
               SercosInterruptIf& sercosInterrupt, Diagnostic::DiagnosticLogger* logger)
    : StateAbstract(stateMachine, coSeMa, eventManager, PhaseNumerical::Cp4, logger),
      motionTask(motionTask),
      sercosInterrupt(sercosInterrupt)
{
}

void Phase4::enter()
{
    ServiceChannelFacadeManagerIf& channels = stateMachine.getServiceChannelManager();
    try {
        arrive();
    } catch (const CoSeMa::CoSeMaException& e) {
        logRejectedSlaves();
        // An exception from the hardware switch skips the enable call in arrive(), so without this
        // one the service channels would stay disabled after a failed switch. If the exception
        // came after that call, the channels are simply enabled a second time.
        channels.enableServiceChannels();
        reportSwitchFailure(PhaseNumerical::Cp4, e.what(), e.getErrorNumber());
    } catch (const Util::Exception& e) {
        logRejectedSlaves();
        channels.enableServiceChannels();
        reportTransitionFailure(PhaseNumerical::Cp4, e);
    } catch (...) {
        logRejectedSlaves();
        channels.enableServiceChannels();
        reportUnknownFailure(PhaseNumerical::Cp4);
    }
}

void Phase4::arrive()
{
    ZV_TRACE_INFO(TraceInstance) << "Phase4::enter";
    stateMachine.setConflictingSercosAddressesResolved(false);
    ServiceChannelFacadeManagerIf& channels = stateMachine.getServiceChannelManager();
    // The order matters: the channels are stopped before the hardware changes phase and enabled
    // again before the event goes out, so a receiver of inPhase4 is not called while they are
    // still disabled.
    channels.disableServiceChannelsAndWait();
    coSeMa.switchToPhase4();
    channels.enableServiceChannels();
    eventManager.inPhase4.dispatch(inPhase4Event);
    if (stateMachine.getCoSeMaFacadeWithSimulationSwitch().isSimulation()) {
        publish(SimulatedPhase4ActiveDiagnostic);
        Cds::CdsLogger::getInst()->logFromDictionary(Cds::DiagnosticMessageUsage::Diagnostic,
                                                     Cds::MessageDictionary::SimulatedSercosPhase4Active);
    } else {
        publish(Phase4ActiveDiagnostic);
        Cds::CdsLogger::getInst()->logFromDictionary(Cds::DiagnosticMessageUsage::Diagnostic,
                                                     Cds::MessageDictionary::SercosPhase4Active);
    }
}

void Phase4::logRejectedSlaves() const
{
    for (const CoSeMa::PhaseChangeExtendedDiag& rejected : coSeMa.getRejectedSlaves()) {
        // Device indexes count from 0 and topological addresses from 1, so the slave with index 0
        // is reported as address 1.
        const std::uint32_t topologicalAddress = rejected.getDeviceIndex() + 1u;
        // The diagnostic logger may be null; the entry in the Cds log is written either way.
        if (logger != nullptr) {
            logger->publishMsg(SlaveRefusedPhase4Diagnostic, topologicalAddress, rejected.getErrorCode());
        }
        Cds::CdsLogger::getInst()->logFromDictionary(Cds::DiagnosticMessageUsage::Diagnostic,
                                                     Cds::MessageDictionary::SlaveErrorOnPhase4, topologicalAddress,
                                                     rejected.getErrorCode());
    }
}

void Phase4::phaseDown()
{
    ZV_TRACE_INFO(TraceInstance) << "Phase4::phaseDown";
    goDownToPhase0(motionTask, sercosInterrupt);
}

} // namespace Sercos::Master
