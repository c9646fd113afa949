#pragma once

// Names a runtime event for the PLC: the event id and the id of the component that
// provides the event, as two 32-bit words in this order (the PLC holds the same pair).

#include <cstdint>

namespace Util {

struct EventIdentifier {
    std::uint32_t eventId = 0;
    std::uint32_t componentId = 0;
};

} // namespace Util
