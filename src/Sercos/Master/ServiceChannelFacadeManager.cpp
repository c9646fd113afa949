#include "Sercos/Master/ServiceChannelFacadeManager.hpp"

#include "Sercos/Master/PhysicalSlaveHold.hpp"
#include "Sercos/Master/SercosPhysicalSlaveCompleteIf.hpp"
#include "Sercos/Master/SercosPhysicalSlaveContainerIf.hpp"
#include "Sercos/Master/ServiceChannelFacadeIf.hpp"
#include "Support/Exception.hpp"
#include "Util/Trace.hpp"

namespace Sercos::Master {

namespace {
constexpr int TraceInstance = 3;
}

ServiceChannelFacadeManager::ServiceChannelFacadeManager(SercosPhysicalSlaveContainerIf& container,
                                                         Os::OsFacadeIf& osFacade)
    : container_(container),
      osFacade_(osFacade),
      disablingFinished_(osFacade.createBinarySemaphore(0, "waitForDisablingFinishedSemaphore"))
{
}

ServiceChannelFacadeManager::~ServiceChannelFacadeManager()
{
    if (disablingFinished_ != nullptr) {
        osFacade_.deleteSemaphore(disablingFinished_);
    }
}

void ServiceChannelFacadeManager::enableServiceChannels()
{
    ZV_TRACE_INFO(TraceInstance) << "Enable SVCs";
    enabled_ = true;
    for (auto slave = container_.beginSlave(); slave != container_.endSlave(); ++slave) {
        if (*slave != nullptr) {
            (*slave)->getServiceChannelFacade().enable();
        }
    }
}

void ServiceChannelFacadeManager::disableServiceChannelsAndWait()
{
    // A signal left from an earlier disable is dropped before this disable is announced,
    // so the signal the cycle gives for this one can never be dropped with it.
    if (disablingFinished_ != nullptr) {
        disablingFinished_->take(0);
    }
    std::uint32_t active = 0;
    for (auto slave = container_.beginSlave(); slave != container_.endSlave(); ++slave) {
        if (*slave != nullptr) {
            ServiceChannelFacadeIf& facade = (*slave)->getServiceChannelFacade();
            facade.initiateDisable();
            active += facade.isActive() ? 1u : 0u;
        }
    }
    disabling_ = true;
    if (active != 0 && disablingFinished_ != nullptr) {
        ZV_TRACE_INFO(TraceInstance) << "Disable SVCs: Wait for SVCs to Finish";
        if (disablingFinished_->take(DisableTimeoutUs) == 0) {
            ZV_TRACE_DEBUG(TraceInstance) << "Disable SVCs: All finished";
            disablingFinished_->give();
        } else {
            ZV_TRACE_ERROR(TraceInstance) << "Disable SVCs: Timeout";
        }
    }
    enabled_ = false;
}

void ServiceChannelFacadeManager::processServiceChannels()
{
    if (!enabled_ && !disabling_) {
        return;
    }
    // A disable that found no channel active leaves its announcement to this pass, which
    // may then meet the phase control rebuilding the slave list: the pass waits for the
    // list to be back.
    const PhysicalSlaveHold hold(&container_);
    if (!hold.isHeld()) {
        return;
    }
    // The channels still active are counted only for a disable to finish: outside one the
    // pass asks no channel again. A disable announced during the pass is finished by the
    // next one.
    const bool disabling = disabling_.load();
    std::uint32_t active = 0;
    for (auto slave = container_.beginSlave(); slave != container_.endSlave(); ++slave) {
        if (*slave == nullptr) {
            continue;
        }
        // One slave's failure (a lock that cannot be taken) must not starve the others.
        try {
            ServiceChannelFacadeIf& facade = (*slave)->getServiceChannelFacade();
            facade.processServiceChannel();
            if (disabling) {
                active += facade.isActive() ? 1u : 0u;
            }
        } catch (const Util::Exception& error) {
            ZV_TRACE_ERROR(TraceInstance) << "processServiceChannels: slave " << (*slave)->getDeviceIndex()
                                          << " failed (" << error.what() << ")";
            ++active;
        } catch (...) {
            ZV_TRACE_ERROR(TraceInstance) << "processServiceChannels: slave failed";
            ++active;
        }
    }
    if (disabling && active == 0) {
        disabling_ = false;
        if (disablingFinished_ == nullptr || disablingFinished_->give() != 0) {
            ZV_TRACE_ERROR(TraceInstance) << "Could not give waitForDisablingFinishedSemaphore";
        }
    }
}

void ServiceChannelFacadeManager::resetRequestQueue()
{
    for (auto slave = container_.beginSlave(); slave != container_.endSlave(); ++slave) {
        if (*slave != nullptr) {
            (*slave)->getServiceChannelFacade().resetRequestQueue();
        }
    }
}

void ServiceChannelFacadeManager::initiatePhaseDownForAllServiceChannels()
{
    for (auto slave = container_.beginSlave(); slave != container_.endSlave(); ++slave) {
        if (*slave != nullptr) {
            (*slave)->getServiceChannelFacade().initiatePhaseDown();
        }
    }
}

} // namespace Sercos::Master
