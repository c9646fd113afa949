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
    // Shows one of the LED states 0 to 3 on the LED with that id; false when the
    // controller has no such LED or the state is not one of the four.
    virtual bool setLedState(std::int32_t ledId, std::int32_t state) = 0;
};
