// The module's phase-control creator: the phase state machine and its task, the service
// channel stacks and their manager, the type plates and the device-info snapshot.

#include "DeviceAPI/TypePlate.hpp"
#include "Os/OsFacadeIf.hpp"
#include "Os/TaskAbstract.hpp"
#include "Sercos/Master/PhaseControlCreatorIf.hpp"
#include "Sercos/Master/PhysicalDeviceInfoSnapshot.hpp"
#include "Sercos/Master/PhysicalDeviceInfoSnapshotIf.hpp"
#include "Sercos/Master/SercosDeviceTypePlateIf.hpp"
#include "Sercos/Master/SercosMasterStateMachine.hpp"
#include "Sercos/Master/SercosMasterStateMachineIf.hpp"
#include "Sercos/Master/StateMachineTask.hpp"
#include "Sercos/Master/ServiceChannelFacadeIf.hpp"
#include "Sercos/Master/ServiceChannelFacade.hpp"
#include "Sercos/Master/ServiceChannelFacadeManager.hpp"
#include "Sercos/Master/ServiceChannelFacadeManagerIf.hpp"
#include "Sercos/Master/TypePlate.hpp"

#include <atomic>

namespace Sercos::Master {

namespace {

// The creator has no data members and keeps no pointer to what it makes, so one instance can serve
// every caller. Deleting a created object is left to the side that asked for it, and the
// references passed in are handed straight on to the new object.
class DefaultPhaseControlCreator final : public PhaseControlCreatorIf {
public:
    ServiceChannelFacadeManagerIf* createServiceChannelFacadeManager(SercosPhysicalSlaveContainerIf& container,
                                                                     Os::OsFacadeIf& os) override
    {
        return new ServiceChannelFacadeManager(container, os);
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
        return new StateMachineTask(stateMachine, os);
    }
    // Callers hold the task through its base type, while the stop that also waits is called on the
    // concrete StateMachineTask, hence the downcast.
    void stopAndWaitStateMachineTask(Os::TaskAbstract& task) override
    {
        // The pointer form of dynamic_cast yields null for a task of another type instead of
        // throwing, which is what selects the fallback.
        if (auto* phaseTask = dynamic_cast<StateMachineTask*>(&task)) {
            phaseTask->stopAndWait();
        } else {
            // This branch adds no wait of its own to whatever stop() of the other task does.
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
        // The stack comes from a static factory function rather than a plain new; coSeMa is passed
        // on without a null check.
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
    // Built on the first call; the language makes concurrent first calls build it only once. The
    // reference stays valid until static objects are destroyed at program exit, and callers must
    // not delete it.
    static DefaultPhaseControlCreator creator;
    return creator;
}

} // namespace Sercos::Master
