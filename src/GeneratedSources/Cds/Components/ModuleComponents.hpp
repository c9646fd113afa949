#pragma once

// The module's seven runtime components by the names and entries the runtime loads them with,
// in the order it loads them.

#include "GeneratedSources/Cds/Components/DebugZRV/DebugZRVComponent.hpp"
#include "GeneratedSources/Cds/Components/MotionDeviceInterface/MotionDeviceInterfaceComponent.hpp"
#include "GeneratedSources/Cds/Components/Template/TemplateComponent.hpp"
#include "GeneratedSources/Cds/Components/VeskCodesysApiTestComponent/CodesysApiTestComponent.hpp"
#include "GeneratedSources/Cds/Components/ZavudeVivuru/ZavudeVivuruComponent.hpp"
#include "GeneratedSources/Cds/Components/ZavudeVivuruSercosHardMaster/ZavudeVivuruSercosHardMasterComponent.hpp"
#include "GeneratedSources/Cds/Components/ZavudeVivuruTestDevice/ZavudeVivuruTestDeviceComponent.hpp"
#include "Runtime/ComponentManager.hpp"

namespace Cds::Components {

inline const Runtime::ComponentEntry ModuleComponents[] = {
    {"ZavudeVivuru", ZavudeVivuru__Entry},
    {"MotionDeviceInterface", MotionDeviceInterface__Entry},
    {"ZavudeVivuruSercosHardMaster", ZavudeVivuruSercosHardMaster__Entry},
    {"DebugZRV", DebugZRV__Entry},
    {"CodesysApiTest", CodesysApiTest__Entry},
    {"ZavudeVivuruTestDevice", ZavudeVivuruTestDevice__Entry},
    {"Template", Template__Entry}};

} // namespace Cds::Components
