#pragma once

// How long a ring may take from NRT to CP4 on a loaded machine; shared by the host's own
// wait and the PLC program's, which learns the ring through the externals.

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>

namespace Host {

// Most of it is service-channel work per slave at 1 ms up to CP2, the rest a few hundred
// cycles per slave at the ring's own cycle time from CP3 on. Measured on a quiet machine:
// about 0.34 s per drive at 1 ms; three times that per slave leaves room for a loaded one.
inline std::chrono::milliseconds busWaitTimeout(std::size_t slaves, std::uint32_t cycleTimeNs)
{
    const std::chrono::milliseconds base{10000};
    const auto perSlave = std::chrono::milliseconds(1000) +
                          std::chrono::milliseconds(static_cast<std::int64_t>(cycleTimeNs) * 40 / 1000000);
    return base + perSlave * static_cast<std::int64_t>(std::max<std::size_t>(slaves, 1));
}

} // namespace Host
