#pragma once

#include "RefValueChain/Axis/FollowType.hpp"

#include <atomic>
#include <cstdint>
#include <mutex>

namespace DeviceAPI {
class AxisSpecificDeviceIf;
}

namespace RefValueChain::Axis {

// Counts the followers that use one axis as their master (absolute and incremental apart)
// and blocks the scaler parameters of the axis's device while any exist, carrying the
// block over to a newly connected device.
//
// Followers register from PLC calls and deregister from the motion cycle: both counts live
// in one atomic word, and a change that crosses the boundary between no follower and some
// followers re-checks the count after telling the device, so the device's block ends up
// matching the count however such changes interleave. Telling a device holds the device
// lock, as does a change of the device: the device let go of (which the motion task may
// delete at once) is never told after the change.
class AxisSynchronousMotionReferenceCounter {
public:
    AxisSynchronousMotionReferenceCounter() = default;
    AxisSynchronousMotionReferenceCounter(const AxisSynchronousMotionReferenceCounter&) = delete;
    AxisSynchronousMotionReferenceCounter& operator=(const AxisSynchronousMotionReferenceCounter&) = delete;
    ~AxisSynchronousMotionReferenceCounter() = default;

    void registerSynchronousMotion(FollowType followType);
    // Throws AxisException_NoSynchronousMotionToDeregister (counts unchanged) when no
    // follower of that type is registered.
    void deregisterSynchronousMotion(FollowType followType);
    // Unblocks the device connected before and blocks the new one while followers exist.
    // Null connects no device.
    void connectDevice(DeviceAPI::AxisSpecificDeviceIf* device);

    std::uint32_t getNumberOfRegisteredSynchronousMotion() const noexcept;
    std::uint32_t getNumberOfRegisteredAbsoluteFollower() const noexcept;
    void setIecId(std::uint32_t iecId) noexcept { iecId_ = iecId; }

private:
    // The absolute followers count in the upper half of the word, the incremental ones in
    // the lower half.
    static constexpr std::uint64_t AbsoluteUnit = std::uint64_t{1} << 32;
    static constexpr std::uint64_t IncrementalUnit = 1;

    static std::uint32_t absoluteOf(std::uint64_t counts) noexcept { return static_cast<std::uint32_t>(counts >> 32); }
    static std::uint32_t incrementalOf(std::uint64_t counts) noexcept
    {
        return static_cast<std::uint32_t>(counts & 0xFFFFFFFFu);
    }

    // Tells the device connected now; with the device lock held, as setBlock.
    void setBlockOfConnectedDevice(bool block) const;
    void setBlock(DeviceAPI::AxisSpecificDeviceIf* device, bool block) const;

    std::atomic<std::uint64_t> counts_{0};
    std::atomic<DeviceAPI::AxisSpecificDeviceIf*> device_{nullptr};
    // Held while a device is told its block and while the device changes.
    mutable std::mutex deviceLock_;
    std::uint32_t iecId_ = 0;
};

} // namespace RefValueChain::Axis
