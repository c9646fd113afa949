#pragma once

// The IDN list of one connection end (its S-0-1050 configuration list). The master maps
// IDNs into it from PLC tasks while the phase control and the shell read it, so every
// operation holds a lock of its own, made by the operating-system facade.

#include "Sercos/IDNList.hpp"

namespace Os {
class OsFacadeIf;
}

namespace Sercos {

class ConnectionConfigurationIDNList : public IDNList {
public:
    // The master's lists hold at most 100 IDNs and 1492 data bytes.
    ConnectionConfigurationIDNList(Os::OsFacadeIf& os, std::uint32_t maxIdnCount, std::uint32_t maxDataBytes);
    ~ConnectionConfigurationIDNList() override;

private:
    Os::OsFacadeIf& os_;
    Os::MutexIf* lock_;
};

} // namespace Sercos
