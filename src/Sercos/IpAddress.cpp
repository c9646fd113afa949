/*
 * Takes the address, netmask and gateway as texts, which the base class reads, or directly as
 * numbers, and turns one such number into the eight-byte image for Sercos.
 */
#include "Sercos/IpAddress.hpp"

#include <cstring>
#include <utility>

namespace Sercos {

IpAddress::IpAddress(std::string ip, std::string mask, std::string gw)
    : DeviceAPI::IpAddress(std::move(ip), std::move(mask), std::move(gw))
{
}

IpAddress::IpAddress(std::uint32_t ip, std::uint32_t mask, std::uint32_t gw) noexcept
{
    ipAddress = ip;
    netmask = mask;
    gateway = gw;
}

std::vector<unsigned char> IpAddress::convertToIpIdn(unsigned int value) const
{
    std::vector<unsigned char> image(8, 0);
    const std::uint16_t length = 4;
    std::memcpy(image.data() + 2, &length, sizeof(length)); // maximum length
    // The shifts fix the byte order of the address on every processor, while the two lengths are
    // copied as the processor stores them.
    image[4] = static_cast<unsigned char>(value >> 24);
    image[5] = static_cast<unsigned char>(value >> 16);
    image[6] = static_cast<unsigned char>(value >> 8);
    image[7] = static_cast<unsigned char>(value);
    std::memcpy(image.data(), &length, sizeof(length)); // current length
    return image;
}

} // namespace Sercos
