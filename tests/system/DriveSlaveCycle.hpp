#pragma once

// What a drive slave of the simulated ring received and reported in the ring's last cycle,
// read from the slave itself: what the master sees of it may be a telegram older, or none.

#include "Sercos/IDN.hpp"
#include "SercosSim/Ring.hpp"

#include <cstddef>
#include <cstdint>

namespace SystemTest {

struct DriveSlaveCycle {
    std::uint64_t ringCycle = 0;
    std::int32_t command = 0;     // position command, increments
    std::int32_t feedback = 0;    // position, increments
    std::int32_t velocityRpm = 0; // velocity feedback
    std::uint16_t control = 0;
    std::uint16_t status = 0;
};

// Read under the ring's lock.
inline DriveSlaveCycle lastCycleOf(SercosSim::Ring& ring, std::size_t slave)
{
    const SercosSim::Ring::Lock held = ring.lock();
    const SercosSim::ParameterStore& parameters = ring.slave(slave).parameters();
    const auto value = [&](const Sercos::IDN& idn) { return parameters.find(idn)->asInteger(); };
    DriveSlaveCycle last;
    last.ringCycle = ring.cycle();
    last.command = static_cast<std::int32_t>(value(Sercos::IDN::SetPos));
    last.feedback = static_cast<std::int32_t>(value(Sercos::IDN::ActPos));
    last.velocityRpm = static_cast<std::int32_t>(value(Sercos::IDN::ActVel));
    last.control = static_cast<std::uint16_t>(value(Sercos::IDN::DriveControl));
    last.status = static_cast<std::uint16_t>(value(Sercos::IDN::DriveStatus));
    return last;
}

} // namespace SystemTest
