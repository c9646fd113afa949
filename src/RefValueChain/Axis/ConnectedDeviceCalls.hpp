#pragma once

#include <atomic>

namespace RefValueChain {

// The calls that tasks make on the device an axis works with outside the axis lock: a
// movement monitor, a follower or a group asking whether the axis's values hold, the check
// whether the device has left the axis. The motion task deletes a device marked for
// deletion as soon as no axis holds it (the deletion notice lets the axis go of it first),
// and a PLC task may let the axis go of a device at any time. So a call is counted before
// the device is taken from the axis, and an axis that has let go of a device waits until no
// call counted before is still in progress; only then may the device go.
//
// A call is one query of the device that takes no lock (a state word, a flag): it never
// waits for a task that waits here, and never lets the axis go of a device itself. Counting
// allocates nothing and takes no lock, so the motion cycle counts its own calls too.
class ConnectedDeviceCalls {
public:
    ConnectedDeviceCalls() = default;
    ConnectedDeviceCalls(const ConnectedDeviceCalls&) = delete;
    ConnectedDeviceCalls& operator=(const ConnectedDeviceCalls&) = delete;

    // query(device) for the device held now, counted for its length.
    template <typename Device, typename Query>
    auto call(const std::atomic<Device*>& device, Query query) const
    {
        const Call counted(*this);
        return query(*device.load());
    }

    // Returns once no call that began before is still in progress. Never from inside a call.
    void waitUntilNoneInProgress() const noexcept;

private:
    class Call {
    public:
        explicit Call(const ConnectedDeviceCalls& calls) noexcept;
        ~Call();
        Call(const Call&) = delete;
        Call& operator=(const Call&) = delete;

    private:
        const ConnectedDeviceCalls& calls_;
    };

    mutable std::atomic<unsigned int> inProgress_{0};
};

} // namespace RefValueChain
