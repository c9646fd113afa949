// The module's phase-control creator. The service channel stacks, their manager, the type
// plates and the snapshot are the real ones; the phase control replaces the bodies of its
// operations with its own objects, and until then hands out a state machine that stays in
// Init.

#include "DeviceAPI/TypePlate.hpp"
#include "Os/OsFacadeIf.hpp"
#include "Os/TaskAbstract.hpp"
#include "Sercos/Master/PhaseControlCreatorIf.hpp"
#include "Sercos/Master/PhysicalDeviceInfoSnapshot.hpp"
#include "Sercos/Master/PhysicalDeviceInfoSnapshotIf.hpp"
#include "Sercos/Master/SercosDeviceTypePlateIf.hpp"
#include "Sercos/Master/SercosMasterStateMachineIf.hpp"
#include "Sercos/Master/ServiceChannelFacadeIf.hpp"
#include "Sercos/Master/ServiceChannelFacade.hpp"
#include "Sercos/Master/ServiceChannelFacadeManager.hpp"
#include "Sercos/Master/ServiceChannelFacadeManagerIf.hpp"
#include "Sercos/Master/TypePlate.hpp"
#include "Support/Exception.hpp"

#include <atomic>

namespace Sercos::Master {

namespace {

class PlaceholderStateMachine final : public SercosMasterStateMachineIf {
public:
    bool isInOperationState() const override { return false; }
    bool isAboutToEndOperation() const override { return false; }
    void setDesiredPhase(PhaseNumerical::Type phase) override { desired_.store(phase); }
    PhaseNumerical::Type getActualPhase() const override { return actual_.load(); }
    PhaseNumerical::Type getDesiredPhase() const override { return desired_.load(); }
    PhaseNumerical::Type getHighestReachedPhase() const override { return PhaseNumerical::Init; }
    PhaseNumerical::Type getPhaseBeforeError() const override { return phaseBeforeError_.load(); }
    bool runInEconomicModusDuringNonOperational() const override { return true; }
    void setDeviceFacade(DeviceAPI::DeviceFacadeIf*) override {}
    std::string getNatRuleTCPAsString() const override { return {}; }
    std::string getNatRuleUDPAsString() const override { return {}; }
    int getPhaseChangeErrorNumber() const override { return error_.load(); }
    timespec getStartTimeCP2() const override
    {
        throw Util::Exception("In current phase up start of CP2 not recorded yet");
    }
    timespec getStartTimeCP3() const override
    {
        throw Util::Exception("In current phase up start of CP3 not recorded yet");
    }
    void checkForReadAtError() override {}
    void setMaxAllowedReadAtErrors(std::uint32_t, std::uint32_t, std::uint32_t) override {}
    void setStateError(int code) override
    {
        error_.store(code);
        phaseBeforeError_.store(actual_.load());
        actual_.store(PhaseNumerical::Error);
    }

private:
    std::atomic<PhaseNumerical::Type> actual_{PhaseNumerical::Init};
    std::atomic<PhaseNumerical::Type> desired_{PhaseNumerical::Init};
    std::atomic<PhaseNumerical::Type> phaseBeforeError_{PhaseNumerical::Init};
    std::atomic<int> error_{0};
};

// The task "SercosMasterStateMachine": with no phase steps to run it only waits to be stopped.
class PlaceholderStateMachineTask final : public Os::TaskAbstract {
public:
    explicit PlaceholderStateMachineTask(Os::OsFacadeIf& os)
        : Os::TaskAbstract("SercosMasterStateMachine", 230, 20480), os_(os),
          ended_(os.createBinarySemaphore(0, "stateMachineTaskEnded"))
    {
        if (ended_ == nullptr) {
            throw Util::Exception("stateMachineTaskEnded");
        }
    }
    ~PlaceholderStateMachineTask() override
    {
        stopAndWait();
        os_.deleteSemaphore(ended_);
    }
    void start() override
    {
        if (started_.exchange(true)) {
            return;
        }
        Os::TaskAbstract::start();
        if (!isRunning()) {
            started_.store(false);
        }
    }
    void taskMain(void*) override
    {
        while (isRunning()) {
            os_.delay(10);
        }
        ended_->give();
    }
    void stopAndWait()
    {
        stop();
        if (started_.exchange(false)) {
            (void)ended_->take(Os::WaitForever);
        }
    }

private:
    Os::OsFacadeIf& os_;
    Os::BinarySemaphoreIf* ended_;
    std::atomic<bool> started_{false};
};

class DefaultPhaseControlCreator final : public PhaseControlCreatorIf {
public:
    ServiceChannelFacadeManagerIf* createServiceChannelFacadeManager(SercosPhysicalSlaveContainerIf& container,
                                                                     Os::OsFacadeIf& os) override
    {
        return new ServiceChannelFacadeManager(container, os);
    }
    SercosMasterStateMachineIf* createStateMachine(Os::OsFacadeIf&, SercosMasterFacadeIf&,
                                                   ServiceChannelFacadeManagerIf&, Sercos::SercosEventManager&,
                                                   DeviceAPI::IPlcPlatformWrapper&,
                                                   Diagnostic::DiagnosticLogger*) override
    {
        return new PlaceholderStateMachine();
    }
    Os::TaskAbstract* createStateMachineTask(SercosMasterStateMachineIf&, Os::OsFacadeIf& os) override
    {
        return new PlaceholderStateMachineTask(os);
    }
    void stopAndWaitStateMachineTask(Os::TaskAbstract& task) override
    {
        if (auto* placeholder = dynamic_cast<PlaceholderStateMachineTask*>(&task)) {
            placeholder->stopAndWait();
        } else {
            task.stop();
        }
    }
    PhysicalDeviceInfoSnapshotIf* createPhysicalDeviceInfoSnapshot(SercosMasterFacadeIf& master) override
    {
        return new PhysicalDeviceInfoSnapshot(master);
    }
    ServiceChannelFacadeIf* createServiceChannelFacade(std::uint32_t deviceIndex, CoSeMa::CoSeMaFacadeIf* coSeMa,
                                                       Os::OsFacadeIf& os) override
    {
        return ServiceChannelFacade::createStack(deviceIndex, coSeMa, os);
    }
    SercosDeviceTypePlateIf* createSercosDeviceTypePlate(ServiceChannelFacadeIf& serviceChannel) override
    {
        return new TypePlate(serviceChannel);
    }
};

} // namespace

PhaseControlCreatorIf& defaultPhaseControlCreator()
{
    static DefaultPhaseControlCreator creator;
    return creator;
}

} // namespace Sercos::Master
