#pragma once

#include "Os/OsFacadeIf.hpp"
#include "Sercos/Master/ServiceChannelFacadeManagerIf.hpp"

#include <atomic>

namespace Sercos::Master {

class SercosPhysicalSlaveContainerIf;

// Acts on the service channels of all physical slaves at once, walking the slave
// container: the motion task advances them once per cycle, the phase states enable,
// reset, phase down and disable them, waiting (at most 20 s) for the motion task to see
// them all inactive.
class ServiceChannelFacadeManager : public ServiceChannelFacadeManagerIf {
public:
    static constexpr unsigned int DisableTimeoutUs = 20000000u;

    ServiceChannelFacadeManager(SercosPhysicalSlaveContainerIf& container, Os::OsFacadeIf& osFacade);
    ~ServiceChannelFacadeManager() override;
    ServiceChannelFacadeManager(const ServiceChannelFacadeManager&) = delete;
    ServiceChannelFacadeManager& operator=(const ServiceChannelFacadeManager&) = delete;

    void enableServiceChannels() override;
    void disableServiceChannelsAndWait() override;
    void processServiceChannels() override;
    bool isServiceChannelEnabled() override { return enabled_.load(); }
    void resetRequestQueue() override;
    void initiatePhaseDownForAllServiceChannels() override;

    bool isDisabling() const { return disabling_.load(); }

private:
    SercosPhysicalSlaveContainerIf& container_;
    Os::OsFacadeIf& osFacade_;
    std::atomic<bool> enabled_{false};
    std::atomic<bool> disabling_{false};
    Os::BinarySemaphoreIf* disablingFinished_;
};

} // namespace Sercos::Master
