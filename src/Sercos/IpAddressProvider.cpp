/*
 * Hands out addresses in the master's subnet by trying candidates from the bottom up and inserting
 * each into the pool until one is new. The pool compares the addresses alone, so a failed
 * insertion means that the address is taken, whatever its netmask. The constructor and
 * releaseAllSlaveIps put the master's own entry in, which keeps it from being given to a slave.
 */
#include "Sercos/IpAddressProvider.hpp"

#include "Sercos/Master/SercosPhysicalSlaveException.hpp"
#include "Sercos/Master/VXWorksIfLibAdapterIf.hpp"

namespace Sercos {

IpAddressProvider::IpAddressProvider(Sercos::Master::VXWorksIfLibAdapterIf& adapter)
    : adapter_(adapter), master_("172.20.0.1", "255.255.255.0", "0.0.0.0")
{
    refreshMasterIp();
    pool_.insert(master_);
}

void IpAddressProvider::refreshMasterIp()
{
    const IpAddress current = adapter_.getCurrentSercosMasterIpConfig();
    master_.ipAddress = current.ipAddress;
    master_.netmask = current.netmask;
    master_.gateway = current.gateway;
}

void IpAddressProvider::releaseAllSlaveIps()
{
    pool_.clear();
    // Refreshed before the insertion so that the pool holds the master's current address.
    refreshMasterIp();
    pool_.insert(master_);
}

IpAddress IpAddressProvider::requestSlaveIp()
{
    const std::uint32_t network = master_.ipAddress & master_.netmask;
    const std::uint32_t broadcast = network | ~master_.netmask;
    // The subnet's own broadcast address, and anything past it, is no slave's.
    for (std::uint64_t candidate = std::uint64_t{network} + 1; candidate < broadcast; ++candidate) {
        const IpAddress entry(static_cast<std::uint32_t>(candidate), master_.netmask, master_.ipAddress);
        if (pool_.insert(entry).second) {
            return entry;
        }
    }
    throw Sercos::Master::SercosPhysicalSlaveException_NoFreeIpAddress("No free IP address in the Sercos subnet");
}

void IpAddressProvider::addManuallyConfiguredIpAddressToThePool(IpAddress address)
{
    if (pool_.insert(address).second) {
        return;
    }
    if (address.ipAddress == master_.ipAddress) {
        throw Sercos::Master::SercosPhysicalSlaveException_IpAlreadyInUseBySercosMaster("");
    }
    throw Sercos::Master::SercosPhysicalSlaveException_IpAlreadyInUseByOtherSlave("");
}

} // namespace Sercos
