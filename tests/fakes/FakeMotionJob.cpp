#include "fakes/FakeMotionJob.hpp"

namespace Fakes {

using ::testing::_;
using ::testing::ReturnRef;

FakeMotionJob::FakeMotionJob()
{
    ON_CALL(*this, getMovementValues()).WillByDefault(ReturnRef(movementValues));
    ON_CALL(*this, performCyclicCalculationAndTraceActiveJob(_, _))
        .WillByDefault([this](unsigned int, RefValueChain::MotionJobIf** activeJob) {
            if (activeJob != nullptr) {
                *activeJob = this;
            }
            return true;
        });
}

FakeMotionJob::~FakeMotionJob() = default;

} // namespace Fakes
