#pragma once

#include "RefValueChain/Jobs/BasicPositioningJob.hpp"

namespace RefValueChain {

// The PLCopen additive move: a distance that counts from the target of the job it follows
// (aborting or buffered), or from the current position when that job has no target.
class AdditivePositioningJob : public BasicPositioningJob {
public:
    AdditivePositioningJob() = default;

    // Adds to the distance what the previous job still had to go from start to its
    // target, then plans the profile from start. Without an algorithm refused (10).
    void prepare(const Physics::MovementValues& start, PositionInMovementRangeVerifierAdapter& verifier,
                 unsigned int cycleCounter, MotionJobIf* previousJob) override;
    // True once the profile is planned.
    bool hasTargetPosition() override;
    // The end of the planned profile, in the positions the axis counts now; before the
    // plan refused (1).
    double getTargetPosition() override;
    MotionJobType::Type getMotionJobType() const override;
};

} // namespace RefValueChain
