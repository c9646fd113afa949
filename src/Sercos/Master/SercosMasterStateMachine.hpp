#pragma once

// The phase state machine of the Sercos master: it leads the bus from Init through NRT
// and CP0 to CP4 towards the desired phase and back down, at most one phase per
// processTransitions call. Up is taken in the call that first sees a higher desired
// phase; down only in a call that finds the desired phase unchanged since the call
// before. Error is left only when NRT is asked for.
//
// The fields other tasks read or write (desired and published phase, flags, latches,
// limits, phase-change error, start times) are atomics: no lock, nothing waits.

#include "Sercos/Master/PhaseNumerical.hpp"
#include "Sercos/Master/SercosMasterStateMachineIf.hpp"
#include "Sercos/Master/SercosMasterStateMachineInternalIf.hpp"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>

class SercosStateLed;

namespace Diagnostic {
class DiagnosticLogger;
}
namespace RTMotionProcess {
class MotionTaskIf;
}
namespace Sercos {
class IpAddressProvider;
}

namespace Sercos::Master {

class ErrorState;
class IpAddressAssigner;
class VXWorksIfLibAdapter;

class SercosMasterStateMachine : public SercosMasterStateMachineInternalIf, public SercosMasterStateMachineIf {
public:
    // Read error counters in the order they are checked: NoLinkAttached, LineBreak,
    // DoubleAtFail; their default limits.
    static constexpr std::uint32_t DefaultMaxNoLinkAttached = 0;
    static constexpr std::uint32_t DefaultMaxLineBreak = 0;
    static constexpr std::uint32_t DefaultMaxDoubleAtFail = 10;

    SercosMasterStateMachine(Os::OsFacadeIf& osFacade, SercosMasterFacadeIf& sercosMasterFacade,
                             ServiceChannelFacadeManagerIf& serviceChannelManager, SercosEventManager& eventManager,
                             DeviceAPI::IPlcPlatformWrapper& plcPlatform, Diagnostic::DiagnosticLogger* logger);
    ~SercosMasterStateMachine() override;
    SercosMasterStateMachine(const SercosMasterStateMachine&) = delete;
    SercosMasterStateMachine& operator=(const SercosMasterStateMachine&) = delete;

    // --- SercosMasterStateMachineInternalIf.
    void setActualState(SercosStateIf* state) override;
    Phase0* getPhase0State() override { return phase0State.get(); }
    Phase1* getPhase1State() override { return phase1State.get(); }
    Phase2* getPhase2State() override { return phase2State.get(); }
    Phase3* getPhase3State() override { return phase3State.get(); }
    Phase4* getPhase4State() override { return phase4State.get(); }
    PhaseNrt* getPhaseNrtState() override { return phaseNrtState.get(); }
    InitState* getInitState() override { return initState.get(); }
    SercosPhysicalSlaveContainerIf* getPhysicalSlaveContainer() override;
    SercosMasterFactoryIf* getSercosMasterFactory() override;
    CoSeMa::CoSeMaFacadeIf& getCoSeMaFacadeWithSimulationSwitch() override { return coSeMaFacade; }
    Os::OsFacadeIf& getOsFacade() override { return osFacade; }
    ServiceChannelFacadeManagerIf& getServiceChannelManager() override { return serviceChannelManager; }
    DeviceAPI::DeviceFacadeIf* getDeviceFacade() override { return deviceFacade.load(); }
    SercosEventManager& getSercosEventmanager() override { return eventManager; }
    DeviceAPI::IPlcPlatformWrapper& getIPlcPlatformWrapper() override { return plcPlatform; }
    SercosMasterFacadeIf& getSercosMasterFacade() override { return sercosMasterFacade; }
    bool getConflictingSercosAddressesResolved() const override { return conflictingSercosAddressesResolved.load(); }
    void setConflictingSercosAddressesResolved(bool resolved) override
    {
        conflictingSercosAddressesResolved.store(resolved);
    }
    void restartPhaseUpFromZero() override;
    void storePhaseChangeError(int error) override { phaseChangeError.store(error); }
    int getPhaseChangeErrorNumber() const override { return phaseChangeError.load(); }
    void setStartTimeCP2(const timespec& time) override;
    void setStartTimeCP3(const timespec& time) override;
    void setEconomicModusInNonOperational(bool on) override { economicModeInNonOperational.store(on); }
    void setStateError(int error) override;

    // --- SercosMasterStateMachineIf.
    bool isInOperationState() const override;
    bool isAboutToEndOperation() const override;
    void setDesiredPhase(PhaseNumerical::Type phase) override;
    PhaseNumerical::Type getActualPhase() const override;
    PhaseNumerical::Type getDesiredPhase() const override { return desiredPhase.load(); }
    bool runInEconomicModusDuringNonOperational() const override { return economicModeInNonOperational.load(); }
    PhaseNumerical::Type getHighestReachedPhase() const override { return highestReachedPhase.load(); }
    PhaseNumerical::Type getPhaseBeforeError() const override { return phaseBeforeError.load(); }
    void setDeviceFacade(DeviceAPI::DeviceFacadeIf* facade) override;
    std::string getNatRuleTCPAsString() const override;
    std::string getNatRuleUDPAsString() const override;
    timespec getStartTimeCP2() const override;
    timespec getStartTimeCP3() const override;
    void checkForReadAtError() override;
    void setMaxAllowedReadAtErrors(std::uint32_t noLinkAttached, std::uint32_t lineBreak,
                                   std::uint32_t doubleAtFail) override;
    void signalError() override;
    void processTransitions() override;

    // --- Own operations.
    void setPhaseBeforeError(PhaseNumerical::Type phase) { phaseBeforeError.store(phase); }
    ErrorState* getErrorState() { return errorState.get(); }

private:
    static constexpr int NoRequestAfterError = -100;

    void enterCurrentState();
    void applyDesiredPhase(PhaseNumerical::Type phase);
    void settlePendingErrorPhase();

    Diagnostic::DiagnosticLogger* logger;
    CoSeMa::CoSeMaFacadeIf& coSeMaFacade;
    std::atomic<SercosStateIf*> actualState{nullptr};
    std::atomic<SercosStateIf*> publishedState{nullptr};
    Os::OsFacadeIf& osFacade;
    SercosMasterFacadeIf& sercosMasterFacade;
    ServiceChannelFacadeManagerIf& serviceChannelManager;
    std::atomic<DeviceAPI::DeviceFacadeIf*> deviceFacade{nullptr};
    SercosEventManager& eventManager;
    // Null where the master has no LED.
    SercosStateLed* stateLed;
    DeviceAPI::IPlcPlatformWrapper& plcPlatform;
    std::atomic<PhaseNumerical::Type> highestReachedPhase{PhaseNumerical::Init};
    std::atomic<PhaseNumerical::Type> phaseBeforeError{PhaseNumerical::Init};
    std::atomic<PhaseNumerical::Type> desiredPhase{PhaseNumerical::Init};
    std::atomic<bool> economicModeInNonOperational{true};
    std::atomic<PhaseNumerical::Type> lastRequestedPhase{PhaseNumerical::Init};
    std::unique_ptr<Phase0> phase0State;
    std::unique_ptr<Phase1> phase1State;
    // Network interface access, the slaves' IP addresses and their assignment in CP2.
    std::unique_ptr<VXWorksIfLibAdapter> ifLibAdapter;
    std::unique_ptr<IpAddressProvider> ipAddressProvider;
    std::unique_ptr<IpAddressAssigner> ipAddressAssigner;
    std::unique_ptr<Phase2> phase2State;
    std::unique_ptr<Phase3> phase3State;
    std::unique_ptr<Phase4> phase4State;
    std::unique_ptr<PhaseNrt> phaseNrtState;
    std::unique_ptr<ErrorState> errorState;
    std::unique_ptr<InitState> initState;
    std::atomic<bool> conflictingSercosAddressesResolved{false};
    std::atomic<bool> restartFromZero{false};
    std::atomic<bool> desiredPhaseChanged{false};
    std::atomic<int> phaseChangeError{0};
    // Nanoseconds since the epoch; 0 until stored.
    std::atomic<std::int64_t> startTimeCP2{0};
    std::atomic<std::int64_t> startTimeCP3{0};
    std::array<std::atomic<bool>, 3> readAtErrorReported{};
    // A read error asked for the error phase and the machine has not entered it yet: a phase
    // asked for meanwhile waits in requestAfterError until it has, so that no request of a
    // PLC task (one that asks for CP4 every cycle, say) takes the fault's place.
    std::atomic<bool> errorPhasePending{false};
    std::atomic<int> requestAfterError{NoRequestAfterError};
    std::array<std::atomic<std::uint32_t>, 3> maxAllowedReadAtErrors{};
};

} // namespace Sercos::Master
