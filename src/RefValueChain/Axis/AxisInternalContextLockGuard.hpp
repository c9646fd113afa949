#pragma once

#include "RefValueChain/Axis/AxisInternalContextIf.hpp"

namespace RefValueChain {

// Holds the axis lock of a context for a scope. give() releases it on the normal way out
// and reports a failed release; on any other way out, whatever was thrown, the
// destructor releases it, so no exception can leave the lock held.
class AxisInternalContextLockGuard {
public:
    explicit AxisInternalContextLockGuard(AxisInternalContextIf& context) : context_(context)
    {
        context_.takeMovementValuesChangeLock();
        held_ = true;
    }
    AxisInternalContextLockGuard(const AxisInternalContextLockGuard&) = delete;
    AxisInternalContextLockGuard& operator=(const AxisInternalContextLockGuard&) = delete;

    ~AxisInternalContextLockGuard()
    {
        if (held_) {
            try {
                context_.giveMovementValuesChangeLock();
            } catch (...) {
                // Another exception is already on its way; the lock's own failure must
                // not replace it.
            }
        }
    }

    // Throws AxisException_MovementChangeLock when the lock cannot be given.
    void give()
    {
        held_ = false;
        context_.giveMovementValuesChangeLock();
    }

private:
    AxisInternalContextIf& context_;
    bool held_ = false;
};

} // namespace RefValueChain
