#pragma once

#include <cstdint>

namespace RefValueChain::Axis::PlcLibDefined {

// Progress of an axis reset as the PLC sees it.
class ResetState {
public:
    enum Type : std::uint32_t {
        NoResetPending = 0, // initial, and after a successful reset
        ResetRequested = 1,
        ResetRefusedOrFailed = 2
    };
};

} // namespace RefValueChain::Axis::PlcLibDefined
