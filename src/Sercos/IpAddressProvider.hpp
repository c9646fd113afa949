#pragma once

// The master's own IP configuration on the Sercos port and the pool of addresses in use
// on the Sercos subnet, so that every slave gets a distinct address. Runs on the phase
// state machine task; no lock.

#include "Sercos/IpAddress.hpp"

#include <set>

namespace Sercos::Master {
class VXWorksIfLibAdapterIf;
}

namespace Sercos {

class IpAddressProvider {
public:
    explicit IpAddressProvider(Sercos::Master::VXWorksIfLibAdapterIf& adapter);
    virtual ~IpAddressProvider() = default;

    virtual IpAddress getMasterIp() const { return master_; }
    // Empties the pool, reads the master's configuration again and puts it back.
    virtual void releaseAllSlaveIps();
    // The next free address from network + 1, with the master's netmask and the master as
    // gateway. None left before the subnet's broadcast address throws
    // SercosPhysicalSlaveException_NoFreeIpAddress.
    virtual IpAddress requestSlaveIp();
    // An address a device brings; one in use throws IpAlreadyInUseBySercosMaster or
    // IpAlreadyInUseByOtherSlave and leaves the pool.
    virtual void addManuallyConfiguredIpAddressToThePool(IpAddress address);
    // Reads the master's configuration again; the pool stays.
    void refreshMasterIp();

    std::size_t getPoolSize() const { return pool_.size(); }

private:
    struct ByAddress {
        bool operator()(const IpAddress& a, const IpAddress& b) const { return a.ipAddress < b.ipAddress; }
    };

    Sercos::Master::VXWorksIfLibAdapterIf& adapter_;
    IpAddress master_;
    std::set<IpAddress, ByAddress> pool_;
};

} // namespace Sercos
