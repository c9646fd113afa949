#pragma once

#include "RefValueChain/Jobs/MotionJobAbstract.hpp"

namespace RefValueChain {

class TorqueControlAlgorithm;

// PLCopen torque control: ramps the drive's torque set-point to the commanded torque in
// cyclic torque mode (CST) and holds it. It never finishes by itself.
//
// While it runs, the drive does not follow positions, so only a stop, another torque job
// or the idle job may take over from it; a job that needs positions is refused. An axis
// that other axes follow may change to CST only from rest (its idle job).
class TorqueControlJob : public MotionJobAbstract {
public:
    TorqueControlJob();

    MotionJobType::Type getMotionJobType() const override;

    // Refuses (124) a change to CST on a master axis unless it comes from the idle job;
    // then prepares the torque ramp from start.
    void prepare(const Physics::MovementValues& start, PositionInMovementRangeVerifierAdapter& verifier,
                 unsigned int cycleCounter, MotionJobIf* previousJob) override;
    // Executing while the torque ramps, steady once it is reached.
    MotionJobIf* performJobSpecificCalculationAndReturnJobForNextCycle(unsigned int cycleCounter) override;
    // Only the idle job (20), another torque job (14) or a stop (7) may follow; any other
    // job is refused with code 126 and the chain stays as it was.
    void appendToJobChain(MotionJobIf* newJob, Axis::BufferMode::Type bufferMode,
                          double masterStartPosition) override;
    // Refuses (128) a commanded torque above 30 times the drive's continuous stall torque.
    void setContinuousStallTorqueOfDrive(double torque) override;

    void throwExceptionIfCsxToCstIsNotAllowed(MotionJobIf* previousJob) const;

private:
    // The job's algorithm, which must be a torque-control algorithm; refused with "No
    // valid algorithm!" otherwise.
    TorqueControlAlgorithm& torqueControlAlgorithm() const;
};

} // namespace RefValueChain
