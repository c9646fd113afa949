#pragma once

// The IPv4 configuration of a bus device: address, netmask and gateway, each a 32-bit
// number with the first dotted component in the most significant byte (10.1.2.3 is
// 0x0A010203). The value 0 means that no address is set and prints as the empty text.

#include <cstdint>
#include <string>
#include <vector>

namespace DeviceAPI {

class IpAddress {
public:
    // All three unset.
    IpAddress() noexcept = default;
    // Each text is split at its dots and converted (see splitAtDots and convertToNumber);
    // a component of 256 or more throws DeviceApiDataTypeException_StringRepresentsNoIpAddress
    // "Component value out of range!". An empty text gives 0.
    IpAddress(std::string ip, std::string netmask, std::string gateway);
    IpAddress(const IpAddress&) = default;
    IpAddress& operator=(const IpAddress&) = default;
    virtual ~IpAddress() = default;

    virtual std::string getIpAsString() const;
    virtual std::string getNetmaskAsString() const;
    virtual std::string getGatewayAsString() const;
    // Sets all three to 0 (the value the empty text converts to).
    virtual void resetIpAddress();
    // Four parts, each read as strtoul reads it with base 0 (decimal, 0x hexadecimal, a
    // leading 0 octal; it stops at the first character that does not fit, an empty part is
    // 0). Another number of parts throws "Wrong number of components!", a part of 256 or
    // more (or one the library cannot represent) "Component value out of range!", both as
    // DeviceApiDataTypeException_StringRepresentsNoIpAddress.
    virtual unsigned int convertToNumber(std::vector<std::string> parts) const;
    // Always four parts: a text with fewer dots repeats its last component
    // ("1.2.3" gives 1/2/3/3), one with more keeps the rest in the fourth ("1.2.3.4.5"
    // gives 1/2/3/4.5).
    virtual std::vector<std::string> splitAtDots(std::string text) const;

    // The dotted text of any 32-bit value; 0 gives the empty text.
    static std::string convertIntDataToDotSeperatedString(unsigned int value);
    // The four bytes in reverse order, for a value the network stack hands over in the
    // other byte order.
    static unsigned int invertReadIpData(unsigned int value) noexcept;

    std::uint32_t ipAddress = 0;
    std::uint32_t netmask = 0;
    std::uint32_t gateway = 0;
};

} // namespace DeviceAPI
