#pragma once

#include "RefValueChain/Axis/AxisFactoryIf.hpp"

namespace MotionBus {
class BusIf;
}
namespace Os {
class OsFacadeIf;
}

namespace RefValueChain {

// Builds the parts of an axis on the heap in the order they depend on each other and
// hands each to its owner: the coordinate axis owns its internal context and motion
// coordinator, the context owns the state machine and the mode control, the coordinator
// owns the verifier, both counters and the main job chain, and the main job chain owns
// its idle job. A feedback axis is built the same way without job chain and job counter;
// a logical encoder is one object that owns its state machine, verifier and counters. A
// part whose constructor throws leaves nothing behind: what was already built is released
// before the failure reaches the caller.
//
// The factory keeps no axis and takes no lock; the motion kernel calls it from PLC tasks.
class AxisFactory : public AxisFactoryIf {
public:
    // Both are handed to every axis built and must outlive them.
    AxisFactory(Os::OsFacadeIf& os, MotionBus::BusIf& bus) noexcept;
    AxisFactory(const AxisFactory&) = delete;
    AxisFactory& operator=(const AxisFactory&) = delete;
    ~AxisFactory() override = default;

    // The job manager is not used.
    AxisIf* createAxis(Axes::Type type, MotionJobManagerIf& jobManager, RefValueChainFacadeIf& facade) const override;

private:
    AxisIf* createCoordinateAxis(RefValueChainFacadeIf& facade) const;
    AxisIf* createFeedbackAxis() const;
    AxisIf* createLogicalEncoder() const;

    Os::OsFacadeIf& os_;
    MotionBus::BusIf& bus_;
};

} // namespace RefValueChain
