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
// Lock order, on every task: a slave axis's lock, then its group's lock, then the locks of
// the group's master axes. The motion task calculates a slave axis under its axis lock and
// reaches the group from there (the slave-channel job's algorithm: the loop check, the
// group's step, the job's set-points), and the group's step calculates its master axes.
// So a task that holds a group's lock never takes the lock of one of the group's slave
// axes: the PLC's start, halt and destroy reach the slave axes only after they have given
// the group's lock. The slave channels have no lock of their own; they live under their
// group's.
//
// A master that follows one of the group's slaves turns the order round: a logical encoder
// on a slave axis calculates that axis under its own lock (encoder, then slave), a master
// whose job follows a slave calculates it under the master's axis lock, while the group's
// start and halt register and deregister on the masters under the group's lock (group, then
// master): slave, group, master, slave. The loop check refuses such a group at its first
// step (123), after its start has taken the locks. This cannot hang: the two tasks that
// take these locks hold "userTaskToRtpInteractionMutex" all the while. The motion task
// holds it across the cyclic calculation of all chain elements, and every PLC call that
// reaches a group, a channel, an axis or a logical encoder (each external of the kernel, the
// group's start once more in the facade) holds it from its first lock to its last. The PLC
// code inside the group's post runs in the motion task. What reaches an axis without it,
// the device layer's notices to a coordinate axis, takes that axis's lock alone.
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
    // slave jobs start after the lock is given.
    void start();
    // State 0, the masters let go, then every slave axis brakes on its halt job. A slave
    // axis that refuses its halt job is only traced, unless it still runs its slave-channel
    // job: that slave then goes to its error stop, as at an emergency stop, and the group
    // shows state 6 with the refusal's result code. A halt job whose preparation fails
    // later is met the same way in the cyclic calculation.
    void halt();
    // Refuses an active group (102); deletes every channel.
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

    // The steps of the cyclic step and of the start on their own.
    void updateMasterChannels(double cycleTime, unsigned int cycleCounter);
    void setJobStateOfAllChannels(JobState::Type state);
    void registerMagAsSlaveOnMaster();
    void deregisterMagAsSlavefromMaster();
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
    void prepareRun(double cycleTime, unsigned int cycleCounter);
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
    // "multiAxisGroupLock": after a slave axis's lock, before a master axis's, and always
    // inside "userTaskToRtpInteractionMutex" (see above).
    Os::MutexIf* lock_;
    double position_ = 0.0;
    double velocity_ = 0.0;
    double acceleration_ = 0.0;
    Physics::MovementValues movementValues_;
    bool loopCheckDone_ = false;
    // How far the loop check walking through this group at the moment looks, or that the
    // walk began at this group's own masters.
    enum class LoopCheckWalk { None, MastersOnly, ThroughActiveJobs, FromThisGroup };
    LoopCheckWalk loopCheckWalking_ = LoopCheckWalk::None;
    bool registeredOnMasters_ = false;
    // Some slave channel watches its halt; written under the lock.
    std::atomic<bool> haltsWatched_{false};
};

} // namespace RefValueChain
