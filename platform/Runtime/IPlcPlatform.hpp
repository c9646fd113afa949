#pragma once

// The PLC platform as the module sees it: facts about the controller it runs on. The
// runtime puts its platform object into spInstance before it loads the module.

#include <cstdint>

class IPlcPlatform {
public:
    // Never null: the stand-in's own platform unless a test put another one in.
    static IPlcPlatform* spInstance;

    virtual ~IPlcPlatform() = default;

    // The controller's device id.
    virtual std::uint32_t getDeviceID() = 0;
};
