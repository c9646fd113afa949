#pragma once

#include <cstdint>

namespace DeviceAPI {

// The address a slave answers to on its bus (on Sercos the Sercos address, 0 to 511),
// with a flag that says whether it was set. The Sercos side enforces the range.
class BusSpecificDeviceAddress {
public:
    BusSpecificDeviceAddress() noexcept = default;
    explicit BusSpecificDeviceAddress(std::uint16_t address) noexcept : value_(address), valid_(true) {}

    // The value whether valid or not.
    std::uint16_t getAsUint16() const noexcept { return value_; }
    void setAsUint16(std::uint16_t address) noexcept
    {
        value_ = address;
        valid_ = true;
    }
    bool isValid() const noexcept { return valid_; }

private:
    std::uint16_t value_ = 0;
    bool valid_ = false;
};

} // namespace DeviceAPI
