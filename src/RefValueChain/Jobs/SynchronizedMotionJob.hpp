#pragma once

#include "RefValueChain/Axis/FollowType.hpp"
#include "RefValueChain/Jobs/MotionJobAbstract.hpp"

namespace RefValueChain {

class AxisIf;

// Base of the jobs whose set-points follow a master axis (gear-in, cam-in, custom and
// slave-channel jobs). While the job uses its master it is registered there as a
// follower; every way the job ends withdraws the registration once. Before registering, a
// derived job checks that following its master closes no loop of following jobs.
//
// The master is not stored: it is always the one the job's algorithm follows.
class SynchronizedMotionJob : public MotionJobAbstract {
public:
    ~SynchronizedMotionJob() override;

    void destroyAndFreeAlgorithm() override;
    void forceTermination(bool withError, Cds::MotionInterfaceResults::Type result, bool release) override;
    void abortJob() override;
    // Refuses with code 123 when this job's master is the origin of the check; otherwise
    // walks on to the jobs of the master (its buffered job compares only its own master).
    void continueRecursiveLoopCheck(const RefChainElementIf* origin, bool onlyDirectMaster) const override;

    // Starts the loop check at the active job of this job's master.
    virtual void recursiveLoopCheck() const;

protected:
    // Target state SynchronizedMotion, CSP.
    explicit SynchronizedMotionJob(Axis::FollowType followType);
    SynchronizedMotionJob(Axis::PlcOpen::State::Type targetPlcState, unsigned int csxOperationMode,
                          Axis::FollowType followType);

    void giveBackAfterHandOver() override;

    // Each does nothing without an algorithm or a master, or when the registration is
    // already as asked.
    void registerSynchronousMotion();
    void deregisterSynchronousMotion();

    bool isRegisteredAsFollower() const noexcept { return registered_; }
    Axis::FollowType getFollowType() const noexcept { return followType_; }

private:
    AxisIf* masterAxis() const;

    bool registered_ = false;
    Axis::FollowType followType_;
};

} // namespace RefValueChain
