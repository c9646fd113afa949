#pragma once

// What the rest of the module asks of the Sercos bus master: phase control, slave lookup,
// parameter (IDN) access over the service channel, the cycle counter, the NAT rule texts,
// the phase-change error bookkeeping, diagnostics and the parts the master owns.

#include "DeviceAPI/AsyncBusCommunicationResult.hpp"
#include "DeviceAPI/AsyncBusRequester.hpp"
#include "DeviceAPI/BusMasterIf.hpp"
#include "DeviceAPI/BusParameterElement.hpp"
#include "DeviceAPI/DeviceApiResult.hpp"
#include "Sercos/Master/PhaseNumerical.hpp"
#include "Sercos/SercosDataTypes.hpp"
#include "Support/OutStreamable.hpp"

#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

class SercosStateLed;

namespace Diagnostic {
class DiagnosticLogger;
}
namespace DeviceAPI {
class DeviceFacadeIf;
}
namespace MotionBus {
class BusIf;
}
namespace RefValueChain {
class RefValueChainFacadeIf;
}
namespace RTMotionProcess {
class MotionTaskIf;
}
namespace Sercos {
class ConnectionConfigurationIDNList;
class IDN;
} // namespace Sercos
namespace Sercos::Master::CoSeMa {
class CoSeMaFacadeIf;
}

namespace Sercos::Master {

class ConnectionEstablisher;
class ConnectionManagerIf;
class PhysicalDeviceInfoSnapshotIf;
class SercosInterruptIf;
class SercosMasterFactoryIf;
class SercosPhysicalSlaveCompleteIf;
class SercosPhysicalSlaveContainerIf;
class ServiceChannelFacadeManagerIf;

class SercosMasterFacadeIf : public DeviceAPI::BusMasterIf, public virtual AdaptionLayer::OutStreamable {
public:
    // The device facade goes to the phase state machine, then to the motion cycle.
    virtual void setDeviceFacade(DeviceAPI::DeviceFacadeIf* deviceFacade) = 0;
    // Creates the phase state machine's task, not started.
    virtual void createStateMachineTask() = 0;

    // --- The parts the master owns.
    virtual CoSeMa::CoSeMaFacadeIf* getCoSeMaFacade() = 0;
    virtual ConnectionManagerIf* getConnectionManager() = 0;
    virtual SercosInterruptIf* getAttachedSercosInterupt() = 0;
    virtual SercosPhysicalSlaveContainerIf* getPhysicalSlaveContainer() = 0;
    virtual SercosMasterFactoryIf* getSercosMasterFactory() = 0;
    virtual RefValueChain::RefValueChainFacadeIf* getRefValueChainFacade() = 0;
    virtual ServiceChannelFacadeManagerIf* getServiceChannelFacadeManager() = 0;

    // --- Phases (the phase state machine's).
    virtual void setDesiredPhase(PhaseNumerical::Type phase) = 0;
    virtual bool isBusCommunicationInOperational() = 0;
    virtual bool isBusCommunicationAboutToTerminate() = 0;
    virtual PhaseNumerical::Type getActualPhase() const = 0;
    virtual PhaseNumerical::Type getDesiredPhase() const = 0;
    virtual bool runInEconomicModusDuringNonOperational() const = 0;
    // The phase state machine as the bus the axes follow.
    virtual MotionBus::BusIf* getMotionBus() = 0;
    virtual PhaseNumerical::Type getHighestReachedPhase() const = 0;
    virtual PhaseNumerical::Type getPhaseBeforeError() const = 0;

    // --- Slaves. An address outside 1 to 256 is refused when it is built.
    virtual SercosPhysicalSlaveCompleteIf* getPhysicalSlave(Sercos::TopologicalAddress address) = 0;
    virtual SercosPhysicalSlaveCompleteIf* getPhysicalSlaveBySercosAddress(Sercos::SercosAddress address) = 0;
    virtual std::vector<SercosPhysicalSlaveCompleteIf*>
    getPhysicalSlavesWithSameSercosAddress(Sercos::SercosAddress address) = 0;

    virtual void startStateMachineTask() = 0;
    // Returns once the task has ended; a step of the phase state machine it is in is
    // finished first.
    virtual void stopStateMachineTask() = 0;
    // The current snapshot. A task other than the phase control's reads it only while it
    // holds it (PhysicalDeviceInfoSnapshotHold).
    virtual PhysicalDeviceInfoSnapshotIf* getPhysicalDeviceInfoSnapshotInPhase2() = 0;
    // Builds a new snapshot, makes it the current one, then deletes the previous one, which
    // no task holds any more by then. The slave list stays with the other tasks meanwhile.
    virtual void createPhysicalDeviceInfoSnapshotInPhase2() = 0;
    // While a task holds the snapshot it is not replaced: held for a read of it, not longer.
    virtual void holdPhysicalDeviceInfoSnapshot() = 0;
    virtual void releasePhysicalDeviceInfoSnapshot() noexcept = 0;
    // A new list that the caller owns.
    virtual Sercos::ConnectionConfigurationIDNList* createConnectionConfigurationList() = 0;
    virtual ConnectionEstablisher* getMasterConnectionEstablisher() = 0;
    // Null when there is no motion task.
    virtual RTMotionProcess::MotionTaskIf* getMotionTaskUserApi() = 0;
    virtual SercosStateLed* getSercosStateLed() = 0;

    // --- Parameters over the service channel. Operation data (element 7) of a slave bound
    // to a device go through the device's bus aspect; everything else through the slave's
    // service channel. The asynchronous forms return (result, id of the queued request).
    // They are the PLC's (the hard master's externals): their requests are the calling PLC
    // application's, and readSVCResult and abortServiceChannelRequestCauseOfTimeout reach the
    // PLC's alone: an id of another's request answers -309 and changes nothing.
    virtual DeviceAPI::DeviceApiResult::Type writeIdnData(Sercos::TopologicalAddress address, const Sercos::IDN& idn,
                                                          DeviceAPI::BusParameterElement::Type element,
                                                          std::uint16_t* data, std::uint32_t length) = 0;
    virtual DeviceAPI::AsyncBusCommunicationResult
    executeWriteIdnDataAsync(Sercos::TopologicalAddress address, const Sercos::IDN& idn,
                             DeviceAPI::BusParameterElement::Type element, std::uint16_t* data, std::uint32_t length,
                             DeviceAPI::PlcApplicationId application) = 0;
    virtual DeviceAPI::DeviceApiResult::Type readIdnData(Sercos::TopologicalAddress address, const Sercos::IDN& idn,
                                                         DeviceAPI::BusParameterElement::Type element,
                                                         std::uint16_t* data, std::uint32_t length) = 0;
    virtual DeviceAPI::AsyncBusCommunicationResult
    executeReadIdnDataAsync(Sercos::TopologicalAddress address, const Sercos::IDN& idn,
                            DeviceAPI::BusParameterElement::Type element, std::uint16_t* data, std::uint32_t length,
                            DeviceAPI::PlcApplicationId application) = 0;
    // 298 while the request is queued; -306 for a queued request below CP2.
    virtual DeviceAPI::DeviceApiResult::Type readSVCResult(Sercos::TopologicalAddress address,
                                                           std::uint32_t requestId) = 0;
    // The PLC takes its answer as final: while the slave list is being rebuilt it waits until
    // the list is back.
    virtual DeviceAPI::DeviceApiResult::Type abortServiceChannelRequestCauseOfTimeout(Sercos::TopologicalAddress address,
                                                                                      std::uint32_t requestId) = 0;
    // That application's program ended (a cold reset, a new program downloaded): it holds
    // none of its request ids any more. Its requests on every slave, through the hard
    // master's externals or a bus device's, are let go, and so is every request of the PLC's
    // whose application is not known (every one of the PLC's, where the ended application is
    // not known): freed as it ends, nothing written for the PLC. Another application's
    // requests stay its own. While the slave list is being rebuilt it waits until the list
    // is back.
    virtual void letGoOfThePlcsRequests(DeviceAPI::PlcApplicationId endedApplication) = 0;

    // The motion cycle's counter: one more for every processed motion cycle.
    virtual std::uint32_t getCycleCounter() const = 0;
    virtual std::string getNatRuleTCPAsString() const = 0;
    virtual std::string getNatRuleUDPAsString() const = 0;
    // Sends the bus to its error state at once, with phase-change error -5.
    virtual void setPhaseChangeError() = 0;
    virtual int getPhaseChangeErrorNumber() const = 0;
    virtual timespec getStartTimeCP2() const = 0;
    virtual timespec getStartTimeCP3() const = 0;
    // Motion task, once per cycle right after the read: the read error supervision.
    virtual void checkForReadAtError() = 0;
    virtual void setMaxAllowedReadAtErrors(std::uint32_t noLinkAttached, std::uint32_t lineBreak,
                                           std::uint32_t doubleAtFail) = 0;
    virtual void setSercosMasterDiagnosticComponentId(std::uint32_t componentId) = 0;
    virtual Diagnostic::DiagnosticLogger* getDiagLogger() = 0;

    ~SercosMasterFacadeIf() override = default;
};

// A task's hold on the master's device-info snapshot while it reads it.
class PhysicalDeviceInfoSnapshotHold {
public:
    explicit PhysicalDeviceInfoSnapshotHold(SercosMasterFacadeIf& master) : master_(master)
    {
        master_.holdPhysicalDeviceInfoSnapshot();
    }
    ~PhysicalDeviceInfoSnapshotHold() { master_.releasePhysicalDeviceInfoSnapshot(); }
    PhysicalDeviceInfoSnapshotHold(const PhysicalDeviceInfoSnapshotHold&) = delete;
    PhysicalDeviceInfoSnapshotHold& operator=(const PhysicalDeviceInfoSnapshotHold&) = delete;

    // The snapshot held; null when the master has none.
    PhysicalDeviceInfoSnapshotIf* snapshot() const { return master_.getPhysicalDeviceInfoSnapshotInPhase2(); }

private:
    SercosMasterFacadeIf& master_;
};

} // namespace Sercos::Master
