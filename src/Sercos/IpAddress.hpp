#pragma once

// The IPv4 configuration (address, netmask, gateway) of a Sercos slave or of the master,
// with the 8-byte image the Sercos IP parameters carry: current length 4 and maximum
// length 4 (16 bits each, processor byte order), then the address, most significant
// byte first. 172.20.0.1 gives 04 00 04 00 AC 14 00 01.

#include "DeviceAPI/IpAddress.hpp"

#include <cstdint>
#include <string>
#include <vector>

namespace Sercos {

class IpAddress : public DeviceAPI::IpAddress {
public:
    IpAddress() = default;
    // Dotted texts, read as the device IP address reads them; a component of 256 or more
    // throws DeviceAPI::DeviceApiDataTypeException_StringRepresentsNoIpAddress. An empty
    // text is 0.
    IpAddress(std::string ip, std::string netmask, std::string gateway);
    IpAddress(std::uint32_t ip, std::uint32_t netmask, std::uint32_t gateway) noexcept;
    ~IpAddress() override = default;

    std::vector<unsigned char> getIpVarIdn() const { return convertToIpIdn(ipAddress); }
    std::vector<unsigned char> getNetmaskVarIdn() const { return convertToIpIdn(netmask); }
    std::vector<unsigned char> getGatewayVarIdn() const { return convertToIpIdn(gateway); }
    std::vector<unsigned char> convertToIpIdn(unsigned int value) const;
};

} // namespace Sercos
