#pragma once

#include "RefValueChain/Jobs/BasicPositioningJob.hpp"

namespace RefValueChain {

// The PLCopen positioning, relative, absolute, phasing and superimposed moves: one
// positioning profile from the axis's current values to the target of the job's record.
// The kind it was built as is only what it reports; the record decides whether the
// target is absolute or a distance.
class PositioningJob : public BasicPositioningJob {
public:
    PositioningJob() : PositioningJob(MotionJobType::Positioning) {}
    // The factory builds it with 2, 3, 4, 5 or 6.
    explicit PositioningJob(MotionJobType::Type type);

    // An absolute move needs a homed axis; without an algorithm nothing does.
    bool needsHomedAxis() const override;
    // Plans the profile from start; on a modulo axis an absolute target is first turned
    // into the linear target reached in the record's direction. Without an algorithm
    // refused (10).
    void prepare(const Physics::MovementValues& start, PositionInMovementRangeVerifierAdapter& verifier,
                 unsigned int cycleCounter, MotionJobIf* previousJob) override;
    // True once the profile is planned.
    bool hasTargetPosition() override;
    // The end of the planned profile, in the positions the axis counts now; before the
    // plan the commanded target of an absolute move, and for a relative one refused (1).
    // Without an algorithm refused (10).
    double getTargetPosition() override;
    MotionJobType::Type getMotionJobType() const override;

private:
    MotionJobType::Type type_;
};

} // namespace RefValueChain
