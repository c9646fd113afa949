#pragma once

#include "RefValueChain/Jobs/MotionJobAbstract.hpp"

#include <cstdint>

namespace RefValueChain {

// Ends every job chain of an axis and holds the axis's last movement values while no
// other job runs. It has no algorithm: it keeps the values it was prepared with, at rest,
// and reports the PLCopen state the axis is left in (Standstill, or ErrorStop, Disabled
// or Homing while the axis is in one of them). It hands over to the next job as soon as
// one is linked behind it, and is never blocked from deletion.
class IdleJob final : public MotionJobAbstract {
public:
    static constexpr double DefaultCycleTime = 0.001;

    IdleJob();

    MotionJobType::Type getMotionJobType() const override;

    // Takes the start values and the previous job's operation mode; remembers whether the
    // previous job was a homing job.
    void prepare(const Physics::MovementValues& start, PositionInMovementRangeVerifierAdapter& verifier,
                 unsigned int cycleCounter, MotionJobIf* previousJob) override;
    // Hands over to a linked job (returns false, *activeJob the linked job); otherwise
    // holds the values at rest and returns true.
    bool performCyclicCalculationAndTraceActiveJob(unsigned int cycleCounter, MotionJobIf** activeJob) override;

    // The held values; no algorithm is involved.
    const Physics::MovementValues& getMovementValues() const override;
    void forceMovementValues(const Physics::MovementValues& movementValues) override;
    void setPositionRelative(const double& distance) override;
    void setCycleTime(double cycleTime) override;
    double getCycleTime() const override;

    // The idle job follows any job: it takes the previous job's operation mode (Position
    // when there is none) and never refuses.
    void checkAndAdaptToOperationModeOfPreviousJobOnAborting(MotionJobIf* previousJob) override;
    void checkAndAdaptToOperationModeOfPreviousJobOnBuffered(MotionJobIf* previousJob) override;
    void setOperationModeToCsp();

    bool readyToBeInterruptedBySubsequentJob() const override;
    std::uint32_t getCallbackEventID() const override;
    void prepareForDeletion(MotionJobManagerIf* manager) override;

    // The PLCopen state of the axis at the last step.
    Axis::PlcOpen::State::Type getLastAxisState() const noexcept { return lastAxisState_; }
    bool wasPreviousJobHoming() const noexcept { return previousJobWasHoming_; }

private:
    void takeOperationModeOf(const MotionJobIf* previousJob);

    Physics::MovementValues heldMovementValues_;
    Axis::PlcOpen::State::Type lastAxisState_ = Axis::PlcOpen::State::Disabled;
    bool previousJobWasHoming_ = false;
    double cycleTime_ = DefaultCycleTime;
};

} // namespace RefValueChain
