#pragma once

#include <cstdint>

namespace Sercos::Master {

// Where one slave's ids stand: those its requests and its procedure commands are handed
// next (each the first of its kind that no live one carries from there on).
struct ServiceChannelIds {
    std::uint32_t requests = 0;
    std::uint32_t commands = 0;
};

} // namespace Sercos::Master
