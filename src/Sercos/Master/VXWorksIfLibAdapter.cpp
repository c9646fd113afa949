/*
 * Wraps the C calls for interface addresses, netmasks and NAT rules in methods that take and
 * return strings. Address queries share readAddress, which reports failure as a bool; the public
 * getters turn that into a fixed default, so their callers see no error. NAT calls share
 * callWithRule and hand the OS result back unchanged.
 */
#include "Sercos/Master/VXWorksIfLibAdapter.hpp"

#include "VxWorks/ifLib.hpp"
#include "VxWorks/ipnetNat.hpp"

#include <array>
#include <cstdio>
#include <vector>

namespace Sercos::Master {

namespace {

constexpr const char* ControllerEthernet = "gem0";
constexpr const char* SercosPort = "pli0";
constexpr const char* DefaultAddress = "172.20.0.1";
constexpr const char* DefaultNetmask = "255.255.255.0";
constexpr const char* DefaultGateway = "0.0.0.0";
constexpr std::size_t AddressBufferSize = 18;

bool readAddress(const char* interfaceName, std::string& address)
{
    // ifAddrGet takes a modifiable name, so the constant is copied first.
    std::array<char, AddressBufferSize> name{};
    std::snprintf(name.data(), name.size(), "%s", interfaceName);
    std::array<char, AddressBufferSize> buffer{};
    if (ifAddrGet(name.data(), buffer.data()) != 0) {
        return false;
    }
    buffer.back() = '\0';
    address = buffer.data();
    return true;
}

// The calls take modifiable texts.
int callWithRule(int (*call)(char*), const std::string& rule)
{
    // The copy lives only until the call returns.
    std::vector<char> text(rule.begin(), rule.end());
    text.push_back('\0');
    return call(text.data());
}

} // namespace

int VXWorksIfLibAdapter::removeNatRule(std::string rule) { return callWithRule(&ipnet_nat_remove_rule, rule); }

int VXWorksIfLibAdapter::addNatRule(std::string rule) { return callWithRule(&ipnet_nat_add_rule, rule); }

std::string VXWorksIfLibAdapter::getCurrentMasterIpAddress() const
{
    std::string address;
    return readAddress(ControllerEthernet, address) ? address : std::string(DefaultAddress);
}

bool VXWorksIfLibAdapter::isCurrentMasterIpAddressReadable() const
{
    std::string address;
    return readAddress(ControllerEthernet, address);
}

std::string VXWorksIfLibAdapter::getCurrentSercosMasterIpAddress() const
{
    std::string address;
    return readAddress(SercosPort, address) ? address : std::string(DefaultAddress);
}

std::string VXWorksIfLibAdapter::getCurrentSercosMasterNetmask() const
{
    std::array<char, AddressBufferSize> name{};
    std::snprintf(name.data(), name.size(), "%s", SercosPort);
    int mask = 0;
    if (ifMaskGet(name.data(), &mask) != 0) {
        return DefaultNetmask;
    }
    // A mask such as 0xFFFFFF00 is negative as an int; the cast keeps its bits.
    return Sercos::IpAddress::convertIntDataToDotSeperatedString(static_cast<std::uint32_t>(mask));
}

std::string VXWorksIfLibAdapter::getCurrentSercosMasterGateway() const { return DefaultGateway; }

Sercos::IpAddress VXWorksIfLibAdapter::getCurrentSercosMasterIpConfig() const
{
    // Address and netmask fall back independently, so a real address can be paired with the
    // default netmask.
    return Sercos::IpAddress(getCurrentSercosMasterIpAddress(), getCurrentSercosMasterNetmask(),
                             getCurrentSercosMasterGateway());
}

} // namespace Sercos::Master

// C linkage keeps the name unmangled, so the shell can find it.
extern "C" void printIpConfOfSercosMasterViaVxWorks()
{
    const Sercos::Master::VXWorksIfLibAdapter adapter;
    std::printf("Ethernet 2 IP: %s %s %s\n", adapter.getCurrentSercosMasterIpAddress().c_str(),
                adapter.getCurrentSercosMasterNetmask().c_str(), "0.0.0.0");
}
