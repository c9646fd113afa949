/*
 * Gives the mocked job its default behaviour, with one flag shared by the deletion calls.
 */
#include "fakes/FakeMotionJob.hpp"

namespace Fakes {

using ::testing::_;
using ::testing::ReturnRef;

FakeMotionJob::FakeMotionJob()
{
    ON_CALL(*this, getMovementValues()).WillByDefault(ReturnRef(movementValues));
    ON_CALL(*this, performCyclicCalculationAndTraceActiveJob(_, _))
        .WillByDefault([this](unsigned int, RefValueChain::MotionJobIf** activeJob) {
            // A caller may pass null when it does not need the active job.
            if (activeJob != nullptr) {
                *activeJob = this;
            }
            return true;
        });
    // Reads the flag at call time, so a test may also set it directly.
    ON_CALL(*this, isNotUsedAndDeletable()).WillByDefault([this] { return !deletionBlocked; });
    ON_CALL(*this, blockDeletion()).WillByDefault([this] { deletionBlocked = true; });
    ON_CALL(*this, unblockDeletion()).WillByDefault([this] { deletionBlocked = false; });
    // Scheduling blocks as blockDeletion does; only unblockDeletion clears the flag again.
    ON_CALL(*this, setJobAsScheduledToBeExecuted()).WillByDefault([this] { deletionBlocked = true; });
    ON_CALL(*this, continueExecuting()).WillByDefault([this] { deletionBlocked = true; });
}

FakeMotionJob::~FakeMotionJob() = default;

} // namespace Fakes
