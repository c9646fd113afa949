#pragma once

// The wire time of the ring as the demos run it. The simulated hardware lays out the
// telegrams when the bus enters CP2 and refuses them there when they do not fit the cycle:
// the host asks the same question of the same wire model before anything starts, with
// what the demos add to the ring's bare telegrams.

#include "SercosSim/WireTime.hpp"

#include <cstdint>

namespace Host {

// What the demos' bus drive (the PLC demo's drive D, the axis demo's with --bus-drive)
// carries in its two connections as a bus drive maps them by default: the MDT one the
// connection control word, the drive control word and the position command (2 + 2 + 4
// bytes), the AT one the connection control word, the status word and the position
// feedback (2 + 2 + 4).
inline constexpr std::uint32_t BusDriveMdtBytes = 2 + 2 + 4;
inline constexpr std::uint32_t BusDriveAtBytes = 2 + 2 + 4;

struct DemoRingWire {
    std::uint32_t mdtBytes;
    std::uint32_t atBytes;
};

constexpr DemoRingWire demoRingWire(std::uint32_t slaves, bool busDrive)
{
    const std::uint32_t bare = slaves * SercosSim::Wire::BytesPerSlaveAndTelegramKind;
    return {bare + (busDrive ? BusDriveMdtBytes : 0), bare + (busDrive ? BusDriveAtBytes : 0)};
}

// Nanoseconds the ring's telegrams take on the wire in each cycle.
constexpr std::uint64_t demoRingWireNs(std::uint32_t slaves, bool busDrive)
{
    const DemoRingWire wire = demoRingWire(slaves, busDrive);
    return SercosSim::Wire::cycleNs(slaves, wire.mdtBytes, wire.atBytes);
}

// Whether they fit the cycle time (and the telegrams the master sends per cycle).
constexpr bool demoRingFits(std::uint32_t slaves, bool busDrive, std::uint32_t cycleTimeNs)
{
    const DemoRingWire wire = demoRingWire(slaves, busDrive);
    return SercosSim::Wire::fits(slaves, wire.mdtBytes, wire.atBytes, cycleTimeNs);
}

} // namespace Host
