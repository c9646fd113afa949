#pragma once

#include "DeviceAPI/DeviceManagerIf.hpp"

namespace DeviceAPI {

// Holds "DeviceLock" for one scope, so that no path out of a walk keeps it. release()
// gives it back and reports a failure of the give; when the scope is left by an exception
// instead, the lock is given back without a word, so that the exception on its way is the
// one reported.
class DeviceLockGuard {
public:
    explicit DeviceLockGuard(const DeviceManagerIf& manager) : manager_(&manager) { manager_->takeDeviceLock(); }
    ~DeviceLockGuard()
    {
        if (manager_ != nullptr) {
            try {
                manager_->giveDeviceLock();
            } catch (...) {
            }
        }
    }
    DeviceLockGuard(const DeviceLockGuard&) = delete;
    DeviceLockGuard& operator=(const DeviceLockGuard&) = delete;

    void release()
    {
        const DeviceManagerIf* const manager = manager_;
        manager_ = nullptr;
        manager->giveDeviceLock();
    }

private:
    const DeviceManagerIf* manager_;
};

} // namespace DeviceAPI
