#include "RefValueChain/Jobs/JobConnectorBlending.hpp"

#include "Cds/MotionInterfaceErrorSource.hpp"
#include "RefValueChain/AxisException.hpp"
#include "RefValueChain/Jobs/MotionJobAbstract.hpp"

namespace RefValueChain {

namespace {

bool isPositioningKind(MotionJobType::Type type) noexcept
{
    return type == MotionJobType::Positioning || type == MotionJobType::Relative ||
           type == MotionJobType::Absolute || type == MotionJobType::Additive;
}

bool mayBeBlendedInto(MotionJobType::Type type) noexcept
{
    return isPositioningKind(type) || type == MotionJobType::MoveVel;
}

} // namespace

void JobConnectorBlending::connectJobViaBlending(MotionJobIf* first, MotionJobIf* second,
                                                 Axis::BufferMode::Type bufferMode) const
{
    if (first == nullptr || second == nullptr || MotionJobAbstract::isIdleJob(first)) {
        return;
    }
    const MotionJobType::Type firstType = first->getMotionJobType();
    const auto firstSource = Cds::MotionInterfaceErrorSource::convertMotionJobToErrorSourceEnum(firstType);
    if (!mayBeBlendedInto(second->getMotionJobType())) {
        throw AxisException_JobTypeNotAllowedToBeBlended("Job not qualified to be blended into", first->getIecId(),
                                                         firstSource);
    }
    auto* positioningJob = isPositioningKind(firstType) ? dynamic_cast<MotionJobAbstract*>(first) : nullptr;
    if (positioningJob == nullptr) {
        throw AxisException_ActiveJobNotAllowedToBeFollowedByBlending(
            "Active job not allowed to be followed by blending", first->getIecId(), firstSource);
    }
    positioningJob->reprepareForBlending(bufferMode);
}

} // namespace RefValueChain
