#pragma once

#include "DeviceAPI/Device.hpp"

#include <utility>

namespace DeviceAPI {

// What a lookup by handle hands out: one role of a device (the device itself, an aspect,
// the drive...) together with a claim on the device. While any guard of a device lives,
// the motion cycle does not destroy that device, even when it is marked for deletion and
// the bus goes offline; the device goes in a later cycle. Use it like a pointer and let it
// go when the call is done. A raw pointer taken out of it is not protected.
template <typename Role>
class DeviceUseGuard {
public:
    DeviceUseGuard() noexcept = default;
    // Claims the device; role belongs to it.
    DeviceUseGuard(Role* role, const Device& device) noexcept : role_(role), device_(&device)
    {
        device_->users.fetch_add(1, std::memory_order_acq_rel);
    }
    ~DeviceUseGuard() { release(); }

    DeviceUseGuard(DeviceUseGuard&& other) noexcept
        : role_(std::exchange(other.role_, nullptr)), device_(std::exchange(other.device_, nullptr))
    {
    }
    DeviceUseGuard& operator=(DeviceUseGuard&& other) noexcept
    {
        if (this != &other) {
            release();
            role_ = std::exchange(other.role_, nullptr);
            device_ = std::exchange(other.device_, nullptr);
        }
        return *this;
    }
    DeviceUseGuard(const DeviceUseGuard&) = delete;
    DeviceUseGuard& operator=(const DeviceUseGuard&) = delete;

    Role* get() const noexcept { return role_; }
    Role* operator->() const noexcept { return role_; }
    Role& operator*() const noexcept { return *role_; }
    explicit operator bool() const noexcept { return role_ != nullptr; }
    // The device the role belongs to; null for an empty guard.
    const Device* device() const noexcept { return device_; }

    // Gives up the claim early.
    void release() noexcept
    {
        if (device_ != nullptr) {
            device_->users.fetch_sub(1, std::memory_order_acq_rel);
        }
        role_ = nullptr;
        device_ = nullptr;
    }

private:
    Role* role_ = nullptr;
    const Device* device_ = nullptr;
};

} // namespace DeviceAPI
