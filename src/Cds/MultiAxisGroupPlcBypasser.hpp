#pragma once

#include "Cds/MultiAxisGroupPlcBypasserIf.hpp"

namespace Cds {

class CdsEventManagerIf;

// Hands a multi-axis group's requests to the PLC code through the group's runtime event.
// The motion kernel facade builds the one instance over the module's event bridge.
class MultiAxisGroupPlcBypasser : public MultiAxisGroupPlcBypasserIf {
public:
    explicit MultiAxisGroupPlcBypasser(CdsEventManagerIf& eventManager) noexcept : eventManager_(eventManager) {}
    MultiAxisGroupPlcBypasser(const MultiAxisGroupPlcBypasser&) = delete;
    MultiAxisGroupPlcBypasser& operator=(const MultiAxisGroupPlcBypasser&) = delete;
    ~MultiAxisGroupPlcBypasser() override = default;

protected:
    CdsEventManagerIf& eventManager_;
};

} // namespace Cds
