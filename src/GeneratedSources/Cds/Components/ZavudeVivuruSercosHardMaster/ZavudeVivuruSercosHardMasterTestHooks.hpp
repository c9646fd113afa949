#pragma once

// Test hooks of the Sercos hard-master component. Module code never includes this.

#include <cstddef>

namespace Cds {
class DeviceApiFunctionWrapper;
class DriveApiFunctionWrapper;
class SercosHardMasterFunctionWrapper;
} // namespace Cds
namespace RTMotionProcess {
class RealTimeMotionEventManager;
}
namespace Sercos {
class SercosEventManager;
}
namespace Sercos::Master {
class SercosMasterFacadeIf;
}

namespace Cds::Components::ZavudeVivuruSercosHardMaster::testing {

// The externals call these three wrappers from now on; the component neither builds nor
// releases them. Any one null: none, until the next load builds the component's own.
void installWrappers(Cds::DeviceApiFunctionWrapper* devices, Cds::DriveApiFunctionWrapper* drives,
                     Cds::SercosHardMasterFunctionWrapper* sercos) noexcept;

// What CH_INIT2 leads and installs its listeners on; a null part is left alone.
struct Bus {
    Sercos::Master::SercosMasterFacadeIf* master = nullptr;
    Sercos::SercosEventManager* phases = nullptr;
    RTMotionProcess::RealTimeMotionEventManager* cycle = nullptr;
};
// From now on CH_INIT2 uses this bus (kept by address); null: the module's graph again.
void installBus(const Bus* bus) noexcept;

// Listeners CH_EXIT2 retired that have not yet left their dispatcher: the next event of a
// bus task takes each off, and a later CH_INIT2 or CH_EXIT2 deletes it.
std::size_t retiredListenerCount() noexcept;

} // namespace Cds::Components::ZavudeVivuruSercosHardMaster::testing
