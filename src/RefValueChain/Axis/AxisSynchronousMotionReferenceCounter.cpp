/*
 * Keeps a device's scaler parameters blocked while its axis has followers. Registering and
 * deregistering change the packed count atomically first and tell the device afterwards under the
 * device lock, where setBlock compares what it told with the count. Connecting a device uses the
 * same lock, so the block moves over in one step.
 */
#include "RefValueChain/Axis/AxisSynchronousMotionReferenceCounter.hpp"

#include "DeviceAPI/AxisSpecificDeviceIf.hpp"
#include "RefValueChain/AxisException.hpp"

namespace RefValueChain::Axis {

void AxisSynchronousMotionReferenceCounter::registerSynchronousMotion(FollowType followType)
{
    // The count rises before the device is told, because setBlock re-reads it and would otherwise
    // take the block back.
    counts_.fetch_add(followType == FollowType::Absolute ? AbsoluteUnit : IncrementalUnit);
    setBlockOfConnectedDevice(true);
}

void AxisSynchronousMotionReferenceCounter::deregisterSynchronousMotion(FollowType followType)
{
    const bool absolute = followType == FollowType::Absolute;
    std::uint64_t current = counts_.load();
    std::uint64_t next = 0;
    // The checks belong inside the loop: a failed exchange reloads current, and another thread may
    // have removed the last follower of this type meanwhile. With one absolute and two incremental
    // followers the word is 2^32 + 2; removing the absolute one leaves 2, so the device stays
    // blocked.
    do {
        if (absolute && absoluteOf(current) == 0) {
            throw AxisException_NoSynchronousMotionToDeregister(
                "There is no synchronous motion registered to followed in absolute mode!", iecId_);
        }
        if (!absolute && incrementalOf(current) == 0) {
            throw AxisException_NoSynchronousMotionToDeregister(
                "There is no synchronous motion registered to followed in incremental mode!", iecId_);
        }
        next = current - (absolute ? AbsoluteUnit : IncrementalUnit);
    } while (!counts_.compare_exchange_weak(current, next));

    if (next == 0) {
        setBlockOfConnectedDevice(false);
    }
}

void AxisSynchronousMotionReferenceCounter::connectDevice(DeviceAPI::AxisSpecificDeviceIf* device)
{
    const std::lock_guard lock(deviceLock_);
    DeviceAPI::AxisSpecificDeviceIf* const previous = device_.exchange(device);
    // The old device is unblocked before the new one is told, so reconnecting the same device
    // still ends with the right block.
    if (previous != nullptr) {
        previous->setScalerParameterChangeBlock(false);
    }
    setBlock(device, counts_.load() != 0);
}

std::uint32_t AxisSynchronousMotionReferenceCounter::getNumberOfRegisteredSynchronousMotion() const noexcept
{
    const std::uint64_t counts = counts_.load();
    return absoluteOf(counts) + incrementalOf(counts);
}

std::uint32_t AxisSynchronousMotionReferenceCounter::getNumberOfRegisteredAbsoluteFollower() const noexcept
{
    return absoluteOf(counts_.load());
}

void AxisSynchronousMotionReferenceCounter::setBlockOfConnectedDevice(bool block) const
{
    const std::lock_guard lock(deviceLock_);
    setBlock(device_.load(), block);
}

void AxisSynchronousMotionReferenceCounter::setBlock(DeviceAPI::AxisSpecificDeviceIf* device, bool block) const
{
    if (device == nullptr) {
        return;
    }
    // Another thread may have crossed the boundary between no follower and some while
    // this one told the device; the last to tell it sees the final count here.
    for (;;) {
        device->setScalerParameterChangeBlock(block);
        const bool followersExist = counts_.load() != 0;
        if (followersExist == block) {
            return;
        }
        block = followersExist;
    }
}

} // namespace RefValueChain::Axis
