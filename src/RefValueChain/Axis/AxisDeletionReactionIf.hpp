#pragma once

namespace RefValueChain {

class AxisIf;

// What an element of the reference-value chain does when an axis that it may refer to is
// deleted: it lets go of every reference to that axis, so that nothing of it is used
// afterwards. The motion kernel calls it for every element of its chain while the deleted
// axis still exists, but is no longer calculated.
class AxisDeletionReactionIf {
public:
    virtual void reactOnDeletionOfAxis(const AxisIf& deletedAxis) = 0;
    // An axis that it may follow stops at once, without a ramp (the encoder of a feedback
    // axis went, the master of a logical encoder was deleted): a job that follows it
    // synchronously ends as for a deleted master; `what` says what happened to the axis (the
    // text an error stop is traced with). What only watches the axis sees it stand, and does
    // nothing here.
    virtual void reactOnStopAtOnceOfAxis(const AxisIf& /*axis*/, const char* /*what*/) {}

    virtual ~AxisDeletionReactionIf() = default;
};

} // namespace RefValueChain
