#pragma once

#include "Sercos/Master/AtomicServiceChannelIf.hpp"
#include "Sercos/Master/ServiceChannelLock.hpp"

#include <memory>

namespace Sercos::Master {

// Makes a slave's service channel safe for several threads: every call runs with the
// decorator's own "svcLock" held (time-out 20 s), except the device index query.
class AtomicServiceChannelThreadSafe : public AtomicServiceChannelIf {
public:
    // Takes ownership of inner.
    AtomicServiceChannelThreadSafe(AtomicServiceChannelIf* inner, Os::OsFacadeIf& osFacade);
    ~AtomicServiceChannelThreadSafe() override;

    DeviceIndex getDeviceIndex() const override;
    DeviceAPI::AsyncBusCommunicationResult addRequest(CoSeMa::ServiceChannelOperation::Type operation,
                                                      const Sercos::IDN& idn,
                                                      DeviceAPI::BusParameterElement::Type element,
                                                      std::uint16_t* data, std::uint32_t length,
                                                      ServiceChannelCallbackableIf* callback) override;
    DeviceAPI::DeviceApiResult::Type readSVCResultAndRemoveFinishedElementFromQueue(unsigned int id) override;
    void abortRequestCauseOfTimeout(unsigned int id) override;
    bool isItAllowedToAcceptRequest() override;
    bool isActive() override;
    void enable() override;
    void resetRequestQueue() override;
    void initiateDisable() override;
    void initiatePhaseDown() override;
    void processServiceChannel() override;
    void abandonRequest(unsigned int id) override;

    AtomicServiceChannelIf& inner() { return *inner_; }
    Os::MutexIf* mutex() const { return lock_->mutex(); }

private:
    std::unique_ptr<AtomicServiceChannelIf> inner_;
    std::unique_ptr<ServiceChannelLock> lock_;
};

} // namespace Sercos::Master
