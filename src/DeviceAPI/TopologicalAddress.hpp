#pragma once

#include <cstdint>

namespace DeviceAPI {

// A slave's position on its bus (on Sercos 1 to 256), with a flag that says whether it
// was set. The range belongs to the bus: the Sercos side refuses other values where it
// turns the address into a slave index.
class TopologicalAddress {
public:
    TopologicalAddress() noexcept = default;
    explicit TopologicalAddress(std::uint32_t address) noexcept : value_(address), valid_(true) {}

    // The value whether valid or not.
    std::uint32_t getAsUint32() const noexcept { return value_; }
    void setAsUint32(std::uint32_t address) noexcept
    {
        value_ = address;
        valid_ = true;
    }
    bool isValid() const noexcept { return valid_; }

private:
    std::uint32_t value_ = 1;
    bool valid_ = false;
};

} // namespace DeviceAPI
