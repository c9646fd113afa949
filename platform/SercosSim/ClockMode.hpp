#pragma once

// What drives the cycles of a simulated ring.
//   freeRunning: a thread of its own ("tSercosRing") on absolute deadlines, raising the
//                cycle interrupt from CP0 on;
//   masterDriven: one cycle per end-of-cycle call of the hardware manager, no interrupt,
//                the bus reports itself simulated and its current cycle time is the
//                configured one in every phase (the master's simulated cycle);
//   manual:      tests step virtual cycles; each step raises the interrupt as a
//                free-running ring would.

namespace SercosSim {

enum class ClockMode { freeRunning, masterDriven, manual };

inline const char* clockModeName(ClockMode mode)
{
    switch (mode) {
    case ClockMode::freeRunning:
        return "free";
    case ClockMode::masterDriven:
        return "master";
    case ClockMode::manual:
        return "manual";
    }
    return "?";
}

} // namespace SercosSim
