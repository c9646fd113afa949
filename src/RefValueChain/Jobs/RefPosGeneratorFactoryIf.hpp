#pragma once

#include "RefValueChain/Jobs/MotionJobManagerIf.hpp"

namespace RTMotionProcess {
class MotionCycleIf;
}

namespace RefValueChain {

class DefaultErrorStopJob;
class DefaultHoldStopJob;
class MotionAlgorithmIf;
class MotionAlgorithmParameters;
class MotionJobIf;
class MotionJobParameter;

// Builds a ready job, with its algorithm, in a slot of the job pool. Jobs are built only
// through the slot's construct(), which checks that the job class fits the slot.
class RefPosGeneratorFactoryIf {
public:
    using JobSlot = MotionJobManagerIf::JobSlot;

    // Builds the job of the parameter's type (0 to 19). A failure leaves no job in the slot.
    virtual MotionJobIf* createMotionJob(JobSlot& slot, const MotionJobParameter& parameter) = 0;
    virtual void setMotionCycle(RTMotionProcess::MotionCycleIf* motionCycle) = 0;
    // Seconds.
    virtual double getCurrentCycleTime() const = 0;

    virtual MotionJobIf* createMoveVelocityJob(JobSlot& slot, const MotionJobParameter& parameter) = 0;
    virtual MotionJobIf* createHaltJob(JobSlot& slot, const MotionJobParameter& parameter) = 0;
    virtual MotionJobIf* createPositioningJob(JobSlot& slot, const MotionJobParameter& parameter) = 0;
    virtual MotionJobIf* createRelativeJob(JobSlot& slot, const MotionJobParameter& parameter) = 0;
    virtual MotionJobIf* createAbsoluteJob(JobSlot& slot, const MotionJobParameter& parameter) = 0;
    virtual MotionJobIf* createPhasingJob(JobSlot& slot, const MotionJobParameter& parameter) = 0;
    virtual MotionJobIf* createSuperimposeJob(JobSlot& slot, const MotionJobParameter& parameter) = 0;
    virtual MotionJobIf* createStopJob(JobSlot& slot, const MotionJobParameter& parameter) = 0;
    virtual MotionJobIf* createErrorStopJob(JobSlot& slot, const MotionJobParameter& parameter) = 0;
    virtual MotionJobIf* createHoldStopJob(JobSlot& slot, const MotionJobParameter& parameter) = 0;
    virtual MotionJobIf* createAdditivePositioningJob(JobSlot& slot, const MotionJobParameter& parameter) = 0;
    virtual MotionJobIf* createGearInJob(JobSlot& slot, const MotionJobParameter& parameter) = 0;
    virtual MotionJobIf* createCamInJob(JobSlot& slot, const MotionJobParameter& parameter) = 0;
    virtual MotionJobIf* createCustomJob(JobSlot& slot, const MotionJobParameter& parameter) = 0;
    virtual MotionJobIf* createTorqueControlJob(JobSlot& slot, const MotionJobParameter& parameter) = 0;

    // The built-in stop jobs of an axis.
    virtual DefaultErrorStopJob* createDefaultErrorStopJob(JobSlot& slot) = 0;
    virtual DefaultHoldStopJob* createDefaultHoldStopJob(JobSlot& slot) = 0;

    // Reads the cycle time from the motion cycle.
    virtual void updateCycleTime() = 0;
    // Builds the cam-in algorithm that suits the record's class in the given algorithm
    // memory; *created receives it.
    virtual void createCamInAlgorithm(void* memory, const MotionAlgorithmParameters& parameters,
                                      MotionAlgorithmIf** created) = 0;

    virtual ~RefPosGeneratorFactoryIf() = default;
};

} // namespace RefValueChain
