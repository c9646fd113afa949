#pragma once

// The Sercos bus state on one LED of the controller: which LED is a runtime setting, the
// colours and blink patterns are the PLC platform's. State changes come from the phase
// state machine task; no lock.

#include <cstdint>

class LedStates {
public:
    enum Type : std::int32_t { NotRunning = 0, Processing = 1, Running = 2, Error = 3 };
};

class SercosStateLed {
public:
    SercosStateLed() = default;

    // An id of 1 or more selects the LED; 0 or a negative id changes nothing.
    void setPlatform(std::int32_t ledId);
    // Without an LED id nothing is shown.
    void setState(LedStates::Type state);
    void setNotRunningState() { setState(LedStates::NotRunning); }
    void setProcessingState() { setState(LedStates::Processing); }
    void setRunningState() { setState(LedStates::Running); }
    void setErrorState() { setState(LedStates::Error); }

    std::int32_t getLedId() const { return ledId_; }

private:
    std::int32_t ledId_ = 0;
};
