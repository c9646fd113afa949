#pragma once

// The 32-bit word by which the PLC names a kernel object (an axis, a job, a movement
// monitor, a multi-axis element). Only the handle manager that issued it turns it back
// into the object: a handle is never cast to an address.

#include <cstdint>

namespace Util {

template <typename T>
class Handle {
public:
    // A handle is the key under which its object is registered, scrambled with this
    // constant; keys are never 0, so this value itself never names an object.
    static constexpr std::uint32_t Scramble = 0xE51D359Cu;

    // Names no object.
    constexpr Handle() noexcept = default;
    // The word as the PLC holds it.
    constexpr explicit Handle(std::uint32_t value) noexcept : value_(value) {}

    static constexpr Handle fromKey(std::uint32_t key) noexcept { return Handle(key ^ Scramble); }
    constexpr std::uint32_t getKey() const noexcept { return value_ ^ Scramble; }

    constexpr std::uint32_t getValue() const noexcept { return value_; }

    friend constexpr bool operator==(const Handle&, const Handle&) noexcept = default;

private:
    std::uint32_t value_ = 0;
};

} // namespace Util
