#pragma once

// What the diagnostics stand-in was given. The host prints it, tests inspect it; module
// code never includes this header.
//
// The stand-in keeps the latest `Capacity` publications in a fixed ring (publishing
// allocates nothing) and counts the older ones it had to drop.

#include <array>
#include <cstddef>
#include <cstdint>
#include <ostream>
#include <vector>

namespace Support::Diagnostics {

struct Publication {
    std::uint64_t sequence = 0; // 1 for the first publication since the last clear()
    bool withParameters = false;
    std::uint32_t componentId = 0;
    std::uint32_t sourceComponentId = 0;
    std::uint32_t dictionaryId = 0;
    std::uint32_t messageIndex = 0;
    std::array<std::uint64_t, 4> parameters{}; // all 0 without parameters
    std::uint32_t typeFlags = 0;

    bool operator==(const Publication&) const = default;
};

inline constexpr std::size_t Capacity = 512;

// The kept publications, oldest first.
std::vector<Publication> published();
// Publications dropped because the ring was full.
std::uint64_t droppedCount() noexcept;
// Forgets everything and restarts the sequence at 1.
void clear() noexcept;

// One line for each kept publication, after a heading with the counts.
void print(std::ostream& os);
void print(std::ostream& os, const Publication& publication);

// Test hook: the result both calls return from now on (0 restores the normal answer).
// The publication is recorded either way.
void setPublishResult(std::int32_t result) noexcept;

} // namespace Support::Diagnostics
