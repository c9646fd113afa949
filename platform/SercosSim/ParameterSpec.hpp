#pragma once

// How one parameter of a simulated slave is set up: from the slave's defaults or from a
// "param" line of a topology file.

#include "Sercos/IDN.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace SercosSim {

// How a procedure command ends after its running time: executed (3), failed (15),
// interrupted (5), or with a data status set by the topology's `command=status:N` (a
// faulty slave's 0, 9, 170...).
enum class CommandOutcome { execute, fail, interrupt, status };

struct ParameterSpec {
    Sercos::IDN idn;
    std::uint32_t attribute = 0;
    // Operation data, little-endian: the bytes of a fixed value, or the elements of a list.
    std::vector<std::uint8_t> value;
    // Lists: the most bytes the list may hold (at least the value's).
    std::uint16_t maxListBytes = 0;
    std::optional<std::string> name;
    std::optional<std::string> unit;
    std::optional<std::int64_t> minimum;
    std::optional<std::int64_t> maximum;
    // Not writable over the service channel in any phase.
    bool readOnly = false;
    bool mdtConfigurable = false;
    bool atConfigurable = false;
    // Procedure commands: running time in cycles and how they end.
    std::uint32_t commandCycles = 2;
    CommandOutcome commandOutcome = CommandOutcome::execute;
    // The data status of CommandOutcome::status.
    std::uint32_t commandEndStatus = 0;
};

} // namespace SercosSim
