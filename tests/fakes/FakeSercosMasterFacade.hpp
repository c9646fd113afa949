#pragma once

#include "RTMotionProcess/MotionCycleIf.hpp"
#include "Sercos/Master/SercosMasterFacadeIf.hpp"
#include "fakes/StepLog.hpp"

#include <atomic>
#include <cstdint>

namespace Fakes {

// A bus master whose parts and answers the test sets, in plain C++ (usable from
// benchmarks). The cycle counter and the phase figures are readable from any thread;
// checkForReadAtError is counted and recorded in the step log (readErrorThrows makes it
// throw). The cycle counter is the motion cycle's when one is set, else the test's. The
// slave, parameter and snapshot operations are not faked: they throw.
class FakeSercosMasterFacade : public Sercos::Master::SercosMasterFacadeIf {
public:
    using PhaseNumerical = Sercos::Master::PhaseNumerical;

    bool isBusOffline() override { return actualPhase.load() == PhaseNumerical::Nrt; }
    void printLogMessagesForPhysicalSlaveswithSameBusAddress(std::uint16_t) override {}
    void setDeviceFacade(DeviceAPI::DeviceFacadeIf* facade) override { deviceFacade = facade; }
    void createStateMachineTask() override {}
    Sercos::Master::CoSeMa::CoSeMaFacadeIf* getCoSeMaFacade() override { return hardware; }
    Sercos::Master::ConnectionManagerIf* getConnectionManager() override { return connectionManager; }
    Sercos::Master::SercosInterruptIf* getAttachedSercosInterupt() override { return interrupt; }
    Sercos::Master::SercosPhysicalSlaveContainerIf* getPhysicalSlaveContainer() override { return nullptr; }
    Sercos::Master::SercosMasterFactoryIf* getSercosMasterFactory() override { return nullptr; }
    RefValueChain::RefValueChainFacadeIf* getRefValueChainFacade() override { return kernel; }
    Sercos::Master::ServiceChannelFacadeManagerIf* getServiceChannelFacadeManager() override
    {
        return serviceChannels;
    }
    void setDesiredPhase(PhaseNumerical::Type phase) override { desiredPhase = phase; }
    bool isBusCommunicationInOperational() override { return actualPhase.load() == PhaseNumerical::Cp4; }
    bool isBusCommunicationAboutToTerminate() override { return false; }
    PhaseNumerical::Type getActualPhase() const override { return actualPhase.load(); }
    PhaseNumerical::Type getDesiredPhase() const override { return desiredPhase.load(); }
    bool runInEconomicModusDuringNonOperational() const override { return economic.load(); }
    MotionBus::BusIf* getMotionBus() override { return motionBus; }
    PhaseNumerical::Type getHighestReachedPhase() const override { return actualPhase.load(); }
    PhaseNumerical::Type getPhaseBeforeError() const override { return PhaseNumerical::Init; }
    Sercos::Master::SercosPhysicalSlaveCompleteIf* getPhysicalSlave(Sercos::TopologicalAddress) override
    {
        notFaked();
    }
    Sercos::Master::SercosPhysicalSlaveCompleteIf* getPhysicalSlaveBySercosAddress(Sercos::SercosAddress) override
    {
        notFaked();
    }
    std::vector<Sercos::Master::SercosPhysicalSlaveCompleteIf*>
    getPhysicalSlavesWithSameSercosAddress(Sercos::SercosAddress) override
    {
        return {};
    }
    void startStateMachineTask() override { ++stateMachineStarts; }
    Sercos::Master::PhysicalDeviceInfoSnapshotIf* getPhysicalDeviceInfoSnapshotInPhase2() override { return nullptr; }
    void createPhysicalDeviceInfoSnapshotInPhase2() override { notFaked(); }
    Sercos::ConnectionConfigurationIDNList* createConnectionConfigurationList() override { notFaked(); }
    Sercos::Master::ConnectionEstablisher* getMasterConnectionEstablisher() override { return nullptr; }
    RTMotionProcess::MotionTaskIf* getMotionTaskUserApi() override { return motionTask; }
    SercosStateLed* getSercosStateLed() override { return nullptr; }
    DeviceAPI::DeviceApiResult::Type writeIdnData(Sercos::TopologicalAddress, const Sercos::IDN&,
                                                  DeviceAPI::BusParameterElement::Type, std::uint16_t*,
                                                  std::uint32_t) override
    {
        notFaked();
    }
    DeviceAPI::AsyncBusCommunicationResult executeWriteIdnDataAsync(Sercos::TopologicalAddress, const Sercos::IDN&,
                                                                    DeviceAPI::BusParameterElement::Type,
                                                                    std::uint16_t*, std::uint32_t) override
    {
        notFaked();
    }
    DeviceAPI::DeviceApiResult::Type readIdnData(Sercos::TopologicalAddress, const Sercos::IDN&,
                                                 DeviceAPI::BusParameterElement::Type, std::uint16_t*,
                                                 std::uint32_t) override
    {
        notFaked();
    }
    DeviceAPI::AsyncBusCommunicationResult executeReadIdnDataAsync(Sercos::TopologicalAddress, const Sercos::IDN&,
                                                                   DeviceAPI::BusParameterElement::Type,
                                                                   std::uint16_t*, std::uint32_t) override
    {
        notFaked();
    }
    DeviceAPI::DeviceApiResult::Type readSVCResult(Sercos::TopologicalAddress, std::uint32_t) override
    {
        notFaked();
    }
    DeviceAPI::DeviceApiResult::Type abortServiceChannelRequestCauseOfTimeout(Sercos::TopologicalAddress,
                                                                              std::uint32_t) override
    {
        notFaked();
    }
    std::uint32_t getCycleCounter() const override;
    std::string getNatRuleTCPAsString() const override { return {}; }
    std::string getNatRuleUDPAsString() const override { return {}; }
    void setPhaseChangeError() override { actualPhase = PhaseNumerical::Error; }
    int getPhaseChangeErrorNumber() const override { return 0; }
    timespec getStartTimeCP2() const override { return {}; }
    timespec getStartTimeCP3() const override { return {}; }
    void checkForReadAtError() override;
    void setMaxAllowedReadAtErrors(std::uint32_t, std::uint32_t, std::uint32_t) override {}
    void setSercosMasterDiagnosticComponentId(std::uint32_t) override {}
    Diagnostic::DiagnosticLogger* getDiagLogger() override { return logger; }
    void show(std::ostream& os) const override;

    void setCycleCounter(std::uint32_t value) { cycleCounter_.store(value, std::memory_order_relaxed); }

    Sercos::Master::CoSeMa::CoSeMaFacadeIf* hardware = nullptr;
    Sercos::Master::ConnectionManagerIf* connectionManager = nullptr;
    RefValueChain::RefValueChainFacadeIf* kernel = nullptr;
    Sercos::Master::ServiceChannelFacadeManagerIf* serviceChannels = nullptr;
    Sercos::Master::SercosInterruptIf* interrupt = nullptr;
    RTMotionProcess::MotionTaskIf* motionTask = nullptr;
    // When set, the cycle counter is the cycle's, as the real master forwards it.
    RTMotionProcess::MotionCycleIf* motionCycle = nullptr;
    MotionBus::BusIf* motionBus = nullptr;
    Diagnostic::DiagnosticLogger* logger = nullptr;
    DeviceAPI::DeviceFacadeIf* deviceFacade = nullptr;
    StepLog* log = nullptr;

    std::atomic<PhaseNumerical::Type> actualPhase{PhaseNumerical::Nrt};
    std::atomic<PhaseNumerical::Type> desiredPhase{PhaseNumerical::Nrt};
    std::atomic<bool> economic{false};
    std::atomic<bool> readErrorThrows{false};
    std::atomic<unsigned int> readErrorChecks{0};
    std::atomic<unsigned int> stateMachineStarts{0};

private:
    [[noreturn]] static void notFaked();

    std::atomic<std::uint32_t> cycleCounter_{0};
};

} // namespace Fakes
