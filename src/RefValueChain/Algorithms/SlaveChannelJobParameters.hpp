#pragma once

#include "RefValueChain/Algorithms/MotionAlgorithmParameters.hpp"

namespace RefValueChain {

class MultiAxisGroup;

// The record of a slave-channel job: the group that owns the job's slave channel (not
// owned).
class SlaveChannelJobParameters : public MotionAlgorithmParameters {
public:
    explicit SlaveChannelJobParameters(MultiAxisGroup* group) noexcept : group_(group) {}
    SlaveChannelJobParameters(const SlaveChannelJobParameters&) = default;
    SlaveChannelJobParameters& operator=(const SlaveChannelJobParameters&) = default;
    ~SlaveChannelJobParameters() override = default;

    MultiAxisGroup* getMultiAxisGroup() const noexcept { return group_; }

private:
    MultiAxisGroup* group_;
};

} // namespace RefValueChain
