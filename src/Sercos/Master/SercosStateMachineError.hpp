#pragma once

// Failures of the phase state machine itself.

#include "Support/Exception.hpp"

namespace Sercos::Master {

// A step the current phase has no neighbour for (a desired phase above CP4, or below Init
// other than Error): no message, the code as error number. It ends the state machine task.
class SercosStateMachineError : public Util::Exception {
public:
    explicit SercosStateMachineError(int errorNumber) noexcept : Util::Exception("", errorNumber) {}
};

// A CP2 or CP3 start time asked for before the phase-up that records it.
class SercosStateMachine_TimeNotRecorded : public Util::Exception {
public:
    static constexpr int ErrorNumber = 86;
    explicit SercosStateMachine_TimeNotRecorded(const char* message) noexcept
        : Util::Exception(message, ErrorNumber)
    {
    }
};

// The master's telegrams do not fit the transmit RAM of the hardware (found in CP3).
class SercosStateMachine_ExceededTxMaxRamSize : public Util::Exception {
public:
    static constexpr int ErrorNumber = 93;
    SercosStateMachine_ExceededTxMaxRamSize() noexcept : Util::Exception("Tx Ram size was exceeded", ErrorNumber) {}
};

} // namespace Sercos::Master
