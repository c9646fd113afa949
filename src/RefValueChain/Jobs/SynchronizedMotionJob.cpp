/*
 * Keeps a following job's registration at its master in step with the job's life, and finds loops
 * of following jobs. The flag registered_ lets termination, abort, hand-over and destruction each
 * ask for withdrawal without knowing whether another path has already done it. Those paths
 * withdraw before they run the base class's part, because the master can be reached only through
 * the algorithm. The loop check walks from job to master to that master's jobs, and throws when it
 * meets the axis it started from.
 */
#include "RefValueChain/Jobs/SynchronizedMotionJob.hpp"

#include "RefValueChain/Algorithms/MotionAlgorithmIf.hpp"
#include "RefValueChain/Axis/AxisIf.hpp"
#include "RefValueChain/Jobs/OperationMode.hpp"
#include "RefValueChain/RefPosGeneratorException.hpp"

namespace RefValueChain {

SynchronizedMotionJob::SynchronizedMotionJob(Axis::FollowType followType)
    : SynchronizedMotionJob(Axis::PlcOpen::State::SynchronizedMotion, OperationMode::Position, followType)
{
}

SynchronizedMotionJob::SynchronizedMotionJob(Axis::PlcOpen::State::Type targetPlcState, unsigned int csxOperationMode,
                                             Axis::FollowType followType)
    : MotionJobAbstract(targetPlcState, csxOperationMode), followType_(followType)
{
}

SynchronizedMotionJob::~SynchronizedMotionJob()
{
    // A job destroyed while still registered would leave its registration behind at the master. An
    // exception that escaped a destructor would end the program, so none may pass.
    try {
        deregisterSynchronousMotion();
    } catch (...) {
        // The master refuses only a registration it does not hold; nothing is left to
        // withdraw.
    }
}

AxisIf* SynchronizedMotionJob::masterAxis() const
{
    // Looked up anew on each call, so the result follows the algorithm; null means no algorithm or
    // no master, and callers must check for it.
    MotionAlgorithmIf* motionAlgorithm = algorithm();
    return motionAlgorithm != nullptr ? motionAlgorithm->getMasterAxis() : nullptr;
}

void SynchronizedMotionJob::registerSynchronousMotion()
{
    if (registered_) {
        return;
    }
    AxisIf* master = masterAxis();
    if (master == nullptr) {
        return;
    }
    master->registerSynchronousMotion(followType_);
    // Set only once the master has accepted: if its call throws, the job does not later withdraw a
    // registration it never got.
    registered_ = true;
}

void SynchronizedMotionJob::deregisterSynchronousMotion()
{
    if (!registered_) {
        return;
    }
    AxisIf* master = masterAxis();
    if (master == nullptr) {
        return;
    }
    master->deregisterSynchronousMotion(followType_);
    registered_ = false;
}

void SynchronizedMotionJob::destroyAndFreeAlgorithm()
{
    // Must come first: once the algorithm is gone, masterAxis() finds no master and the
    // registration can no longer be withdrawn.
    deregisterSynchronousMotion();
    MotionJobAbstract::destroyAndFreeAlgorithm();
}

void SynchronizedMotionJob::forceTermination(bool withError, Cds::MotionInterfaceResults::Type result, bool release)
{
    deregisterSynchronousMotion();
    MotionJobAbstract::forceTermination(withError, result, release);
}

void SynchronizedMotionJob::abortJob()
{
    // Handing over, the job follows its master until the job after it is prepared.
    if (!isHandingOver()) {
        deregisterSynchronousMotion();
    }
    MotionJobAbstract::abortJob();
}

void SynchronizedMotionJob::giveBackAfterHandOver()
{
    // Makes up for the withdrawal that abortJob() leaves out during a hand-over.
    deregisterSynchronousMotion();
    MotionJobAbstract::giveBackAfterHandOver();
}

void SynchronizedMotionJob::recursiveLoopCheck() const
{
    AxisIf* master = masterAxis();
    if (master == nullptr || !master->isActiveJobDifferentToIdleJob()) {
        return;
    }
    // The origin is the master, not this job's own axis. Example: this job is active on axis A and
    // follows B, while B's active job follows A. The walk starts at B's job, goes on to A, finds
    // this job there, and its master B equals the origin, so the check throws.
    if (const MotionJobIf* activeJob = master->getActiveJob()) {
        activeJob->continueRecursiveLoopCheck(master, false);
    }
}

void SynchronizedMotionJob::continueRecursiveLoopCheck(const RefChainElementIf* origin, bool onlyDirectMaster) const
{
    AxisIf* master = masterAxis();
    if (master == nullptr) {
        return;
    }
    if (static_cast<const RefChainElementIf*>(master) == origin) {
        throw RefPosGeneratorInvalidCascading("Creating loops with following jobs is not permitted!");
    }
    if (onlyDirectMaster) {
        return;
    }
    if (master->isActiveJobDifferentToIdleJob()) {
        if (const MotionJobIf* activeJob = master->getActiveJob()) {
            activeJob->continueRecursiveLoopCheck(origin, false);
        }
    }
    // Tested apart from the active job, so a buffered follower is looked at even while the master
    // still runs its idle job.
    if (master->isSubsequentJobDifferentToIdleJob()) {
        if (const MotionJobIf* subsequentJob = master->getSubsequentJob()) {
            subsequentJob->continueRecursiveLoopCheck(origin, true);
        }
    }
}

} // namespace RefValueChain
