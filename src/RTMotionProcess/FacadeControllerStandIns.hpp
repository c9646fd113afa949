#pragma once

// What the system assembly builds in place of parts that do not exist yet. Each class is
// deleted, with this file, by the work that builds the part it stands for:
//   OfflineSercosMaster        stands for Sercos::Master::SercosMasterFacade,
//   RefusingBusAspectFactory   stands for DeviceAPI::SercosAspectFactory,
//   EventBridgeWithoutRuntime  stands for Cds::CdsEventManager.

#include "Cds/CdsEventManagerIf.hpp"
#include "Cds/CoDeSysFacade.hpp"
#include "DeviceAPI/BusAspectFactoryIf.hpp"
#include "DeviceAPI/DeviceApiException.hpp"
#include "Diagnostic/DiagnosticLogger.hpp"
#include "Diagnostic/DiagnosticPublisher.hpp"
#include "MotionBus/ControllerInternalBus.hpp"
#include "Os/OsFacadeIf.hpp"
#include "RTMotionProcess/MotionCycle.hpp"
#include "RTMotionProcess/MotionTask.hpp"
#include "RTMotionProcess/RealTimeMotionEventManager.hpp"
#include "RefValueChain/RefValueChainFacadeIf.hpp"
#include "Sercos/Master/SercosInterrupt.hpp"
#include "Sercos/Master/SercosMasterFacadeIf.hpp"
#include "Sercos/SercosEventManager.hpp"
#include "SercosHw/SercosHWManagerFacade.hpp"
#include "Support/Exception.hpp"

#include <atomic>
#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace RTMotionProcess {

// A bus master without phase control: the bus stays in NRT (offline, never in operation).
// It holds what the real master's cycle needs: its diagnostic logger, the hardware, the
// cycle interrupt (attached, routed to core 1), the motion cycle (handed to the motion
// kernel) and the motion task (not started). startStateMachineTask starts the motion task
// and asks for the simulated time base, as the first phase step and CP3 do on a simulated
// bus. Economic mode is on, as in NRT, until it is switched off. What needs the phase
// control or the slaves throws "no bus master"; the parts it does not have are null.
// Without phase control there is no Sercos bus state for axes to follow: the motion bus
// it hands out is a controller-internal bus, so axes run as on the controller's own bus.
class OfflineSercosMaster final : public Sercos::Master::SercosMasterFacadeIf {
public:
    using PhaseNumerical = Sercos::Master::PhaseNumerical;

    // The phase events have no one to fire them here.
    OfflineSercosMaster(RefValueChain::RefValueChainFacadeIf& kernel, Sercos::SercosEventManager& /*sercosEvents*/,
                        RealTimeMotionEventManager& realTimeEvents, Cds::CoDeSysFacade& plcTrigger)
        : kernel_(kernel), os_(Os::OsFacade::getOsInterface())
    {
        publisher_ = std::make_unique<Diagnostic::DiagnosticPublisher>();
        logger_ = std::make_unique<Diagnostic::DiagnosticLogger>(publisher_.get());
        auto& hardwareManager = Sercos::Master::CoSeMa::SercosHWManagerFacade::Instance();
        hardware_.reset(hardwareManager.createMaster());
        coSeMa_ = hardwareManager.getCoSeMaFacade();
        try {
            interrupt_ = std::make_unique<Sercos::Master::SercosInterrupt>(os_, *coSeMa_);
            interrupt_->attach();
            interrupt_->rerouteInterrupt(Os::CpuIf::Core1);
            cycle_ = std::make_unique<MotionCycle>(*this, realTimeEvents, plcTrigger, os_);
            kernel_.setMotionCycle(cycle_.get());
            task_ = std::make_unique<MotionTask>(&os_, cycle_.get(), interrupt_.get());
        } catch (...) {
            kernel_.setMotionCycle(nullptr);
            releaseHardware();
            throw;
        }
    }

    // The motion task ends its cycle before anything it uses goes.
    ~OfflineSercosMaster() override { releaseHardware(); }

    OfflineSercosMaster(const OfflineSercosMaster&) = delete;
    OfflineSercosMaster& operator=(const OfflineSercosMaster&) = delete;

    void setEconomicModusInNonOperational(bool on) { economic_.store(on); }

    // --- Bus master of the device layer.
    bool isBusOffline() override { return true; }
    void printLogMessagesForPhysicalSlaveswithSameBusAddress(std::uint16_t busAddress) override
    {
        // No slave holds any address.
        if (busAddress >= 512) {
            throw Sercos::SercosAddressException("Sercos address out of bounds");
        }
    }

    void setDeviceFacade(DeviceAPI::DeviceFacadeIf* deviceFacade) override { cycle_->setDeviceFacade(deviceFacade); }
    void createStateMachineTask() override {}

    Sercos::Master::CoSeMa::CoSeMaFacadeIf* getCoSeMaFacade() override { return coSeMa_; }
    Sercos::Master::ConnectionManagerIf* getConnectionManager() override { return nullptr; }
    Sercos::Master::SercosInterruptIf* getAttachedSercosInterupt() override { return interrupt_.get(); }
    Sercos::Master::SercosPhysicalSlaveContainerIf* getPhysicalSlaveContainer() override { return nullptr; }
    Sercos::Master::SercosMasterFactoryIf* getSercosMasterFactory() override { return nullptr; }
    RefValueChain::RefValueChainFacadeIf* getRefValueChainFacade() override { return &kernel_; }
    Sercos::Master::ServiceChannelFacadeManagerIf* getServiceChannelFacadeManager() override { return nullptr; }

    void setDesiredPhase(PhaseNumerical::Type phase) override
    {
        if (phase != PhaseNumerical::Nrt) {
            noBusMaster();
        }
    }
    bool isBusCommunicationInOperational() override { return false; }
    bool isBusCommunicationAboutToTerminate() override { return false; }
    PhaseNumerical::Type getActualPhase() const override { return PhaseNumerical::Nrt; }
    PhaseNumerical::Type getDesiredPhase() const override { return PhaseNumerical::Nrt; }
    bool runInEconomicModusDuringNonOperational() const override { return economic_.load(); }
    MotionBus::BusIf* getMotionBus() override { return &axisBus_; }
    PhaseNumerical::Type getHighestReachedPhase() const override { return PhaseNumerical::Nrt; }
    PhaseNumerical::Type getPhaseBeforeError() const override { return PhaseNumerical::Init; }

    Sercos::Master::SercosPhysicalSlaveCompleteIf* getPhysicalSlave(Sercos::TopologicalAddress) override
    {
        noBusMaster();
    }
    Sercos::Master::SercosPhysicalSlaveCompleteIf* getPhysicalSlaveBySercosAddress(Sercos::SercosAddress) override
    {
        noBusMaster();
    }
    std::vector<Sercos::Master::SercosPhysicalSlaveCompleteIf*>
    getPhysicalSlavesWithSameSercosAddress(Sercos::SercosAddress) override
    {
        noBusMaster();
    }

    // The first phase step and CP3 of a simulated bus: the hardware initialised, the
    // simulated time base asked for (where the bus is simulated), the violation logger
    // switched on and the kernel on the current cycle time, then the motion task started.
    // A second call changes nothing.
    void startStateMachineTask() override
    {
        if (started_) {
            return;
        }
        (void)coSeMa_->initializeHardware();
        interrupt_->setAtEndStartTime();
        interrupt_->switchToConfiguredSercosCycleTime();
        task_->resetCycleTimeViolationCounter();
        task_->activateCycleTimeViolationLogger();
        task_->start();
        started_ = true;
    }

    Sercos::Master::PhysicalDeviceInfoSnapshotIf* getPhysicalDeviceInfoSnapshotInPhase2() override { return nullptr; }
    void createPhysicalDeviceInfoSnapshotInPhase2() override { noBusMaster(); }
    Sercos::ConnectionConfigurationIDNList* createConnectionConfigurationList() override { noBusMaster(); }
    Sercos::Master::ConnectionEstablisher* getMasterConnectionEstablisher() override { return nullptr; }
    MotionTaskIf* getMotionTaskUserApi() override { return task_.get(); }
    SercosStateLed* getSercosStateLed() override { return nullptr; }

    DeviceAPI::DeviceApiResult::Type writeIdnData(Sercos::TopologicalAddress, const Sercos::IDN&,
                                                  DeviceAPI::BusParameterElement::Type, std::uint16_t*,
                                                  std::uint32_t) override
    {
        noBusMaster();
    }
    DeviceAPI::AsyncBusCommunicationResult executeWriteIdnDataAsync(Sercos::TopologicalAddress, const Sercos::IDN&,
                                                                    DeviceAPI::BusParameterElement::Type,
                                                                    std::uint16_t*, std::uint32_t) override
    {
        noBusMaster();
    }
    DeviceAPI::DeviceApiResult::Type readIdnData(Sercos::TopologicalAddress, const Sercos::IDN&,
                                                 DeviceAPI::BusParameterElement::Type, std::uint16_t*,
                                                 std::uint32_t) override
    {
        noBusMaster();
    }
    DeviceAPI::AsyncBusCommunicationResult executeReadIdnDataAsync(Sercos::TopologicalAddress, const Sercos::IDN&,
                                                                   DeviceAPI::BusParameterElement::Type,
                                                                   std::uint16_t*, std::uint32_t) override
    {
        noBusMaster();
    }
    DeviceAPI::DeviceApiResult::Type readSVCResult(Sercos::TopologicalAddress, std::uint32_t) override
    {
        noBusMaster();
    }
    DeviceAPI::DeviceApiResult::Type abortServiceChannelRequestCauseOfTimeout(Sercos::TopologicalAddress,
                                                                              std::uint32_t) override
    {
        noBusMaster();
    }

    std::uint32_t getCycleCounter() const override { return cycle_->getCycleCounter(); }
    // No safety logic controller was ever bound: no rules.
    std::string getNatRuleTCPAsString() const override { return {}; }
    std::string getNatRuleUDPAsString() const override { return {}; }
    void setPhaseChangeError() override { noBusMaster(); }
    int getPhaseChangeErrorNumber() const override { return 0; }
    timespec getStartTimeCP2() const override { noBusMaster(); }
    timespec getStartTimeCP3() const override { noBusMaster(); }
    // Offline there is no telegram whose loss could be supervised.
    void checkForReadAtError() override {}
    void setMaxAllowedReadAtErrors(std::uint32_t, std::uint32_t, std::uint32_t) override {}
    void setSercosMasterDiagnosticComponentId(std::uint32_t componentId) override
    {
        logger_->setDictionaryId(1, 0);
        logger_->setExternalSourceComponentId(componentId);
    }
    Diagnostic::DiagnosticLogger* getDiagLogger() override { return logger_.get(); }

    void show(std::ostream& os) const override { task_->show(os); }

private:
    [[noreturn]] static void noBusMaster() { throw Util::Exception("no bus master"); }

    void releaseHardware() noexcept
    {
        if (task_) {
            task_->stopAndWait();
        }
        task_.reset();
        cycle_.reset();
        interrupt_.reset();
        if (hardware_) {
            coSeMa_->releaseMaster();
        }
        hardware_.reset();
    }

    RefValueChain::RefValueChainFacadeIf& kernel_;
    Os::OsFacadeIf& os_;
    std::unique_ptr<Diagnostic::DiagnosticPublisher> publisher_;
    std::unique_ptr<Diagnostic::DiagnosticLogger> logger_;
    std::unique_ptr<Sercos::Master::CoSeMa::CoSeMaMaster> hardware_;
    Sercos::Master::CoSeMa::CoSeMaFacadeIf* coSeMa_ = nullptr;
    std::unique_ptr<Sercos::Master::SercosInterrupt> interrupt_;
    std::unique_ptr<MotionCycle> cycle_;
    std::unique_ptr<MotionTask> task_;
    std::atomic<bool> economic_{true};
    bool started_ = false;
    MotionBus::ControllerInternalBus axisBus_;
};

// Every device needs a bus aspect, and without a bus master there is none: every creation
// is refused with -17.
class RefusingBusAspectFactory final : public DeviceAPI::BusAspectFactoryIf {
public:
    DeviceAPI::DeviceBusAspectIf* createDeviceBusAspect() override { refuse("createDeviceBusAspect"); }
    DeviceAPI::Drives::DriveBusAspectIf* createDriveBusAspect() override { refuse("createDriveBusAspect"); }
    OpenSafety::SafeLogicalBusAspectIf* createSafeLogicalBusAspect() override
    {
        refuse("createSafeLogicalBusAspect");
    }
    // No bus ids are registered: no bus knows them.
    void initBusParameterList(DeviceAPI::BusParameterList* list) override { busParameterList_ = list; }

    DeviceAPI::BusParameterList* getBusParameterList() const { return busParameterList_; }

private:
    [[noreturn]] static void refuse(const char* operation)
    {
        throw DeviceAPI::DeviceApiException(DeviceAPI::DeviceApiResult::SafeLogicalBusAspectRefused, operation);
    }

    DeviceAPI::BusParameterList* busParameterList_ = nullptr;
};

// Hands out distinct event handles and drops what is posted: no runtime, no PLC listens.
class EventBridgeWithoutRuntime final : public Cds::CdsEventManagerIf {
public:
    void IEventClose(void* /*hEvent*/) override {}
    void* IEventCreate(unsigned int /*eventId*/, unsigned int /*cmpId*/) override
    {
        return reinterpret_cast<void*>(lastHandle_.fetch_add(1) + 1);
    }
    void IEventDelete(void* /*hEvent*/) override {}
    void IEventPost(void* /*hEvent*/, unsigned int /*eventId*/, unsigned int /*cmpId*/, unsigned short /*paramId*/,
                    void* /*pParameter*/) override
    {
    }

private:
    std::atomic<std::uintptr_t> lastHandle_{0x1000};
};

} // namespace RTMotionProcess
