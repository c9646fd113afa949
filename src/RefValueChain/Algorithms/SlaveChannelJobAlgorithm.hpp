#pragma once

#include "RefValueChain/Algorithms/MotionAlgorithmAbstract.hpp"
#include "RefValueChain/Algorithms/SlaveChannelJobParameters.hpp"
#include "RefValueChain/Axis/PlcOpenState.hpp"
#include "RefValueChain/Jobs/JobState.hpp"

namespace RefValueChain {

class MultiAxisGroup;
class RefChainElementIf;

// The algorithm of a slave-channel job. It computes no profile: each cycle it has its group
// run the group's step, in which the PLC code writes the slave set-points into it, and it
// reports the last set-points written (repeated while the PLC code writes none).
class SlaveChannelJobAlgorithm : public MotionAlgorithmAbstract {
public:
    SlaveChannelJobAlgorithm() = default;
    ~SlaveChannelJobAlgorithm() override = default;
    SlaveChannelJobAlgorithm(const SlaveChannelJobAlgorithm&) = delete;
    SlaveChannelJobAlgorithm& operator=(const SlaveChannelJobAlgorithm&) = delete;

    // Without a group: RefPosGeneratorInvalideParameterType "No MultiaxisGroup connection
    // given" (1).
    void calculateMovement(unsigned int cycleCounter) override;
    void prepare(const Physics::MovementValues& start) override;
    // Null is refused (1); nothing is taken from any other record.
    void setParameters(const MotionAlgorithmParameters* parameters) override;
    void setPositionRelative(const double& distance) override;
    // A copy taken under the group's lock: PLC tasks write the set-points while the motion
    // task reads them.
    const Physics::MovementValues& getMovementValues() const override;

    // The PLC code's set-points become the current values, every field.
    virtual void setMovementValues(const Physics::MovementValues& values);
    // The job is being deleted: the group is forgotten.
    virtual void prepareForDeletion();

    void setMultiAxisGroup(MultiAxisGroup* group) noexcept { group_ = group; }
    MultiAxisGroup* getMultiAxisGroup() const noexcept { return group_; }
    Axis::PlcOpen::State::Type getTargetPlcState() const { return Axis::PlcOpen::State::SynchronizedMotion; }
    void setJobState(JobState::Type state) noexcept { jobState_ = state; }
    JobState::Type getJobState() const noexcept { return jobState_; }
    SlaveChannelJobParameters getParameter() const { return parameters_; }
    // Without a group there is nothing to follow: the check passes.
    void continueRecursiveLoopCheck(const RefChainElementIf* origin, bool throughSubsequentJob) const;

    // The job state that a group state stands for; 7 cannot be converted.
    static JobState::Type convertGroupStateToJobState(JobState::Type groupState);

private:
    MultiAxisGroup& requireGroup() const;
    // Runs change() under the group's lock, when there is a group.
    template <typename Change>
    void underGroupLock(Change change) const;

    SlaveChannelJobParameters parameters_{nullptr};
    JobState::Type jobState_ = JobState::idle;
    MultiAxisGroup* group_ = nullptr;
    mutable Physics::MovementValues reported_;
};

} // namespace RefValueChain
