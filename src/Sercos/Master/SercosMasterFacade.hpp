#pragma once

// The root of the Sercos III bus master: it owns the slave container, the service
// channels, the factories, the connection manager and the master's establisher, the cycle
// interrupt, the state LED, the motion cycle and task, the phase state machine with its
// task and the device-info snapshot, and offers them through SercosMasterFacadeIf.
//
// The parameter access by slave address (readIdnData and its siblings) runs in a PLC task or
// the shell and reaches the device bound to the slave, which the phase task lets go of when
// the bus falls to CP0 and the motion task deletes at NRT once it is marked. The call claims
// the device from the device layer, under the lock the binding and the deletion take
// (claimConnectedDevice), and holds it until the call returns: the device is then deleted in
// a later cycle. Nothing waits for the call, so a blocking transfer keeps neither task.
//
// A construction step that throws a Util::Exception is printed and ends the construction:
// what it did not reach stays null, and an operation that needs it throws a
// Util::Exception naming it.

#include "DeviceAPI/DeviceUseGuard.hpp"
#include "Sercos/Master/ConnectionManagerIf.hpp"
#include "Sercos/Master/SercosMasterFacadeIf.hpp"

#include <atomic>
#include <optional>

namespace Cds {
class CoDeSysFacade;
}
namespace DeviceAPI {
class BusAspectIf;
class DeviceFacadeIf;
class IPlcPlatformWrapper;
} // namespace DeviceAPI
namespace Diagnostic {
class DiagnosticPublisher;
}
namespace Os {
class MutexIf;
class OsFacadeIf;
class TaskAbstract;
} // namespace Os
namespace RTMotionProcess {
class MotionCycle;
class MotionTask;
class RealTimeMotionEventManager;
} // namespace RTMotionProcess
namespace Sercos {
class SercosEventManager;
class SercosFactory;
} // namespace Sercos
namespace Sercos::Master::CoSeMa {
class CoSeMaMaster;
}

namespace Sercos::Master {

class ConnectionManager;
class PhaseControlCreatorIf;
class PhysicalSlaveHold;
class SercosInterrupt;
class SercosMasterFactory;
class SercosMasterStateMachineIf;
class SercosPhysicalSlaveContainer;

class SercosMasterFacade : public SercosMasterFacadeIf {
public:
    SercosMasterFacade(RefValueChain::RefValueChainFacadeIf& kernel, Sercos::SercosEventManager& sercosEvents,
                       RTMotionProcess::RealTimeMotionEventManager& realTimeEvents, Cds::CoDeSysFacade& plcTrigger);
    // The phase control's objects come from the given creator.
    SercosMasterFacade(RefValueChain::RefValueChainFacadeIf& kernel, Sercos::SercosEventManager& sercosEvents,
                       RTMotionProcess::RealTimeMotionEventManager& realTimeEvents, Cds::CoDeSysFacade& plcTrigger,
                       PhaseControlCreatorIf& creator);
    // Stops both tasks and waits for them, then takes the parts down; throws nothing.
    ~SercosMasterFacade() override;
    SercosMasterFacade(const SercosMasterFacade&) = delete;
    SercosMasterFacade& operator=(const SercosMasterFacade&) = delete;

    bool isBusOffline() override;
    // The connections' cyclic data lock held across the walk (CyclicDataWalk): motion task only.
    void beginCyclicDataWalk() override;
    void endCyclicDataWalk() noexcept override;
    void printLogMessagesForPhysicalSlaveswithSameBusAddress(std::uint16_t busAddress) override;
    void setDeviceFacade(DeviceAPI::DeviceFacadeIf* deviceFacade) override;
    void createStateMachineTask() override;
    CoSeMa::CoSeMaFacadeIf* getCoSeMaFacade() override { return coSeMa_; }
    ConnectionManagerIf* getConnectionManager() override;
    SercosInterruptIf* getAttachedSercosInterupt() override;
    SercosPhysicalSlaveContainerIf* getPhysicalSlaveContainer() override;
    SercosMasterFactoryIf* getSercosMasterFactory() override;
    RefValueChain::RefValueChainFacadeIf* getRefValueChainFacade() override { return &kernel_; }
    ServiceChannelFacadeManagerIf* getServiceChannelFacadeManager() override { return serviceChannels_; }
    void setDesiredPhase(PhaseNumerical::Type phase) override;
    bool isBusCommunicationInOperational() override;
    bool isBusCommunicationAboutToTerminate() override;
    PhaseNumerical::Type getActualPhase() const override;
    PhaseNumerical::Type getDesiredPhase() const override;
    bool runInEconomicModusDuringNonOperational() const override;
    MotionBus::BusIf* getMotionBus() override { return motionBus_; }
    PhaseNumerical::Type getHighestReachedPhase() const override;
    PhaseNumerical::Type getPhaseBeforeError() const override;
    SercosPhysicalSlaveCompleteIf* getPhysicalSlave(Sercos::TopologicalAddress address) override;
    SercosPhysicalSlaveCompleteIf* getPhysicalSlaveBySercosAddress(Sercos::SercosAddress address) override;
    std::vector<SercosPhysicalSlaveCompleteIf*> getPhysicalSlavesWithSameSercosAddress(Sercos::SercosAddress address) override;
    void startStateMachineTask() override;
    void stopStateMachineTask() override;
    PhysicalDeviceInfoSnapshotIf* getPhysicalDeviceInfoSnapshotInPhase2() override { return snapshot_.load(); }
    void createPhysicalDeviceInfoSnapshotInPhase2() override;
    void holdPhysicalDeviceInfoSnapshot() override;
    void releasePhysicalDeviceInfoSnapshot() noexcept override;
    Sercos::ConnectionConfigurationIDNList* createConnectionConfigurationList() override;
    ConnectionEstablisher* getMasterConnectionEstablisher() override { return masterEstablisher_; }
    RTMotionProcess::MotionTaskIf* getMotionTaskUserApi() override;
    SercosStateLed* getSercosStateLed() override { return led_; }
    DeviceAPI::DeviceApiResult::Type writeIdnData(Sercos::TopologicalAddress address, const Sercos::IDN& idn,
                                                  DeviceAPI::BusParameterElement::Type element, std::uint16_t* data,
                                                  std::uint32_t length) override;
    DeviceAPI::AsyncBusCommunicationResult executeWriteIdnDataAsync(Sercos::TopologicalAddress address,
                                                                    const Sercos::IDN& idn,
                                                                    DeviceAPI::BusParameterElement::Type element,
                                                                    std::uint16_t* data, std::uint32_t length,
                                                                    DeviceAPI::PlcApplicationId application) override;
    DeviceAPI::DeviceApiResult::Type readIdnData(Sercos::TopologicalAddress address, const Sercos::IDN& idn,
                                                 DeviceAPI::BusParameterElement::Type element, std::uint16_t* data,
                                                 std::uint32_t length) override;
    DeviceAPI::AsyncBusCommunicationResult executeReadIdnDataAsync(Sercos::TopologicalAddress address,
                                                                   const Sercos::IDN& idn,
                                                                   DeviceAPI::BusParameterElement::Type element,
                                                                   std::uint16_t* data, std::uint32_t length,
                                                                   DeviceAPI::PlcApplicationId application) override;
    DeviceAPI::DeviceApiResult::Type readSVCResult(Sercos::TopologicalAddress address, std::uint32_t requestId) override;
    DeviceAPI::DeviceApiResult::Type abortServiceChannelRequestCauseOfTimeout(Sercos::TopologicalAddress address,
                                                                              std::uint32_t requestId) override;
    void letGoOfThePlcsRequests(DeviceAPI::PlcApplicationId endedApplication) override;
    std::uint32_t getCycleCounter() const override;
    std::string getNatRuleTCPAsString() const override;
    std::string getNatRuleUDPAsString() const override;
    void setPhaseChangeError() override;
    int getPhaseChangeErrorNumber() const override;
    timespec getStartTimeCP2() const override;
    timespec getStartTimeCP3() const override;
    void checkForReadAtError() override;
    void setMaxAllowedReadAtErrors(std::uint32_t noLinkAttached, std::uint32_t lineBreak,
                                   std::uint32_t doubleAtFail) override;
    void setSercosMasterDiagnosticComponentId(std::uint32_t componentId) override;
    Diagnostic::DiagnosticLogger* getDiagLogger() override { return logger_; }
    void show(std::ostream& os) const override;

    SercosMasterStateMachineIf* getStateMachine() const { return stateMachine_; }
    Os::TaskAbstract* getStateMachineTask() const { return stateMachineTask_; }

private:
    void construct(RTMotionProcess::RealTimeMotionEventManager& realTimeEvents, Cds::CoDeSysFacade& plcTrigger);
    SercosMasterStateMachineIf& stateMachine() const;
    // The slave at the address for a task that holds the slave list; while the list is
    // being rebuilt there is none.
    SercosPhysicalSlaveCompleteIf* heldSlave(const PhysicalSlaveHold& hold, Sercos::TopologicalAddress address);
    // The device bus aspect bound to the slave, claimed for the caller's call; empty when the
    // slave serves none (or there is no device layer, which binds every device).
    DeviceAPI::DeviceUseGuard<DeviceAPI::BusAspectIf> claimConnectedDevice(SercosPhysicalSlaveCompleteIf& slave);

    PhaseControlCreatorIf& creator_;
    Os::OsFacadeIf* os_ = nullptr;
    Diagnostic::DiagnosticLogger* logger_ = nullptr;
    RefValueChain::RefValueChainFacadeIf& kernel_;
    CoSeMa::CoSeMaMaster* hardware_ = nullptr;
    CoSeMa::CoSeMaFacadeIf* coSeMa_ = nullptr;
    ConnectionManager* connectionManager_ = nullptr;
    ConnectionEstablisher* masterEstablisher_ = nullptr;
    SercosInterrupt* interrupt_ = nullptr;
    SercosMasterStateMachineIf* stateMachine_ = nullptr;
    Os::TaskAbstract* stateMachineTask_ = nullptr;
    SercosMasterFactory* masterFactory_ = nullptr;
    Sercos::SercosFactory* sercosFactory_ = nullptr;
    ServiceChannelFacadeManagerIf* serviceChannels_ = nullptr;
    Sercos::SercosEventManager& sercosEvents_;
    MotionBus::BusIf* motionBus_ = nullptr;
    SercosStateLed* led_ = nullptr;
    DeviceAPI::IPlcPlatformWrapper* platform_ = nullptr;
    RTMotionProcess::MotionCycle* motionCycle_ = nullptr;
    RTMotionProcess::MotionTask* motionTask_ = nullptr;
    SercosPhysicalSlaveContainer* container_ = nullptr;
    // Replaced by the phase control's task under the lock, read by the others under it.
    std::atomic<PhysicalDeviceInfoSnapshotIf*> snapshot_{nullptr};
    Os::MutexIf* snapshotLock_ = nullptr;
    Diagnostic::DiagnosticPublisher* publisher_ = nullptr;
    // Set once while the module is assembled, read by the tasks that access parameters.
    std::atomic<DeviceAPI::DeviceFacadeIf*> deviceFacade_{nullptr};
    // The motion task's walk over the devices; touched by that task only.
    std::optional<CyclicDataWalk> cyclicDataWalk_;
};

} // namespace Sercos::Master
