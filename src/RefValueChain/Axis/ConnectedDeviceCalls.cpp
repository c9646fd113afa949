#include "RefValueChain/Axis/ConnectedDeviceCalls.hpp"

#include <thread>

namespace RefValueChain {

// Sequentially consistent on both sides: a call that took the device before the axis let go
// of it was counted before the waiter looks, and a waiter that sees it ended sees all it did.
ConnectedDeviceCalls::Call::Call(const ConnectedDeviceCalls& calls) noexcept : calls_(calls)
{
    calls_.inProgress_.fetch_add(1);
}

ConnectedDeviceCalls::Call::~Call() { calls_.inProgress_.fetch_sub(1); }

void ConnectedDeviceCalls::waitUntilNoneInProgress() const noexcept
{
    while (inProgress_.load() != 0) {
        std::this_thread::yield();
    }
}

} // namespace RefValueChain
