/*
 * Converts IPv4 settings between dotted text and 32-bit numbers. Text is first split into four
 * parts, because the conversion accepts no other count, and each part then becomes one byte;
 * printing takes the bytes apart again. Address, netmask and gateway all take this path and so
 * share its limits.
 */
#include "DeviceAPI/IpAddress.hpp"

#include "DeviceAPI/DeviceApiException.hpp"

#include <cerrno>
#include <cstdlib>
#include <utility>

namespace DeviceAPI {

namespace {

constexpr std::size_t ComponentCount = 4;
constexpr unsigned long ComponentLimit = 256;

} // namespace

IpAddress::IpAddress(std::string ip, std::string mask, std::string gw)
{
    // In a constructor these virtual calls reach this class's own versions, not those of a derived
    // class.
    ipAddress = convertToNumber(splitAtDots(std::move(ip)));
    netmask = convertToNumber(splitAtDots(std::move(mask)));
    gateway = convertToNumber(splitAtDots(std::move(gw)));
}

std::string IpAddress::getIpAsString() const { return convertIntDataToDotSeperatedString(ipAddress); }

std::string IpAddress::getNetmaskAsString() const { return convertIntDataToDotSeperatedString(netmask); }

std::string IpAddress::getGatewayAsString() const { return convertIntDataToDotSeperatedString(gateway); }

void IpAddress::resetIpAddress()
{
    const std::vector<std::string> empty = splitAtDots(std::string());
    ipAddress = convertToNumber(empty);
    netmask = convertToNumber(empty);
    gateway = convertToNumber(empty);
}

unsigned int IpAddress::convertToNumber(std::vector<std::string> parts) const
{
    if (parts.size() != ComponentCount) {
        throw DeviceApiDataTypeException_StringRepresentsNoIpAddress("Wrong number of components!");
    }
    unsigned int value = 0;
    for (const std::string& part : parts) {
        // strtoul sets errno on failure but does not clear it on success, so an old error would
        // reject a good part.
        errno = 0;
        const unsigned long component = std::strtoul(part.c_str(), nullptr, 0);
        // A negative part is caught here too: strtoul turns "-1" into the largest unsigned long.
        if (errno != 0 || component >= ComponentLimit) {
            throw DeviceApiDataTypeException_StringRepresentsNoIpAddress("Component value out of range!");
        }
        value = (value << 8) | static_cast<unsigned int>(component);
    }
    return value;
}

std::vector<std::string> IpAddress::splitAtDots(std::string text) const
{
    std::vector<std::string> parts;
    parts.reserve(ComponentCount);
    for (std::size_t i = 0; i < ComponentCount; ++i) {
        const std::size_t dot = text.find('.');
        // The last part keeps whatever text is left, dots and all.
        if (dot == std::string::npos || i + 1 == ComponentCount) {
            parts.push_back(text);
        } else {
            parts.push_back(text.substr(0, dot));
            text.erase(0, dot + 1);
        }
    }
    return parts;
}

std::string IpAddress::convertIntDataToDotSeperatedString(unsigned int value)
{
    if (value == 0) {
        return std::string();
    }
    return std::to_string((value >> 24) & 0xFFu) + "." + std::to_string((value >> 16) & 0xFFu) + "." +
           std::to_string((value >> 8) & 0xFFu) + "." + std::to_string(value & 0xFFu);
}

// 0x0A010203 becomes 0x0302010A; a second call restores it.
unsigned int IpAddress::invertReadIpData(unsigned int value) noexcept
{
    return ((value & 0xFFu) << 24) | ((value & 0xFF00u) << 8) | ((value >> 8) & 0xFF00u) | ((value >> 24) & 0xFFu);
}

} // namespace DeviceAPI
