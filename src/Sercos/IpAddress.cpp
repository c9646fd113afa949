#include "Sercos/IpAddress.hpp"

#include "DeviceAPI/DeviceApiException.hpp"

#include <cstring>

namespace Sercos {

IpAddress::IpAddress(std::string ip, std::string mask, std::string gw)
{
    ipAddress = fromDottedText(ip);
    netmask = fromDottedText(mask);
    gateway = fromDottedText(gw);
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
    image[4] = static_cast<unsigned char>(value >> 24);
    image[5] = static_cast<unsigned char>(value >> 16);
    image[6] = static_cast<unsigned char>(value >> 8);
    image[7] = static_cast<unsigned char>(value);
    std::memcpy(image.data(), &length, sizeof(length)); // current length
    return image;
}

std::string IpAddress::toDottedText(std::uint32_t value)
{
    return std::to_string(value >> 24) + "." + std::to_string((value >> 16) & 0xFFu) + "." +
           std::to_string((value >> 8) & 0xFFu) + "." + std::to_string(value & 0xFFu);
}

std::uint32_t IpAddress::fromDottedText(const std::string& text)
{
    if (text.empty()) {
        return 0;
    }
    std::uint32_t value = 0;
    unsigned int parts = 0;
    std::size_t position = 0;
    while (parts < 4) {
        std::uint32_t part = 0;
        std::size_t digits = 0;
        while (position < text.size() && text[position] >= '0' && text[position] <= '9' && digits < 4) {
            part = part * 10u + static_cast<std::uint32_t>(text[position] - '0');
            ++position;
            ++digits;
        }
        if (digits == 0 || digits > 3 || part > 255) {
            throw DeviceAPI::DeviceApiDataTypeException_StringRepresentsNoIpAddress(text.c_str());
        }
        value = (value << 8) | part;
        ++parts;
        if (parts < 4) {
            if (position >= text.size() || text[position] != '.') {
                throw DeviceAPI::DeviceApiDataTypeException_StringRepresentsNoIpAddress(text.c_str());
            }
            ++position;
        }
    }
    if (position != text.size()) {
        throw DeviceAPI::DeviceApiDataTypeException_StringRepresentsNoIpAddress(text.c_str());
    }
    return value;
}

} // namespace Sercos
