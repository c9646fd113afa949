// The module's phase-control creator. The phase control and the service channel replace
// the bodies of its operations with their own objects; until then it hands out honest
// placeholders: a state machine that stays in Init, service channels that drop every
// request as below CP2 (-306), type plates at their reset values and an empty snapshot.

#include "DeviceAPI/TypePlate.hpp"
#include "Os/OsFacadeIf.hpp"
#include "Os/TaskAbstract.hpp"
#include "Sercos/Master/PhaseControlCreatorIf.hpp"
#include "Sercos/Master/PhysicalDeviceInfoSnapshotIf.hpp"
#include "Sercos/Master/SercosDeviceTypePlateIf.hpp"
#include "Sercos/Master/SercosMasterStateMachineIf.hpp"
#include "Sercos/Master/ServiceChannelFacadeIf.hpp"
#include "Sercos/Master/ServiceChannelFacadeManagerIf.hpp"
#include "Support/Exception.hpp"

#include <atomic>

namespace Sercos::Master {

namespace {

constexpr auto DroppedByPhaseDown = static_cast<DeviceAPI::DeviceApiResult::Type>(-306);

class PlaceholderServiceChannelManager final : public ServiceChannelFacadeManagerIf {
public:
    void enableServiceChannels() override {}
    void disableServiceChannelsAndWait() override {}
    void processServiceChannels() override {}
    bool isServiceChannelEnabled() override { return false; }
    void resetRequestQueue() override {}
    void initiatePhaseDownForAllServiceChannels() override {}
};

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

class PlaceholderServiceChannel final : public ServiceChannelFacadeIf {
public:
    explicit PlaceholderServiceChannel(std::uint32_t deviceIndex) : deviceIndex_(deviceIndex) {}
    DeviceAPI::DeviceApiResult::Type readDataSync(const Sercos::IDN&, DeviceAPI::BusParameterElement::Type,
                                                  unsigned short*, unsigned int) override
    {
        return DroppedByPhaseDown;
    }
    DeviceAPI::DeviceApiResult::Type writeDataSync(const Sercos::IDN&, DeviceAPI::BusParameterElement::Type,
                                                   unsigned short*, unsigned int) override
    {
        return DroppedByPhaseDown;
    }
    DeviceAPI::DeviceApiResult::Type executeProcedureCommandSync(const Sercos::IDN&,
                                                                 Util::Timeout<unsigned int>) override
    {
        return DroppedByPhaseDown;
    }
    DeviceAPI::AsyncBusCommunicationResult readDataAsync(const Sercos::IDN&, DeviceAPI::BusParameterElement::Type,
                                                         unsigned short*, unsigned int) override
    {
        return {DroppedByPhaseDown, 0};
    }
    DeviceAPI::AsyncBusCommunicationResult writeDataAsync(const Sercos::IDN&, DeviceAPI::BusParameterElement::Type,
                                                          unsigned short*, unsigned int) override
    {
        return {DroppedByPhaseDown, 0};
    }
    DeviceAPI::AsyncBusCommunicationResult executeProcedureCommandAsync(const Sercos::IDN&) override
    {
        return {DroppedByPhaseDown, 0};
    }
    void abortProcedureCommandAsync(unsigned int) override {}
    DeviceAPI::DeviceApiResult::Type getProcedureCommandStatus(unsigned int) override { return DroppedByPhaseDown; }
    DeviceAPI::DeviceApiResult::Type getCurrentProcedureCommandStatus() override { return DroppedByPhaseDown; }
    void abortServiceChannelRequestCauseOfTimeout(unsigned int) override {}
    DeviceAPI::DeviceApiResult::Type readSVCResultAndRemoveFinishedElementFromQueue(unsigned int) override
    {
        return DroppedByPhaseDown;
    }
    std::uint32_t getDeviceIndex() const override { return deviceIndex_; }
    bool isActive() override { return false; }
    void enable() override {}
    void initiateDisable() override {}
    void resetRequestQueue() override {}
    void initiatePhaseDown() override {}
    void processServiceChannel() override {}

private:
    std::uint32_t deviceIndex_;
};

class ResetTypePlate final : public DeviceAPI::TypePlate, public SercosDeviceTypePlateIf {
public:
    void readFromSercos() override {}
};

class EmptySnapshot final : public PhysicalDeviceInfoSnapshotIf {
public:
    unsigned int getPhysicalSlaveCount() const override { return 0; }
    DeviceAPI::TypePlateIf* getTypePlateFromPhysicalSlave(Sercos::TopologicalAddress) override { return nullptr; }
};

class DefaultPhaseControlCreator final : public PhaseControlCreatorIf {
public:
    ServiceChannelFacadeManagerIf* createServiceChannelFacadeManager(SercosPhysicalSlaveContainerIf&,
                                                                     Os::OsFacadeIf&) override
    {
        return new PlaceholderServiceChannelManager();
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
    PhysicalDeviceInfoSnapshotIf* createPhysicalDeviceInfoSnapshot(SercosMasterFacadeIf&) override
    {
        return new EmptySnapshot();
    }
    ServiceChannelFacadeIf* createServiceChannelFacade(std::uint32_t deviceIndex, CoSeMa::CoSeMaFacadeIf*,
                                                       Os::OsFacadeIf&) override
    {
        return new PlaceholderServiceChannel(deviceIndex);
    }
    SercosDeviceTypePlateIf* createSercosDeviceTypePlate(ServiceChannelFacadeIf&) override
    {
        return new ResetTypePlate();
    }
};

} // namespace

PhaseControlCreatorIf& defaultPhaseControlCreator()
{
    static DefaultPhaseControlCreator creator;
    return creator;
}

} // namespace Sercos::Master
