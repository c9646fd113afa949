// The module's phase-control creator. The phase control and the service channel replace
// the bodies of its operations with their own objects: the phase state machine and its
// task are the module's; until the service channel's land it hands out honest
// placeholders for them: service channels that drop every request as below CP2 (-306),
// type plates at their reset values and an empty snapshot.

#include "DeviceAPI/TypePlate.hpp"
#include "Os/OsFacadeIf.hpp"
#include "Os/TaskAbstract.hpp"
#include "Sercos/Master/PhaseControlCreatorIf.hpp"
#include "Sercos/Master/PhysicalDeviceInfoSnapshotIf.hpp"
#include "Sercos/Master/SercosDeviceTypePlateIf.hpp"
#include "Sercos/Master/SercosMasterStateMachine.hpp"
#include "Sercos/Master/SercosMasterStateMachineIf.hpp"
#include "Sercos/Master/StateMachineTask.hpp"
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
    SercosMasterStateMachineIf* createStateMachine(Os::OsFacadeIf& os, SercosMasterFacadeIf& master,
                                                   ServiceChannelFacadeManagerIf& serviceChannels,
                                                   Sercos::SercosEventManager& events,
                                                   DeviceAPI::IPlcPlatformWrapper& platform,
                                                   Diagnostic::DiagnosticLogger* logger) override
    {
        return new SercosMasterStateMachine(os, master, serviceChannels, events, platform, logger);
    }
    Os::TaskAbstract* createStateMachineTask(SercosMasterStateMachineIf& stateMachine, Os::OsFacadeIf& os) override
    {
        auto* machine = dynamic_cast<SercosMasterStateMachine*>(&stateMachine);
        if (machine == nullptr) {
            throw Util::Exception("the state machine task runs the module's phase state machine only");
        }
        return new StateMachineTask(*machine, os);
    }
    void stopAndWaitStateMachineTask(Os::TaskAbstract& task) override
    {
        if (auto* phaseTask = dynamic_cast<StateMachineTask*>(&task)) {
            phaseTask->stopAndWait();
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
