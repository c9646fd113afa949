#include "SimulatedRing.hpp"
#include "DemoRingWireTime.hpp"

#include "SercosHw/testing/SercosHwTestHooks.hpp"
#include "SercosSim/Topology.hpp"
#include "Support/Exception.hpp"

#include <cmath>
#include <cstdint>

namespace Host {

namespace {

// The one clock of the host's rings, with or without a topology file.
constexpr SercosSim::ClockMode DefaultClock = SercosSim::ClockMode::masterDriven;

// The shortest cycle the host simulates: its cycles are timer and thread wake-ups of the
// operating system, and shorter ones ran at twice their period and more even on a quiet
// machine (125 us at about 220 us, 31.25 us at about 120 us).
constexpr std::uint32_t MinimumCycleNs = 250000;

// What the parser takes but the host cannot run: a manual clock is stepped by tests, and
// nobody steps it here.
bool checkRunnable(const SercosSim::Topology& topology, const std::string& path, std::ostream& err)
{
    if (topology.clock == SercosSim::ClockMode::manual) {
        err << "zv-host: topology file '" << path
            << "': clock=manual is stepped by tests, zv-host runs free or master\n";
        return false;
    }
    if (topology.cycleTimeNs < MinimumCycleNs) {
        err << "zv-host: topology file '" << path << "': cycle " << static_cast<double>(topology.cycleTimeNs) / 1000.0
            << " us is shorter than the 250 us this host can simulate\n";
        return false;
    }
    return true;
}

} // namespace

bool installRingFromFile(const std::string& path, std::ostream& err)
{
    try {
        const SercosSim::Topology topology = SercosSim::Topology::parseFile(path, DefaultClock);
        if (!checkRunnable(topology, path, err)) {
            return false;
        }
        Sercos::Master::CoSeMa::testing::installRing(topology);
        return true;
    } catch (const Util::Exception& error) {
        err << "zv-host: " << error.what() << "\n";
        return false;
    }
}

bool installSimulatedDefaultRing(std::ostream& err)
{
    try {
        SercosSim::Topology topology = SercosSim::Topology::defaultTopology();
        topology.clock = DefaultClock;
        Sercos::Master::CoSeMa::testing::installRing(topology);
        return true;
    } catch (const Util::Exception& error) {
        err << "zv-host: " << error.what() << "\n";
        return false;
    }
}

bool checkCycleTimeOption(double microseconds, std::ostream& err)
{
    const double nanoseconds = microseconds * 1000.0;
    if (!(nanoseconds > 0.0) || nanoseconds > 65000000.0 || std::fabs(nanoseconds - std::round(nanoseconds)) > 1e-3 ||
        !SercosSim::isValidCycleTime(static_cast<std::uint32_t>(std::lround(nanoseconds)))) {
        err << "zv-host: --cycle-us " << microseconds
            << " is no Sercos cycle time this host runs (a multiple of 250 up to 65000)\n";
        return false;
    }
    if (nanoseconds < MinimumCycleNs) {
        err << "zv-host: --cycle-us " << microseconds << " is shorter than the 250 us this host can simulate\n";
        return false;
    }
    return true;
}

std::uint32_t ringCycleTime() { return Sercos::Master::CoSeMa::testing::ring().topology().cycleTimeNs; }

bool ringFitsCycleTime(std::uint32_t nanoseconds, bool fromOption, const char* busDrive, std::ostream& err)
{
    const auto slaves = static_cast<std::uint32_t>(Sercos::Master::CoSeMa::testing::ring().slaveCount());
    if (demoRingFits(slaves, busDrive != nullptr, nanoseconds)) {
        return true;
    }
    const double cycleUs = static_cast<double>(nanoseconds) / 1000.0;
    err << "zv-host: ";
    if (fromOption) {
        err << "--cycle-us " << cycleUs << ": ";
    }
    err << "the ring's " << slaves << " slaves";
    if (busDrive != nullptr) {
        err << " and " << busDrive;
    }
    err << " need " << (demoRingWireNs(slaves, busDrive != nullptr) + 999) / 1000 << " us on the wire";
    if (!fromOption) {
        err << ", more than its cycle of " << cycleUs << " us";
    }
    err << "\n";
    return false;
}

void showRing(std::ostream& os) { Sercos::Master::CoSeMa::testing::ring().show(os); }

} // namespace Host
