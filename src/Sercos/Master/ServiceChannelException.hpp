#pragma once

// Failures of a slave's service channel stack: its locks and its blocking calls. Each is
// built with its message and carries no result code of its own.

#include "Sercos/SercosDataTypes.hpp"
#include "Util/DeclareException.hpp"

namespace Sercos::Master {

ZV_DECLARE_EXCEPTION(ServiceChannelException, Util::Exception);
ZV_DECLARE_EXCEPTION(ServiceChannelException_Timeout, ServiceChannelException);
ZV_DECLARE_EXCEPTION(ServiceChannelException_NoTaskblockerAvailable, ServiceChannelException);

// A procedure command that did not end in time, with the slave it ran on.
class ServiceChannelException_Timeout_WithTopoAddr : public ServiceChannelException_Timeout {
public:
    ServiceChannelException_Timeout_WithTopoAddr(Sercos::TopologicalAddress address, const char* message) noexcept
        : ServiceChannelException_Timeout(message), address_(address)
    {
    }
    Sercos::TopologicalAddress getTopologicalAddress() const noexcept { return address_; }

private:
    Sercos::TopologicalAddress address_;
};

} // namespace Sercos::Master
