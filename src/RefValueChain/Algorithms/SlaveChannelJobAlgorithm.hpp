#pragma once

#include "Cds/MotionInterfaceResults.hpp"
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
//
// The velocity and acceleration the PLC code writes are its word for how the positions
// move. Where no stop could be planned from them (a velocity of 1e300, say: a finite number,
// so taken), a job that takes over goes on from the motion the positions handed out show
// instead, so that even the axis's error stop, which must not be refused, brakes from the
// speed the slave really has. That motion is taken from the positions of the last cycles.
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
    // Both shift the positions followed with the set-points: a position set is no motion.
    void setPositionRelative(const double& distance) override;
    void forceMovementValues(const Physics::MovementValues& values) override;
    // A copy taken under the group's lock: PLC tasks write the set-points while the motion
    // task reads them.
    const Physics::MovementValues& getMovementValues() const override;
    // What a job that takes over starts from: the set-points, with the velocity and
    // acceleration their positions moved at in the last cycles where no stop could be planned
    // from the velocity and acceleration written. Taken under the group's lock.
    Physics::MovementValues getMovementValuesOfPositions() const;
    // The result code (48) with which no stop can be planned from the set-points written
    // last: a velocity or acceleration beyond what any move is planned from, or set-points
    // the axis's error stop would refuse even on its default ramp; 0 where a stop can be
    // planned. Taken under the group's lock.
    Cds::MotionInterfaceResults::Type getRefusalOfAStopFromTheSetPoints() const;

    // The PLC code's set-points become the current values, every field. The caller holds the
    // group's lock.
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

    // The values become the current ones; whether a stop can be planned from them is judged
    // once. Under the group's lock.
    void takeValues(const Physics::MovementValues& values);
    // Once a cycle, after the group's step: the motion of the position about to be handed out.
    void followThePositions(unsigned int cycleCounter);

    SlaveChannelJobParameters parameters_{nullptr};
    JobState::Type jobState_ = JobState::idle;
    MultiAxisGroup* group_ = nullptr;
    mutable Physics::MovementValues reported_;
    // The motion of the positions handed out: the last position, and the velocity and
    // acceleration at which the positions came there. Under the group's lock.
    double lastPosition_ = 0.0;
    double velocityOfPositions_ = 0.0;
    double accelerationOfPositions_ = 0.0;
    unsigned int cycleOfLastPosition_ = 0;
    bool positionFollowed_ = false;
    Cds::MotionInterfaceResults::Type refusalOfAStop_ = Cds::MotionInterfaceResults::NoError;
};

} // namespace RefValueChain
