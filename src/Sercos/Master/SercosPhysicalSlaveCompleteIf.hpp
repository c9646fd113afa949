#pragma once

#include "Sercos/Master/SercosPhysicalSlaveBasicIf.hpp"
#include "Sercos/Master/SercosPhysicalSlaveFixCfgIf.hpp"
#include "Sercos/Master/SercosPhysicalSlaveNrtIf.hpp"

namespace Sercos::Master {

// The one interface through which devices, phases and the facade reach a physical slave.
class SercosPhysicalSlaveCompleteIf : public SercosPhysicalSlaveBasicIf,
                                      public SercosPhysicalSlaveFixCfgIf,
                                      public SercosPhysicalSlaveNrtIf {
public:
    ~SercosPhysicalSlaveCompleteIf() override = default;
};

} // namespace Sercos::Master
