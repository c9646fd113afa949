#pragma once

// Counts that a long run takes through their wrap (the motion cycle counter every 2^32
// cycles, a drive's position in increments, a connection's sequence number) say where one
// value lies from another only as the counter ran: by their distance, never by their raw
// values, which start again from the bottom after the wrap.

#include <cstdint>
#include <type_traits>

namespace Util {

// The last count something was done for, remembered in 64 bits: NoCountYet, which no
// count of a 32-bit counter equals, says that nothing was done yet, so that no count, not
// even 0 once the counter has wrapped, reads as done already.
inline constexpr std::uint64_t NoCountYet = ~std::uint64_t{0};

// How far the counter ran from `from` to `to`: negative when `to` came before `from`. Holds
// while the two lie less than half the counter's range apart.
template <typename T>
constexpr std::make_signed_t<T> countDistance(T from, T to) noexcept
{
    static_assert(std::is_integral_v<T> && !std::is_same_v<T, bool>);
    using Unsigned = std::make_unsigned_t<T>;
    const auto ran = static_cast<Unsigned>(static_cast<Unsigned>(to) - static_cast<Unsigned>(from));
    return static_cast<std::make_signed_t<T>>(ran);
}

// Whether the counter reaches `count` on its way from `from` to `to`, both included: a range
// whose end lies below its start runs across the wrap.
template <typename T>
constexpr bool isCountWithin(T count, T from, T to) noexcept
{
    static_assert(std::is_integral_v<T> && std::is_unsigned_v<T> && !std::is_same_v<T, bool>);
    return static_cast<T>(count - from) <= static_cast<T>(to - from);
}

} // namespace Util
