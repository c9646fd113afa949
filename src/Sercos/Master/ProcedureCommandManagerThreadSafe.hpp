#pragma once

#include "Sercos/Master/ProcedureCommandManagerIf.hpp"
#include "Sercos/Master/ServiceChannelLock.hpp"

#include <atomic>
#include <memory>
#include <utility>

namespace Sercos::Master {

// Makes a slave's procedure command manager safe for several threads: every call runs
// with the decorator's own "svcLock" held (time-out 20 s). Taken before the service
// channel's lock, never after it. Each call notes under the lock whether the manager has
// work left, so that the motion task passes an idle manager without taking the lock.
class ProcedureCommandManagerThreadSafe : public ProcedureCommandManagerIf {
public:
    // Takes ownership of inner.
    ProcedureCommandManagerThreadSafe(ProcedureCommandManagerIf* inner, Os::OsFacadeIf& osFacade);
    ~ProcedureCommandManagerThreadSafe() override;

    // Without a command to advance, returns at once and takes no lock.
    void process() override;
    bool hasWork() override { return work_.load(std::memory_order_acquire); }
    DeviceAPI::AsyncBusCommunicationResult addRequest(const Sercos::IDN& idn,
                                                      ServiceChannelCallbackableIf* callback) override;
    void abortProcedureCommandAsync(DeviceAPI::AsyncBusComHandle id) override;
    DeviceAPI::DeviceApiResult::Type getProcedureCommandStatus(DeviceAPI::AsyncBusComHandle id) override;
    DeviceAPI::DeviceApiResult::Type getCurrentProcedureCommandStatus() override;
    void abandonCommand(DeviceAPI::AsyncBusComHandle id) override;
    void abandonCommandsCalling(const ServiceChannelCallbackableIf* callback) override;
    std::uint32_t nextId() override;
    void handOutIdsFrom(std::uint32_t id) override;

    ProcedureCommandManagerIf& inner() { return *inner_; }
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
        ProcedureCommandManagerThreadSafe& owner;
        ~NoteWork() { owner.work_.store(owner.inner_->hasWork(), std::memory_order_release); }
    };

    std::unique_ptr<ProcedureCommandManagerIf> inner_;
    std::unique_ptr<ServiceChannelLock> lock_;
    // Until the first call has looked, there may be work.
    std::atomic<bool> work_{true};
};

} // namespace Sercos::Master
