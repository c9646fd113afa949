#pragma once

// One end of a connection in a simulated slave: what the hardware configured into the
// slave's S-0-1050 instance, and once the slave accepted it, where its data lie in the
// telegram image and in the slave's parameters.

#include <cstdint>
#include <utility>
#include <vector>

namespace SercosSim {

struct SlaveConnectionConfig {
    std::uint32_t connectionNumber = 0;
    bool producer = false;
    // 1 MDT, 2 AT.
    std::uint8_t telegramType = 1;
    std::uint16_t setup = 0;
    // Bytes of the connection, its C-CON included.
    std::uint16_t connectionLength = 2;
    std::uint32_t producerCycleTimeNs = 0;
    std::uint16_t allowedDataLosses = 1;
    // IDN numbers with their data lengths, in mapping order.
    std::vector<std::pair<std::uint32_t, std::uint16_t>> idns;
};

struct SlaveConnectionEnd {
    struct Binding {
        std::uint8_t* parameterData;
        std::uint32_t imageOffset;
        std::uint16_t length;
    };

    SlaveConnectionConfig config;
    std::uint32_t instance = 0;

    // Set when the slave accepted the configuration.
    bool compiled = false;
    std::uint32_t imageOffset = 0;
    std::vector<Binding> bindings;

    // Supervision of a consumed connection and the produced C-CON.
    std::uint16_t lastReceived = 0;
    bool seenValid = false;
    std::uint32_t consecutiveLosses = 0;
    std::uint16_t produced = 0;
    // The C-CON and loss counter as the slave shows them (S-0-1050.i.8 and .12).
    std::uint8_t* connectionControlParameter = nullptr;
    std::uint8_t* lossCounterParameter = nullptr;
};

} // namespace SercosSim
