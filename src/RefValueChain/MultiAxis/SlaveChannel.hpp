#pragma once

#include "Cds/MotionInterfaceErrorSource.hpp"
#include "Cds/MotionInterfaceResults.hpp"
#include "RefValueChain/Algorithms/ChangeVelocityParameters.hpp"
#include "RefValueChain/Jobs/JobState.hpp"
#include "RefValueChain/MultiAxis/MultiAxisElement.hpp"
#include "RefValueChain/Physics/MovementValues.hpp"

#include <atomic>

namespace RefValueChain {

class AxisIf;
class MotionJobIf;
class MotionJobManagerIf;
class MultiAxisGroup;
class SlaveChannelJob;

// One slave axis of a multi-axis group. It holds the slave-channel job, which carries the
// PLC code's set-points to the axis while the group runs, and a halt job that stops the axis
// on the error-stop ramp it had when the channel was made. Both jobs live in the job pool
// from initialze until the channel's destruction, which hands them to the job manager.
class SlaveChannel : public MultiAxisElement {
public:
    SlaveChannel(AxisIf& slaveAxis, MultiAxisGroup& group, Util::HandleManagerIf<MultiAxisElement>& handleManager,
                 MotionJobManagerIf& jobManager);
    ~SlaveChannel() override;

    Type getType() const override { return TypeSlaveChannel; }

    // Registers the channel in its group and makes both jobs. A failure after the
    // registration takes the channel out of the group again and releases any job it made,
    // so that the group stays as it was.
    void initialze();
    // Starts the slave-channel job on the axis, aborting what runs there. Where the axis
    // still runs it (its run ended, or the channel's halt started behind it in this same
    // cycle and not yet taken over), it goes on instead, the halt taken back: from where
    // the slave is.
    void startJob();
    // Starts the halt job and watches it until it has taken the axis over or failed (where
    // the slave-channel job was started again behind a halt still running, it is taken back
    // and that halt runs on). A
    // refusal of the axis is traced and its result code returned (never 0); 0 when the halt
    // job was started. A slave on the group's job whose PLC code wrote last set-points that
    // no stop can be planned from is not halted: that refusal's code (48).
    Cds::MotionInterfaceResults::Type halt();
    // Whether the axis runs the slave-channel job with no job of its own waiting behind it:
    // nothing but the group would ever stop it.
    bool isSlaveChannelJobRunningOnAxis() const;
    bool isHaltWatched() const noexcept { return haltWatched_.load(std::memory_order_relaxed); }
    void stopWatchingHalt() noexcept { haltWatched_.store(false, std::memory_order_relaxed); }
    // What became of the halt watched: the result code it failed with while the axis went on
    // with the slave-channel job, else 0. The watch ends once the halt job has left its
    // schedule.
    Cds::MotionInterfaceResults::Type takeFailureOfWatchedHalt();
    void assignCurrentAxisMovementValuesToSlaveChannelJob();
    void triggerExternalError(Cds::MotionInterfaceResults::Type result, Cds::MotionInterfaceErrorSource::Type source);
    void setJobState(JobState::Type state);
    void immediatePrepareAndChangeToSubsequentJob(double cycleTime, unsigned int cycleCounter);
    // Ends the slave-channel job in error with the result (whatever withError says); a job
    // its axis has chained behind it stays.
    void forceTermination(bool withError, Cds::MotionInterfaceResults::Type result);
    // The slave axis's present movement values.
    Physics::MovementValues getMovementValues() const;
    // relative: shifts the axis coordinates by the value; otherwise sets the axis position.
    void setPosition(double value, bool relative);
    bool getSlaveChannelState() const;

    AxisIf* getSlaveAxis() const noexcept { return slaveAxis_; }
    MultiAxisGroup* getGroup() const noexcept { return group_; }
    SlaveChannelJob* getSlaveChannelJob() const noexcept { return slaveChannelJob_; }
    MotionJobIf* getHaltJob() const noexcept { return haltJob_; }

private:
    bool isHeldBySlaveAxis(const MotionJobIf* job) const noexcept;
    void releaseJobs() noexcept;

    AxisIf* slaveAxis_;
    MultiAxisGroup* group_;
    MotionJobManagerIf* jobManager_;
    SlaveChannelJob* slaveChannelJob_ = nullptr;
    MotionJobIf* haltJob_ = nullptr;
    // The halt job's record, which must live as long as the job.
    ChangeVelocityParameters haltParameters_;
    // A halt job started by the group, not yet prepared: set by a PLC task, read and ended
    // by the motion task under the group's lock.
    std::atomic<bool> haltWatched_{false};
};

} // namespace RefValueChain
