#pragma once

// The PLC platform's facts as the runtime components ask for them.

#include <cstdint>

class ISysPlcPlatform {
public:
    virtual ~ISysPlcPlatform() = default;

    // Non-zero while the controller runs in debug mode.
    virtual std::int32_t SysPlcPlatformIsDebugMode() = 0;
};

// The same as a plain call.
std::int32_t SysPlcPlatformIsDebugMode();
