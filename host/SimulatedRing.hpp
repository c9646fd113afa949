#pragma once

// The simulated Sercos ring the host puts behind the module's bus master: read from a
// topology file, or the default ring of two drives.

#include <cstdint>
#include <ostream>
#include <string>

namespace Host {

// Installs the ring described by the file, before the module starts. A refused file is
// reported on err ("topology line N: reason") and nothing is installed. A ring without a
// clock= key runs on the master's simulated cycle, as the default ring does.
bool installRingFromFile(const std::string& path, std::ostream& err);
// Installs the default ring of two drives on a simulated bus: the ring runs one cycle per
// cycle of the master, whose simulated cycle is its time base.
bool installSimulatedDefaultRing(std::ostream& err);
// Whether --cycle-us names a Sercos cycle time this host can simulate; the reason on err.
bool checkCycleTimeOption(double microseconds, std::ostream& err);
// The cycle time the installed ring runs from CP3 on, unless --cycle-us sets another.
std::uint32_t ringCycleTime();
// Whether the installed ring's telegrams fit that cycle time on the wire, with the cyclic
// data of the demo's bus drive when the demo makes one (busDrive names it; null: none), as
// the master lays them out in CP2. Otherwise the time they need on err, the cycle time
// named as --cycle-us when fromOption.
bool ringFitsCycleTime(std::uint32_t nanoseconds, bool fromOption, const char* busDrive, std::ostream& err);
// Prints the ring the hardware manager runs.
void showRing(std::ostream& os);

} // namespace Host
