#pragma once

// Waiting for the Sercos bus to reach a phase: the host's own wait for CP4 and the shell's
// "waitForPhase". The bus comes up slave by slave over the service channel, so the time it
// may take grows with the ring; a bus that has landed in the error phase will not come up by
// itself, so the wait ends there at once with the error the master wrote into the
// controller's log on the way. Only a request for NRT leads out of the error phase: while
// the master serves one, a bus still in the error phase is on its way out, and the wait goes
// on; the master failing to leave, or the bus going into the error phase again, ends it.

#include "BusWaitTimeout.hpp"

#include "Sercos/Master/PhaseNumerical.hpp"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

namespace Sercos::Master {
class SercosMasterFacadeIf;
}

namespace Host {

enum class BusWaitEnd { reached, errorPhase, timedOut };

struct BusWaitOutcome {
    BusWaitEnd end = BusWaitEnd::timedOut;
    Sercos::Master::PhaseNumerical::Type phase = Sercos::Master::PhaseNumerical::Init;
    // The last error the master logged while the bus went into the error phase, or why it
    // could not leave it.
    std::string errorText;
    // The bus stood in the error phase with no request for NRT: nothing leads it out.
    bool errorPhaseLeftAlone = false;
    std::chrono::milliseconds waited{0};
};

// busWaitTimeout for the ring the host has installed and the master's configured cycle.
std::chrono::milliseconds busWaitTimeout(Sercos::Master::SercosMasterFacadeIf& master);

// Waits until the bus is in the target phase, in the error phase (not while it leaves one
// for NRT as asked), or the time is up.
BusWaitOutcome waitForPhase(Sercos::Master::SercosMasterFacadeIf& master, Sercos::Master::PhaseNumerical::Type target,
                            std::chrono::milliseconds timeout);

// "phase 4 reached after 2.1 s", "the bus is in the error phase (-5) after 0.2 s: <logged>",
// "phase 2 after 30.0 s, not 4: time-out".
std::string describe(const BusWaitOutcome& outcome, Sercos::Master::PhaseNumerical::Type target);

} // namespace Host
