#pragma once

// Where the master core gets the objects of its phase control and service channel: the
// service channel manager, the phase state machine and its task, the device-info
// snapshot, and each slave's service channel stack and type plate. The master facade and
// the master factory use defaultPhaseControlCreator() unless they are given another one
// (tests give fakes). Every object returned is the caller's.

#include <cstdint>

namespace Diagnostic {
class DiagnosticLogger;
}
namespace DeviceAPI {
class IPlcPlatformWrapper;
}
namespace Os {
class OsFacadeIf;
class TaskAbstract;
} // namespace Os
namespace Sercos {
class SercosEventManager;
}
namespace Sercos::Master::CoSeMa {
class CoSeMaFacadeIf;
}

namespace Sercos::Master {

class PhysicalDeviceInfoSnapshotIf;
class SercosDeviceTypePlateIf;
class SercosMasterFacadeIf;
class SercosMasterStateMachineIf;
class SercosPhysicalSlaveContainerIf;
class ServiceChannelFacadeIf;
class ServiceChannelFacadeManagerIf;

class PhaseControlCreatorIf {
public:
    virtual ~PhaseControlCreatorIf() = default;

    virtual ServiceChannelFacadeManagerIf* createServiceChannelFacadeManager(SercosPhysicalSlaveContainerIf& container,
                                                                             Os::OsFacadeIf& os) = 0;
    virtual SercosMasterStateMachineIf* createStateMachine(Os::OsFacadeIf& os, SercosMasterFacadeIf& master,
                                                           ServiceChannelFacadeManagerIf& serviceChannels,
                                                           Sercos::SercosEventManager& events,
                                                           DeviceAPI::IPlcPlatformWrapper& platform,
                                                           Diagnostic::DiagnosticLogger* logger) = 0;
    // The task "SercosMasterStateMachine" over the state machine, not started. Its loop
    // ends once stop() was called; stopAndWaitStateMachineTask waits for that.
    virtual Os::TaskAbstract* createStateMachineTask(SercosMasterStateMachineIf& stateMachine, Os::OsFacadeIf& os) = 0;
    // Stops the task and returns once it has left its loop (or never started).
    virtual void stopAndWaitStateMachineTask(Os::TaskAbstract& task) = 0;
    virtual PhysicalDeviceInfoSnapshotIf* createPhysicalDeviceInfoSnapshot(SercosMasterFacadeIf& master) = 0;
    // One slave's service channel stack.
    virtual ServiceChannelFacadeIf* createServiceChannelFacade(std::uint32_t deviceIndex,
                                                               CoSeMa::CoSeMaFacadeIf* coSeMa, Os::OsFacadeIf& os) = 0;
    virtual SercosDeviceTypePlateIf* createSercosDeviceTypePlate(ServiceChannelFacadeIf& serviceChannel) = 0;
};

// The module's creator; lives for the whole program.
PhaseControlCreatorIf& defaultPhaseControlCreator();

} // namespace Sercos::Master
