#pragma once

// Test hooks of the Sercos hardware manager stand-in. Module code never includes this.
//
// The ring is installed before the module (or a test's master) creates its hardware
// object; without one, the manager builds the default ring on first use.

#include "SercosSim/Ring.hpp"
#include "SercosSim/Topology.hpp"

#include <cstdint>

namespace Sercos::Master::CoSeMa::testing {

// Builds the ring and hands it to the hardware manager. Throws CoSeMaException while a
// master is attached, SercosSim::TopologyError for a ring that cannot be built.
SercosSim::Ring& installRing(const SercosSim::Topology& topology);
SercosSim::Ring& installDefaultRing();
// The ring the manager runs (the default one when none was installed).
SercosSim::Ring& ring();
// Buffer registrations the manager refused since the master was attached.
std::uint32_t refusedBufferRegistrations();
// The master's buffer (the address of its C-CON word) registered for that connection
// number in the present configuration; null when none is.
const std::uint16_t* registeredBuffer(std::uint32_t connectionNumber);

// The hardware manager's build type and number from now on (they then differ from the
// module's where a test wants them to); the reset gives back the built-in ones.
void setHardwareManagerBuild(std::uint32_t type, std::uint32_t number);
void resetHardwareManagerBuild();

} // namespace Sercos::Master::CoSeMa::testing
