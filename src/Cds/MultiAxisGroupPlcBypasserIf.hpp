#pragma once

namespace Cds {

// How a multi-axis group hands its calculation to PLC code through a runtime event. The
// motion kernel facade owns the one instance and hands it on to the groups.
class MultiAxisGroupPlcBypasserIf {
public:
    virtual ~MultiAxisGroupPlcBypasserIf() = default;
};

} // namespace Cds
