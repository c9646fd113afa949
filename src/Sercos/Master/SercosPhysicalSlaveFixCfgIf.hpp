#pragma once

namespace Sercos::Master {

class SercosPhysicalSlaveFixCfgIf {
public:
    virtual ~SercosPhysicalSlaveFixCfgIf() = default;
    // Whether the slave lists the fixed-configuration communication class.
    virtual bool supportsFixCfg() const = 0;
};

} // namespace Sercos::Master
