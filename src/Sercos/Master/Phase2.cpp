/*
 * Configures the bus in CP2 through one long sequence whose order carries the dependencies. arrive
 * rebuilds the slave list, works with the slaves over open service channels, closes the channels
 * while the timing is calculated and transferred, and opens them again for the rest. enter chooses
 * the report by exception type, and each of its handlers passes through failEnter, which reopens
 * the channels and sets the error state. phaseUp and phaseDown request the neighbouring state and
 * then run the base class's part, even after a failure they have handled.
 */
#include "Sercos/Master/Phase2.hpp"

#include "Cds/CdsLogger.hpp"
#include "DeviceAPI/DeviceFacadeIf.hpp"
#include "DeviceAPI/OpenSafety/OpenSafetyException.hpp"
#include "Os/CurrentTime.hpp"
#include "Sercos/Master/ConnectionManagerIf.hpp"
#include "Sercos/Master/FailureText.hpp"
#include "Sercos/Master/Phase0.hpp"
#include "Sercos/Master/Phase3.hpp"
#include "Sercos/Master/SercosMasterFacadeIf.hpp"
#include "Sercos/Master/SercosMasterStateMachineInternalIf.hpp"
#include "Sercos/Master/SercosPhysicalSlaveContainerIf.hpp"
#include "Sercos/Master/ServiceChannelException.hpp"
#include "Sercos/Master/ServiceChannelFacadeManagerIf.hpp"
#include "Sercos/SercosEventManager.hpp"
#include "SercosHw/CoSeMaException.hpp"
#include "SercosHw/CoSeMaFacadeIf.hpp"
#include "Util/Exceptions.hpp"
#include "Util/Trace.hpp"

namespace Sercos::Master {

namespace {
constexpr unsigned int Phase2ActiveDiagnostic = 179;
constexpr unsigned int SimulatedPhase2ActiveDiagnostic = 182;
constexpr unsigned int DetectedSlavesDiagnostic = 185;
constexpr unsigned int TransitionToPhase2FailedDiagnostic = 188;
constexpr unsigned int TransitionToPhase3FailedDiagnostic = 189;
constexpr unsigned int SwitchToPhase2FailedDiagnostic = 229;
constexpr unsigned int SwitchToPhase3FailedDiagnostic = 230;
constexpr unsigned int SlaveRefusedPhase2Diagnostic = 206;
constexpr unsigned int IncompatibleSafetyFirmwareDiagnostic = 309;

// The logger is fetched anew at each use, so no reference to it is kept in this file.
Cds::CdsLogger& runtimeLog() { return *Cds::CdsLogger::getInst(); }
constexpr Cds::DiagnosticMessageUsage::Type Usage = Cds::DiagnosticMessageUsage::Diagnostic;
} // namespace

Phase2::Phase2(SercosMasterStateMachineInternalIf& stateMachine, CoSeMa::CoSeMaFacadeIf& coSeMa,
               SercosMasterFacadeIf& sercosMasterFacade, ServiceChannelFacadeManagerIf& serviceChannelManager,
               SercosEventManager& eventManager, Diagnostic::DiagnosticLogger* logger)
    : CompositePhase(stateMachine, coSeMa, eventManager, PhaseNumerical::Cp2, logger),
      sercosMasterFacade(sercosMasterFacade),
      serviceChannelManager(serviceChannelManager)
{
}

// Handlers are tried from top to bottom. A handler for a base type has to stay below those for its
// derived types, or it would take their exceptions and the more specific message would be lost.
void Phase2::enter()
{
    try {
        arrive();
    } catch (const OpenSafety::OpenSafetyException_IncompatibleFirmwareVersionOfSafeNode& e) {
        ZV_TRACE_ERROR(TraceInstance) << "Phase2::" << e.what();
        // This exception brings no hardware code into the state, so the general one is set. The
        // firmware cause shows only in the diagnostic and the log message that follow.
        failEnter(UnknownFailureCode);
        publish(IncompatibleSafetyFirmwareDiagnostic);
        runtimeLog().logFromDictionary(Usage, Cds::MessageDictionary::SwitchToPhase2FailedSafetyIoFirmware);
    } catch (const CoSeMa::CoSeMaException& e) {
        // The list of refusing slaves is read only for this code. Other hardware errors get just
        // the general message below.
        if (e.getErrorNumber() == SlavesRefusedPhaseCode) {
            logRejectedSlaves();
        }
        ZV_TRACE_ERROR(TraceInstance) << "Phase2::" << e.what();
        failEnter(e.getErrorNumber());
        publish(SwitchToPhase2FailedDiagnostic, static_cast<const void*>(e.what()), e.getErrorNumber());
        runtimeLog().logFromDictionary(Usage, Cds::MessageDictionary::SwitchToPhase2Failed, e.what(),
                                       e.getErrorNumber());
    } catch (const ServiceChannelException_Timeout_WithTopoAddr& e) {
        const std::uint32_t address = e.getTopologicalAddress().getValue();
        ZV_TRACE_ERROR(TraceInstance) << "Phase2::" << e.what() << "for TopoAddr" << address;
        failEnter(UnknownFailureCode);
        // The temporary string from describeFailure lives until the end of this whole statement,
        // which is long enough for the call. The address tells the reader which slave timed out.
        runtimeLog().logFromDictionary(Usage, Cds::MessageDictionary::SwitchToPhase2FailedForDevice,
                                       describeFailure(e).c_str(), address);
    } catch (const Util::Exception& e) {
        ZV_TRACE_ERROR(TraceInstance) << "Phase2::" << e.what();
        failEnter(UnknownFailureCode);
        // Held in a local because two separate statements use its pointer; a temporary would be
        // gone before the second.
        const std::string text = describeFailure(e);
        publish(TransitionToPhase2FailedDiagnostic, static_cast<const void*>(text.c_str()));
        runtimeLog().logFromDictionary(Usage, Cds::MessageDictionary::TransitionToPhase2Failed, text.c_str());
    } catch (...) {
        ZV_TRACE_ERROR(TraceInstance) << "Phase2::Uncatchable error";
        failEnter(UnknownFailureCode);
        publish(SwitchToPhase2FailedDiagnostic, static_cast<const void*>(UnknownFailureText), UnknownFailureCode);
        runtimeLog().logFromDictionary(Usage, Cds::MessageDictionary::SwitchToPhase2Failed, UnknownFailureText,
                                       UnknownFailureCode);
    }
}

// The service channels are open again whatever step failed.
void Phase2::failEnter(int code)
{
    // arrive closes the channels before calculating the timing, so an exception from
    // calculateSlaveTiming, for example, would otherwise leave them closed in the error state.
    serviceChannelManager.enableServiceChannels();
    stateMachine.setStateError(code);
}

void Phase2::arrive()
{
    // Taken before the hardware switch, so a duration measured from this time includes the switch
    // itself.
    const timespec now = Os::getCurrentTime();
    ZV_TRACE_INFO(TraceInstance) << "Set CP2 start time to " << static_cast<long long>(now.tv_sec) << "s, "
                                 << static_cast<long>(now.tv_nsec) << "ns\n";
    stateMachine.setStartTimeCP2(now);
    ZV_TRACE_INFO(TraceInstance) << "Phase2::enter";
    // If the hardware refuses, the exception leaves here, before the devices and the slave list
    // have been touched.
    coSeMa.switchToPhase2();
    DeviceAPI::DeviceFacadeIf* devices = stateMachine.getDeviceFacade();
    if (devices != nullptr) {
        devices->adaptWorkingModeForAllDevices();
    }
    ZV_TRACE_DEBUG(TraceInstance) << "Phase2:: RecreatePhysicalSlaveList";
    // Must precede the snapshot and connectPhysicalSlaves, so that both work with the slaves found
    // now and not with those of an earlier CP2.
    recreatePhysicalSlaveList();
    ZV_TRACE_DEBUG(TraceInstance) << "Phase2:: Configure CoSeMa: setMaxAllowedMstLossesInCp3And4ForDetectedSlaves";
    coSeMa.setMaxAllowedMstLossesInCp3And4ForDetectedSlaves();
    ZV_TRACE_DEBUG(TraceInstance) << "Phase2:: Configure CoSeMa: checkVersion";
    coSeMa.checkVersion();
    ZV_TRACE_DEBUG(TraceInstance) << "Phase2:: Enable SVCs";
    // The channels stay open from here until the timing calculation. The connect listeners, the
    // snapshot, the binding of devices and the composite part all run in this window.
    serviceChannelManager.enableServiceChannels();
    ZV_TRACE_DEBUG(TraceInstance) << "Phase2:: sendEvent(beforeConnectEvent)";
    eventManager.beforConnect.dispatch(beforeConnectEvent);
    ZV_TRACE_DEBUG(TraceInstance) << "Phase2:: createPhysicalDeviceInfoSnapshotInPhase2";
    sercosMasterFacade.createPhysicalDeviceInfoSnapshotInPhase2();
    ZV_TRACE_DEBUG(TraceInstance) << "Phase2:: connectPhysicalSlaves";
    if (devices != nullptr) {
        devices->connectPhysicalSlaves();
    }
    // Sent midway: the devices have been bound to their slaves, but the connections and the bus
    // timing are not yet configured. Listeners must not rely on those.
    eventManager.inPhase2.dispatch(inPhase2Event);
    ZV_TRACE_DEBUG(TraceInstance) << "Phase2:: Composite Phase enter";
    // The slaves receive their IP addresses in here, so the addresses can be saved in the devices
    // only afterwards, and the safe communication is configured after that.
    CompositePhase::enter();
    ZV_TRACE_DEBUG(TraceInstance) << "Phase2:: Save Ip-Address from physical slaves";
    if (devices != nullptr) {
        devices->saveIpAddressInDevices();
    }
    ZV_TRACE_DEBUG(TraceInstance) << "Phase2:: Distribute SafeLogic IP Event";
    ZV_TRACE_DEBUG(TraceInstance) << "Phase2:: Do Cross Communication Setup";
    if (devices != nullptr) {
        devices->configureSafeCommunicationForSlc();
    }
    ZV_TRACE_DEBUG(TraceInstance) << "Phase2:: Update device connections";
    if (devices != nullptr) {
        devices->updateDeviceConnections();
    }
    ZV_TRACE_DEBUG(TraceInstance) << "Phase2:: Configure connections to CoSeMa";
    // The pointer is fetched once and serves three steps further down. Without a connection
    // manager all three are skipped and CP2 is still reached.
    ConnectionManagerIf* connections = sercosMasterFacade.getConnectionManager();
    if (connections != nullptr) {
        connections->activateConnectionsViaCoSeMa();
    }
    // Waits until the channels are closed, so that no service channel request runs while the
    // layout and timing change.
    serviceChannelManager.disableServiceChannelsAndWait();
    ZV_TRACE_DEBUG(TraceInstance) << "Phase2:: CoSeMa timing calculation";
    // Each step builds on the one before: the layout gives the telegram lengths, the timing is
    // calculated from them, and the slaves then receive the result. The connections have to be
    // activated earlier, as they determine what the telegrams carry.
    coSeMa.calculateTelegramLayout();
    coSeMa.calculateSlaveTiming();
    coSeMa.transferTimingToSlaves();
    ZV_TRACE_DEBUG(TraceInstance) << "Phase2:: Enable Service MovementValuesSeenByAxis";
    // The queue is reset while the channels are still closed, so reopening them starts with an
    // empty queue.
    serviceChannelManager.resetRequestQueue();
    serviceChannelManager.enableServiceChannels();
    ZV_TRACE_DEBUG(TraceInstance) << "Phase2:: Register data buffer for master connection";
    if (connections != nullptr) {
        // Comes after the layout calculation because the buffers are attached to telegrams whose
        // layout is fixed only then.
        connections->registerConnectionDataBuffersToTelegrams();
    }
    ZV_TRACE_DEBUG(TraceInstance) << "Phase2:: Check cross communication length";
    if (connections != nullptr) {
        connections->checkThatTheConfiguredLengthOfTheCrossCommunictionConnectionsAreCorrect();
    }
    CoSeMa::CoSeMaFacadeIf* masterHardware = sercosMasterFacade.getCoSeMaFacade();
    // A missing facade counts as real hardware and takes the else branch, so exactly one of the
    // two announcements is made.
    if (masterHardware != nullptr && masterHardware->isSimulation()) {
        publish(SimulatedPhase2ActiveDiagnostic);
        runtimeLog().logFromDictionary(Usage, Cds::MessageDictionary::SimulatedSercosPhase2Active);
    } else {
        publish(Phase2ActiveDiagnostic);
        runtimeLog().logFromDictionary(Usage, Cds::MessageDictionary::SercosPhase2Active);
    }
}

void Phase2::recreatePhysicalSlaveList()
{
    SercosPhysicalSlaveContainerIf* container = stateMachine.getPhysicalSlaveContainer();
    if (container == nullptr) {
        // Caught in enter as a general exception, which leads to the error state and diagnostic
        // 188.
        throw Util::Exception("no physical slave container");
    }
    // A PLC task or the shell may be using a slave that is about to go: the list is
    // rebuilt once they are done, and they find no slave until it is.
    container->withdrawPhysicalSlaves();
    // The destructor returns the list on every way out, including the exceptions below. Without
    // it, users of the list would go on finding no slave after a failed rebuild.
    struct GiveBack {
        SercosPhysicalSlaveContainerIf& list;
        ~GiveBack() { list.returnPhysicalSlaves(); }
    } const giveBack{*container};
    container->removeAndDestroyAllPhysicalSlaves();
    const std::uint32_t count = coSeMa.getDetectedSlaveCount();
    // The count is stored and published before the limit is checked, so the diagnostic shows what
    // was really found. With 300 slaves it reports 300, then the check against 255 throws and no
    // slave is created. A count of 255 is still accepted.
    container->setNumberOfPhysicalSlaves(count);
    publish(DetectedSlavesDiagnostic, count);
    runtimeLog().logFromDictionary(Usage, Cds::MessageDictionary::NumberOfDetectedSlaves, count);
    if (count > MaxSlaves) {
        ZV_TRACE_ERROR(TraceInstance) << "Phase2:: " << count << " slaves detected, the master takes at most " << MaxSlaves;
        throw Util::DataTypeException_OutOfBounds_Max();
    }
    SercosMasterFactoryIf* factory = stateMachine.getSercosMasterFactory();
    // With no slaves the loop does not run and the factory is never dereferenced, so an empty bus
    // does not need one.
    if (factory == nullptr && count > 0) {
        throw Util::Exception("no Sercos master factory");
    }
    for (std::uint32_t index = 0; index < count; ++index) {
        // Slaves are created in the order of the hardware's zero-based index. If one creation
        // throws, the slaves added before it stay in the container.
        container->createAndAddPhysicalSlave(index, *factory, coSeMa, stateMachine.getOsFacade(), eventManager);
    }
}

void Phase2::logRejectedSlaves() const
{
    for (const CoSeMa::PhaseChangeExtendedDiag& rejected : coSeMa.getRejectedSlaves()) {
        // The hardware counts devices from 0 and topological addresses start at 1, so device index
        // 0 is reported as address 1.
        const std::uint32_t topologicalAddress = rejected.getDeviceIndex() + 1u;
        if (logger != nullptr) {
            logger->publishMsg(SlaveRefusedPhase2Diagnostic, topologicalAddress, rejected.getErrorCode());
        }
        runtimeLog().logFromDictionary(Usage, Cds::MessageDictionary::SlaveErrorOnPhase2, topologicalAddress,
                                       rejected.getErrorCode());
    }
}

void Phase2::phaseUp()
{
    ZV_TRACE_INFO(TraceInstance) << "Phase2::phaseUp";
    try {
        stateMachine.setActualState(stateMachine.getPhase3State());
    } catch (const CoSeMa::CoSeMaException& e) {
        ZV_TRACE_ERROR(TraceInstance) << "Phase2::" << e.what();
        stateMachine.setStateError(e.getErrorNumber());
        publish(SwitchToPhase3FailedDiagnostic, static_cast<const void*>(e.what()), e.getErrorNumber());
        runtimeLog().logFromDictionary(Usage, Cds::MessageDictionary::SwitchToPhase3Failed, e.what(),
                                       e.getErrorNumber());
    } catch (const Util::Exception& e) {
        ZV_TRACE_ERROR(TraceInstance) << "Phase2::" << e.what();
        // Here the exception's own number becomes the state error, whereas enter sets the general
        // code for the same type.
        stateMachine.setStateError(e.getErrorNumber());
        const std::string text = describeFailure(e);
        publish(TransitionToPhase3FailedDiagnostic, static_cast<const void*>(text.c_str()));
        runtimeLog().logFromDictionary(Usage, Cds::MessageDictionary::TransitionToPhase3Failed, text.c_str());
    } catch (...) {
        ZV_TRACE_ERROR(TraceInstance) << "Phase2::Uncatchable error";
        stateMachine.setStateError(UnknownFailureCode);
        publish(SwitchToPhase3FailedDiagnostic, static_cast<const void*>(UnknownFailureText), UnknownFailureCode);
        runtimeLog().logFromDictionary(Usage, Cds::MessageDictionary::SwitchToPhase3Failed, UnknownFailureText,
                                       UnknownFailureCode);
    }
    // Stands outside the try, so it also runs after each of the failures handled above.
    CompositePhase::phaseUp();
}

void Phase2::phaseDown()
{
    ZV_TRACE_INFO(TraceInstance) << "Phase2::phaseDown";
    try {
        // The channels are told of the descent and then waited for before the hardware leaves CP2,
        // so that no request is under way during the switch.
        serviceChannelManager.initiatePhaseDownForAllServiceChannels();
        serviceChannelManager.disableServiceChannelsAndWait();
        stateMachine.setEconomicModusInNonOperational(true);
        coSeMa.switchToPhase0(desiredActivatedBusDevices());
        stateMachine.setActualState(stateMachine.getPhase0State());
    } catch (const CoSeMa::CoSeMaException& e) {
        ZV_TRACE_ERROR(TraceInstance) << "Phase2::" << e.what();
        stateMachine.setStateError(e.getErrorNumber());
    }
    // Also runs after a hardware error handled above. Any other exception type leaves the method
    // earlier and skips it.
    CompositePhase::phaseDown();
}

} // namespace Sercos::Master
