#pragma once

// What the tests of the hardware manager share: rings from topology text, the error
// number of a refused call, and a service channel request run to its end.

#include "Sercos/IDN.hpp"
#include "SercosHw/CoSeMaException.hpp"
#include "SercosHw/testing/MiniMaster.hpp"
#include "SercosHw/testing/SercosHwTestHooks.hpp"
#include "SercosSim/Topology.hpp"

#include <algorithm>
#include <cstdint>
#include <sstream>
#include <string>

namespace SercosHwTest {

using Sercos::Master::CoSeMa::CoSeMaResult;
using Sercos::Master::CoSeMa::ServiceChannelOperation;
using Sercos::Master::CoSeMa::testing::MiniMaster;

inline SercosSim::Ring& install(const std::string& topology)
{
    std::istringstream text(topology);
    return Sercos::Master::CoSeMa::testing::installRing(SercosSim::Topology::parse(text));
}

// The error number of the CoSeMaException the call throws; 0 when it throws none.
template <typename Call>
int errorNumberOf(Call&& call)
{
    try {
        call();
    } catch (const Sercos::Master::CoSeMa::CoSeMaException& error) {
        return error.getErrorNumber();
    }
    return 0;
}

struct SvcOutcome {
    std::int32_t result = 0;
    // Cycles from the start until the poll that reported the end.
    std::uint32_t cycles = 0;
};

// Starts a request and polls after every cycle until it is no longer busy.
inline SvcOutcome runRequest(MiniMaster& master, std::uint32_t deviceIndex, ServiceChannelOperation::Type operation,
                             const Sercos::IDN& idn, std::uint16_t element, void* data, std::uint32_t length,
                             std::uint32_t maxCycles = 200)
{
    auto& hardware = master.hardware();
    SvcOutcome outcome;
    outcome.result = hardware.svcStart(deviceIndex, operation, idn.getIdnNumber(), element,
                                       static_cast<std::uint16_t*>(data), length);
    if (outcome.result != 0) {
        return outcome;
    }
    do {
        master.cycle();
        ++outcome.cycles;
        outcome.result = hardware.svcPoll(deviceIndex);
    } while (outcome.result == CoSeMaResult::Busy && outcome.cycles < maxCycles);
    return outcome;
}

// A 32-bit value read or written through the service channel.
struct Word32 {
    std::uint32_t value = 0;
};

// A buffer in the Sercos list layout with guard bytes behind its declared maximum.
template <std::size_t Capacity>
struct ListBuffer {
    std::uint16_t current = 0;
    std::uint16_t maximum = Capacity;
    std::uint8_t data[Capacity]{};
    std::uint8_t guard[16];

    ListBuffer() { std::fill(std::begin(guard), std::end(guard), 0xEE); }
    std::string text() const { return std::string(reinterpret_cast<const char*>(data), std::min<std::size_t>(current, Capacity)); }
    bool guardIntact() const
    {
        return std::all_of(std::begin(guard), std::end(guard), [](std::uint8_t b) { return b == 0xEE; });
    }
};

} // namespace SercosHwTest
