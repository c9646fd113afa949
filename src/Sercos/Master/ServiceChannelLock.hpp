#pragma once

#include "Os/OsFacadeIf.hpp"
#include "Sercos/Master/ServiceChannelException.hpp"

#include <cstring>
#include <exception>
#include <utility>

namespace Sercos::Master {

// The "svcLock" of one service channel decorator, held around every forwarded call.
class ServiceChannelLock {
public:
    static constexpr unsigned int LockTimeout = 20000000u;
    static constexpr const char* LockFailed = "lock svc";
    static constexpr const char* UnlockFailed = "unlock svc";

    // The failure of a lock that could not be taken: the call was not made.
    static bool madeNoCall(const ServiceChannelException& failure) noexcept
    {
        return failure.what() != nullptr && std::strcmp(failure.what(), LockFailed) == 0;
    }

    explicit ServiceChannelLock(Os::OsFacadeIf& osFacade) : osFacade_(osFacade), mutex_(osFacade.createMutex("svcLock"))
    {
    }
    ~ServiceChannelLock() { osFacade_.deleteMutex(mutex_); }
    ServiceChannelLock(const ServiceChannelLock&) = delete;
    ServiceChannelLock& operator=(const ServiceChannelLock&) = delete;

    // Runs the call with the mutex held; the mutex is given back also when the call
    // throws. A lock that cannot be taken throws "lock svc" without making the call.
    template <typename Call>
    decltype(auto) run(Call&& call)
    {
        if (mutex_ == nullptr || mutex_->take(LockTimeout) != 0) {
            throw ServiceChannelException(LockFailed);
        }
        struct Unlock {
            Os::MutexIf* mutex;
            int uncaught = std::uncaught_exceptions();
            ~Unlock() noexcept(false)
            {
                if (mutex->give() != 0 && std::uncaught_exceptions() == uncaught) {
                    throw ServiceChannelException(UnlockFailed);
                }
            }
        } unlock{mutex_};
        return std::forward<Call>(call)();
    }

    Os::MutexIf* mutex() const { return mutex_; }

private:
    Os::OsFacadeIf& osFacade_;
    Os::MutexIf* mutex_;
};

} // namespace Sercos::Master
