#pragma once

namespace Sercos::Master {

// The service channels of all physical slaves at once: the motion task advances them once
// per cycle, the phase states enable, reset, phase down and disable them.
class ServiceChannelFacadeManagerIf {
public:
    virtual void enableServiceChannels() = 0;
    // Blocks the caller (at most 20 s) until the motion task has seen every channel
    // inactive.
    virtual void disableServiceChannelsAndWait() = 0;
    // Motion task, once per cycle after the cyclic data were written.
    virtual void processServiceChannels() = 0;
    virtual bool isServiceChannelEnabled() = 0;
    virtual void resetRequestQueue() = 0;
    virtual void initiatePhaseDownForAllServiceChannels() = 0;

    virtual ~ServiceChannelFacadeManagerIf() = default;
};

} // namespace Sercos::Master
