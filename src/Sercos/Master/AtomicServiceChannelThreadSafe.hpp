#pragma once

#include "Sercos/Master/AtomicServiceChannelIf.hpp"
#include "Sercos/Master/ServiceChannelLock.hpp"

#include <atomic>
#include <memory>
#include <utility>

namespace Sercos::Master {

// Makes a slave's service channel safe for several threads: every call runs with the
// decorator's own "svcLock" held (time-out 20 s), except the device index query. Each
// call notes under the lock whether the channel has work left, so that the motion task
// passes an idle channel without taking the lock (a request a PLC task adds is noted
// before its lock is given).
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
    DeviceAPI::AsyncBusCommunicationResult addRequestLeavingReserve(CoSeMa::ServiceChannelOperation::Type operation,
                                                                    const Sercos::IDN& idn,
                                                                    DeviceAPI::BusParameterElement::Type element,
                                                                    std::uint16_t* data, std::uint32_t length,
                                                                    DeviceAPI::AsyncBusRequester requester) override;
    DeviceAPI::DeviceApiResult::Type readSVCResultAndRemoveFinishedElementFromQueue(unsigned int id) override;
    void abortRequestCauseOfTimeout(unsigned int id) override;
    DeviceAPI::DeviceApiResult::Type readPlcRequestResult(unsigned int id) override;
    void abortPlcRequest(unsigned int id) override;
    // A lock that cannot be taken leaves the requests as they are (traced).
    void abandonPlcRequests(DeviceAPI::PlcRequestsLetGo which) noexcept override;
    bool isItAllowedToAcceptRequest() override;
    // Without work, both return at once and take no lock.
    bool isActive() override;
    void enable() override;
    void resetRequestQueue() override;
    void initiateDisable() override;
    void initiatePhaseDown() override;
    void processServiceChannel() override;
    bool hasWork() override { return work_.load(std::memory_order_acquire); }
    void abandonRequest(unsigned int id) override;
    void abandonRequestsCalling(const ServiceChannelCallbackableIf* callback) override;
    std::uint32_t nextId() override;
    void handOutIdsFrom(std::uint32_t id) override;
    DeviceAPI::DeviceApiResult::Type fetchOrDropPlcRequest(unsigned int id) override;

    AtomicServiceChannelIf& inner() { return *inner_; }
    Os::MutexIf* mutex() const { return lock_->mutex(); }

private:
    // Runs the call under the lock and notes whether the inner object has work left.
    template <typename Call>
    decltype(auto) locked(Call&& call)
    {
        return lock_->run([&]() -> decltype(auto) {
            const NoteWork note{*this};
            return std::forward<Call>(call)();
        });
    }
    struct NoteWork {
        AtomicServiceChannelThreadSafe& owner;
        ~NoteWork() { owner.work_.store(owner.inner_->hasWork(), std::memory_order_release); }
    };

    std::unique_ptr<AtomicServiceChannelIf> inner_;
    std::unique_ptr<ServiceChannelLock> lock_;
    // Until the first call has looked, there may be work.
    std::atomic<bool> work_{true};
};

} // namespace Sercos::Master
