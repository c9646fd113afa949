#pragma once

#include "RefValueChain/Jobs/MotionJobAbstract.hpp"

namespace RefValueChain {

class ChangeVelocityAlgorithm;

// PLCopen move velocity: ramps the axis to the commanded velocity with its change-velocity
// algorithm and holds it, in cyclic position (CSP) or velocity (CSV) mode as the command
// asks. It never finishes by itself; another job or a stop ends it.
//
// An axis that other axes follow must not hand its drive over to velocity control while it
// moves: the followers would lose the position they track.
class MoveVelocityJob : public MotionJobAbstract {
public:
    // operationMode: the CSx mode of the command (an OperationMode value).
    explicit MoveVelocityJob(unsigned int operationMode);

    MotionJobType::Type getMotionJobType() const override;

    // Keeps the algorithm as the change-velocity algorithm it must be; any other algorithm
    // counts as none and is refused like null.
    void setMotionAlgorithm(MotionAlgorithmIf* algorithm) override;
    void destroyAndFreeAlgorithm() override;
    ChangeVelocityAlgorithm* getChangeVelocityAlgorithm() const noexcept { return changeVelocityAlgorithm_; }

    // Refuses (124) a change to CSV on a master axis that is moving; then plans the
    // velocity change from start.
    void prepare(const Physics::MovementValues& start, PositionInMovementRangeVerifierAdapter& verifier,
                 unsigned int cycleCounter, MotionJobIf* previousJob) override;
    // Executing while the velocity changes, steady once it is reached.
    MotionJobIf* performJobSpecificCalculationAndReturnJobForNextCycle(unsigned int cycleCounter) override;

    void throwExceptionIfCspToCsvIsNotAllowed(MotionJobIf* previousJob) const;

private:
    ChangeVelocityAlgorithm* changeVelocityAlgorithm_ = nullptr;
};

} // namespace RefValueChain
