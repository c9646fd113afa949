#pragma once

// What the rest of the module asks of the Sercos bus master.

#include <cstdint>

namespace Sercos::Master {

class SercosMasterFacadeIf {
public:
    virtual ~SercosMasterFacadeIf() = default;

    // The motion cycle's counter: one more for every processed motion cycle.
    virtual std::uint32_t getCycleCounter() const = 0;
};

} // namespace Sercos::Master
