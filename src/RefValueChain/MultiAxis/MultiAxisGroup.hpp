#pragma once

#include "Cds/MotionInterfaceErrorSource.hpp"
#include "Cds/MotionInterfaceResults.hpp"
#include "Cds/MultiAxisGroupEventParameters.hpp"
#include "Os/OsFacadeIf.hpp"
#include "RefValueChain/Axis/AxisDeletionReactionIf.hpp"
#include "RefValueChain/MultiAxis/MultiAxisElement.hpp"
#include "RefValueChain/MultiAxis/MultiAxisGroupState.hpp"
#include "RefValueChain/Physics/MovementValues.hpp"
#include "RefValueChain/RefChainElementIf.hpp"

#include <atomic>
#include <cstdint>
#include <exception>
#include <vector>

namespace Cds {
class MultiAxisGroupPlcBypasserIf;
}
namespace Util {
class IdDistributorIf;
}

namespace RefValueChain {

class AxisIf;
class MasterChannel;
class SlaveChannel;

// Couples master axes and slave axes whose set-points PLC code computes. Once started,
// every slave axis runs its slave channel's job, whose algorithm asks the group for one
// step per motion cycle; the chain-element manager asks too. The first call of a cycle runs
// the step: the group brings its master channels up to date and posts the group's runtime
// event, inside which the PLC code reads the master channels and writes the slave
// set-points through the kernel facade, and reports the end of the movement by the done
// flag of the event record.
//
// The group owns its channels. Its lock "multiAxisGroupLock" (recursive) guards the
// channel lists, the state and the flags, and is held across the posts; the PLC code inside
// a post runs in the same thread and may take it again. A RefPosGeneratorException in a
// step never leaves the step: the group shows it as state 6 with its result code, and the
// slave jobs keep their last set-points.
//
// Lock order: the group's lock is taken after any axis's or logical encoder's lock and no
// axis's or encoder's lock is taken under it. The motion task calculates a slave axis under
// its axis lock and reaches the group from there (the slave-channel job's algorithm: the
// loop check, the group's step, the job's set-points); the PLC's calls take the group's lock
// alone. Whatever reaches an axis from the group does so with the lock given: the step has
// its masters calculate their cycle before it takes the lock (the master channels then take
// the values the masters calculated, without calling into them) and its slaves take over
// from the jobs they ran (another group's slave-channel job among them) with the lock given;
// the start, halt, reset and destroy register on and let go of the masters and start and
// halt the slave jobs after giving it, and so does the step whose PLC code reports done. So the order holds whatever an axis
// or an encoder is to the group from one run to the next (a slave that later becomes a
// master, an encoder that followed a slave and later is the group's master), and a loop (a
// master that follows one of the group's slaves) cannot turn it round before the loop check
// refuses it in the group's first step. The loop check, too, reads the channels under the
// lock and walks on into the masters' jobs, and into the groups it meets there, without it.
// The lock is held across the posts; the PLC code inside a post runs in the motion task and
// reaches the group's channels and jobs. The slave channels have no lock of their own; they
// live under their group's.
class MultiAxisGroup : public MultiAxisElement, public virtual RefChainElementIf, public AxisDeletionReactionIf {
public:
    MultiAxisGroup(Os::OsFacadeIf& osFacade, Util::IdDistributorIf& idDistributor,
                   Cds::MultiAxisGroupPlcBypasserIf& bypasser, Util::HandleManagerIf<MultiAxisElement>& handleManager);
    // Closes the event, deletes the slave channels, then the master channels, gives the
    // event id back and leaves the table.
    ~MultiAxisGroup() override;

    Type getType() const override { return TypeGroup; }

    // Takes an event id and creates the group's runtime event for the component; a second
    // call first closes and deletes the previous event.
    void initialize(unsigned int componentId);
    unsigned int getCallbackEventID() const noexcept { return callbackEventId_; }
    unsigned int getComponentId() const noexcept { return componentId_; }

    // Refuse null (28), an active group (99) and an axis already in a channel (98).
    void registerSlaveChannel(SlaveChannel* channel);
    void registerMasterChannel(MasterChannel* channel);
    // Takes back the registration of a channel whose creation failed afterwards; a failure
    // of the lock is traced, and the channel is left listed.
    void unregisterSlaveChannel(const SlaveChannel* channel) noexcept;
    void unregisterMasterChannel(const MasterChannel* channel) noexcept;
    // A null axis throws AxisException_InvalidAxisHandle (28).
    bool isAxisUsedByChannels(const AxisIf* axis);

    // Refuses an active group (102), no slave channel (103), a modulo slave axis (32); the
    // failed start leaves the group idle. A start clears the error id of the run before. The
    // slave jobs start, and the masters are registered on, after the lock is given.
    void start();
    // State 0, the masters let go, then every slave axis brakes on its halt job. A slave
    // axis that refuses its halt job is only traced, unless it still runs its slave-channel
    // job: that slave then goes to its error stop, as at an emergency stop, and the group
    // shows state 6 with the refusal's result code. A halt job whose preparation fails
    // later is met the same way in the cyclic calculation.
    void halt();
    // Refuses an active group (102); deletes every channel and lets go of the masters it is
    // still registered on (a group in error is).
    void resetMultiAxisGroup();
    // Raises an error on the active slave axes (76, FbMultiAxisGroup), then resets.
    void destroyMultiAxisGroup();
    // Takes the group's lock only to copy the slave channels: call it without the lock.
    void triggerErrorOnActiveSlaveChannels();
    // Refuses a group that is not active (113).
    void triggerExternalErrorOnAllSlaveChannels(Cds::MotionInterfaceResults::Type result,
                                                Cds::MotionInterfaceErrorSource::Type source);
    void resetAfterDone();
    void unregisterPlcCodeFb();

    MultiAxisGroupState::Type getState() const noexcept { return state_.load(std::memory_order_relaxed); }
    Cds::MotionInterfaceResults::Type getErrorId() const noexcept { return errorId_.load(std::memory_order_relaxed); }
    bool isActive() const noexcept;
    std::vector<SlaveChannel*> getSlaveChannels();
    std::vector<MasterChannel*> getMasterChannels();

    // The loop check at the start of a run; later calls of the same run return at once.
    void checkIfAnyAddedMasterCreatesALoop();
    void checkIfGivenMasterCreatesALoop(AxisIf* master);
    void continueRecursiveLoopCheck(const RefChainElementIf* origin, bool throughSubsequentJob);

    // Throw RefPosGeneratorException_MultiAxisGroupChannelLock (106).
    void takeWorkOnChannelLock();
    void giveWorkOnChannelLock();

    void performCyclicCalculation(double cycleTime, unsigned int cycleCounter) override;
    const double& getCurrentPosition() const override { return position_; }
    const double& getCurrentVelocity() const override { return velocity_; }
    const double& getCurrentAcceleration() const override { return acceleration_; }
    const Physics::MovementValues& getCurrentMovementValues() const override { return movementValues_; }
    bool areMovementValuesValid() const override { return false; }
    Physics::MovementValues getSuperimposedMovementValues() const override { return movementValues_; }
    double getPositionChangeSeenByAxis() const override { return position_; }
    double getPositionDifferenceInLastRealTimeCycle() const override { return position_; }

    // A channel of a deleted axis would name it after its deletion: every channel of the
    // axis goes with it (a slave channel's jobs go back to the pool).
    void reactOnDeletionOfAxis(const AxisIf& deletedAxis) override;
    // The master channels on an axis that stops at once become invalid (until the group
    // synchronizes again): the group's PLC code learns that its master went.
    void reactOnStopAtOnceOfAxis(const AxisIf& axis, const char* what) override;

    const tagST_MultiAxisGroupEventParameters& getEventParameters() const noexcept { return eventParameters_; }

    // The steps of the cyclic step and of the start on their own. The master channels take
    // the values of the cycle their masters calculated before. The registration on the
    // masters (those not yet registered on) and the letting go of them take the lock to
    // read the masters and tell them without it: call them without the lock.
    void updateMasterChannels();
    void setJobStateOfAllChannels(JobState::Type state);
    void registerMagAsSlaveOnMaster();
    void deregisterMagAsSlavefromMaster();
    // Without the lock: the slave axes whose slave-channel job is scheduled take it over in
    // this cycle.
    void immediatePrepareAndChangeToSlaveChannelJobs(double cycleTime, unsigned int cycleCounter);
    bool isSlaveIdentical(const SlaveChannel* channel, const SlaveChannel* stored) const noexcept
    {
        return channel == stored;
    }
    bool isMasterIdentical(const MasterChannel* channel, const MasterChannel* stored) const noexcept
    {
        return channel == stored;
    }

private:
    // The halts started on the slaves that have not yet taken their axes over: a slave
    // whose halt failed while it still runs its slave-channel job would repeat its last
    // set-point for good. Takes the lock; the error stops are raised after giving it.
    void watchHaltsOfSlaves();
    // The group shows the failed halt, then the slave axis goes to its error stop.
    // Without the lock.
    void stopSlaveWhoseHaltFailed(SlaveChannel& channel, Cds::MotionInterfaceResults::Type result);
    void showFailedHalt(Cds::MotionInterfaceResults::Type result);
    // Under the lock: the refusals of a start (no slave channel, a modulo slave axis).
    void checkSlaveChannelsForStart() const;
    // Without the lock: each slave axis starts its channel's job.
    void startSlaveChannelJobs(const std::vector<SlaveChannel*>& slaves);
    // The halt of the given slaves, without the group's lock (halt, and a start refused
    // after some slaves took their job).
    void haltSlaveChannels(const std::vector<SlaveChannel*>& slaves);
    // Under the lock: the preparation up to the slaves' taking over.
    void prepareRun();
    // Without the lock: every master calculates its cycle.
    void calculateMasters(double cycleTime, unsigned int cycleCounter);
    // The axis of a channel, read under the lock (taken and given); null past the last one.
    AxisIf* masterAxisAt(std::size_t index);
    AxisIf* slaveAxisAt(std::size_t index);
    // Without the lock: the loop check goes on into the master's active and subsequent jobs.
    void continueLoopCheckIntoJobsOf(const AxisIf& master, const RefChainElementIf* origin);
    // Without the lock: each master is told that the group no longer follows it, whichever
    // refuses; the first refusal is returned.
    std::exception_ptr letGoOf(const std::vector<AxisIf*>& masters) noexcept;
    // Under the lock, which it gives: idle, no channel, no error, and the masters let go of.
    void letGoOfEverything();
    void deleteAllChannels() noexcept;
    // On a path that already fails: that failure is the one to report.
    void giveLockAfterFailure() noexcept;
    // A copy of the list, taken under the channel lock.
    template <typename Channel>
    std::vector<Channel*> copyUnderChannelLock(const std::vector<Channel*>& channels);
    // Adds a channel under the channel lock once it is known, the group is idle and the
    // channel's axis is in no other channel.
    template <typename Channel, typename AxisOf>
    void registerChannel(std::vector<Channel*>& channels, Channel* channel, const char* invalidPointerText,
                         AxisOf axisOf);

    Os::OsFacadeIf& osFacade_;
    Util::IdDistributorIf& idDistributor_;
    Cds::MultiAxisGroupPlcBypasserIf& bypasser_;
    std::vector<MasterChannel*> masterChannels_;
    std::vector<SlaveChannel*> slaveChannels_;
    unsigned int lastCycleCounter_ = 0;
    bool mastersSynchronizedThisCycle_ = false;
    tagST_MultiAxisGroupEventParameters eventParameters_{};
    unsigned int callbackEventId_ = 0;
    bool holdsEventId_ = false;
    unsigned int componentId_ = 0;
    // Read by PLC tasks without the lock.
    std::atomic<MultiAxisGroupState::Type> state_{JobState::idle};
    std::atomic<Cds::MotionInterfaceResults::Type> errorId_{Cds::MotionInterfaceResults::NoError};
    bool prepared_ = false;
    void* eventHandle_ = nullptr;
    // "multiAxisGroupLock": after any axis's lock, before none (see above).
    Os::MutexIf* lock_;
    double position_ = 0.0;
    double velocity_ = 0.0;
    double acceleration_ = 0.0;
    Physics::MovementValues movementValues_;
    bool loopCheckDone_ = false;
    // How far the loop check walking through this group at the moment looks, or that the
    // walk began at this group's own masters; written under the lock.
    enum class LoopCheckWalk { None, MastersOnly, ThroughActiveJobs, FromThisGroup };
    LoopCheckWalk loopCheckWalking_ = LoopCheckWalk::None;
    // On a failed walk: sets the mark back, under the lock where it can be taken.
    void endLoopCheckWalk(LoopCheckWalk walk) noexcept;
    // The masters the group is registered on as a follower, until it lets go of them (done,
    // halt, reset, destroy) or one is deleted.
    std::vector<AxisIf*> registeredMasters_;
    // The motion task's own: the masters its step lets go of when the PLC code reports done.
    std::vector<AxisIf*> mastersLetGoOfInTheCycle_;
    // Some slave channel watches its halt; written under the lock.
    std::atomic<bool> haltsWatched_{false};
};

} // namespace RefValueChain
