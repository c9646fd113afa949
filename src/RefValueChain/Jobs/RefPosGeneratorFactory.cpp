/*
 * Turns a motion job request into a ready job inside a slot supplied by the caller. The request's
 * type number selects a create operation from a table; that operation reads or checks the
 * parameter record where needed, then calls buildJob, or buildHomingJob for jobs that build their
 * own algorithms. In both, the job comes first, because its algorithm lives in memory the job
 * reserves, and a later failure empties the slot again. Further operations build a single
 * algorithm in memory the caller brings. The cycle time is separate state: two atomics filled by
 * updateCycleTime, which needs setMotionCycle to have supplied a motion cycle.
 */
#include "RefValueChain/Jobs/RefPosGeneratorFactory.hpp"

#include "Cds/CustomJobPlcBypasserIf.hpp"
#include "RTMotionProcess/MotionCycleIf.hpp"
#include "RefValueChain/Algorithms/ChangeVelocityAlgorithm.hpp"
#include "RefValueChain/Algorithms/ChangeVelocityParameters.hpp"
#include "RefValueChain/Algorithms/CustomJobAlgorithm.hpp"
#include "RefValueChain/Algorithms/CustomJobParameters.hpp"
#include "RefValueChain/Algorithms/SlaveChannelJobAlgorithm.hpp"
#include "RefValueChain/Algorithms/HoldPositionAlgorithm.hpp"
#include "RefValueChain/Algorithms/LinearFollowingMotionAlgorithm.hpp"
#include "RefValueChain/Algorithms/LinearFollowingMotionParameters.hpp"
#include "RefValueChain/Algorithms/PositioningAlgorithm.hpp"
#include "RefValueChain/Algorithms/TorqueControlAlgorithm.hpp"
#include "RefValueChain/Cam/CamInAlgorithms.hpp"
#include "RefValueChain/Jobs/AdditivePositioningJob.hpp"
#include "RefValueChain/Jobs/CamInJob.hpp"
#include "RefValueChain/Algorithms/ControllerBasedHomingParameters.hpp"
#include "RefValueChain/Algorithms/DriveBasedHomingParameters.hpp"
#include "RefValueChain/Algorithms/HomingTorqueParameters.hpp"
#include "RefValueChain/Jobs/ControllerBasedHomingJob.hpp"
#include "RefValueChain/Jobs/DriveBasedHomingJob.hpp"
#include "RefValueChain/Jobs/HomingTorqueJob.hpp"
#include "RefValueChain/Jobs/CustomJob.hpp"
#include "RefValueChain/Jobs/SlaveChannelJob.hpp"
#include "RefValueChain/Jobs/DefaultErrorStopJob.hpp"
#include "RefValueChain/Jobs/DefaultHoldStopJob.hpp"
#include "RefValueChain/Jobs/ErrorStopJob.hpp"
#include "RefValueChain/Jobs/GearInJob.hpp"
#include "RefValueChain/Jobs/HaltJob.hpp"
#include "RefValueChain/Jobs/HoldStopJob.hpp"
#include "RefValueChain/Jobs/MoveVelocityJob.hpp"
#include "RefValueChain/Jobs/PositioningJob.hpp"
#include "RefValueChain/Jobs/StopJob.hpp"
#include "RefValueChain/Jobs/TorqueControlJob.hpp"
#include "Util/IdDistributorIf.hpp"
#include "Util/Trace.hpp"

#include <cstdio>
#include <exception>

namespace RefValueChain {

namespace {

constexpr int TraceInstance = 7;

// Shared by the range check in createMotionJob and by refuseJobType, so a caller gets the same
// text from either refusal.
constexpr const char* UnknownJobTypeText = "Unknown RefGen type!";

} // namespace

// The services are kept as references and must outlive the factory. A row's position is its only
// link to a job type: row 2 serves Positioning, row 7 Stop. Swapping two rows still compiles but
// builds the wrong job, and a table with fewer than 20 rows would end in null member pointers. A
// new job type therefore needs its row at its own number and a larger NumberOfCreatableJobTypes.
RefPosGeneratorFactory::RefPosGeneratorFactory(Util::IdDistributorIf& idDistributor,
                                               Cds::CustomJobPlcBypasserIf& customJobBypasser,
                                               Cds::MultiAxisGroupPlcBypasserIf& multiAxisGroupBypasser)
    : idDistributor_(idDistributor),
      customJobBypasser_(customJobBypasser),
      multiAxisGroupBypasser_(multiAxisGroupBypasser),
      // One row per job type, in type order.
      dispatchTable_{&RefPosGeneratorFactory::createMoveVelocityJob,
                     &RefPosGeneratorFactory::createHaltJob,
                     &RefPosGeneratorFactory::createPositioningJob,
                     &RefPosGeneratorFactory::createRelativeJob,
                     &RefPosGeneratorFactory::createAbsoluteJob,
                     &RefPosGeneratorFactory::createPhasingJob,
                     &RefPosGeneratorFactory::createSuperimposeJob,
                     &RefPosGeneratorFactory::createStopJob,
                     &RefPosGeneratorFactory::createErrorStopJob,
                     &RefPosGeneratorFactory::createHoldStopJob,
                     &RefPosGeneratorFactory::createAdditivePositioningJob,
                     &RefPosGeneratorFactory::createGearInJob,
                     &RefPosGeneratorFactory::createCamInJob,
                     &RefPosGeneratorFactory::createCustomJob,
                     &RefPosGeneratorFactory::createTorqueControlJob,
                     &RefPosGeneratorFactory::createControllerBasedHomingDigitalInputJob,
                     &RefPosGeneratorFactory::createControllerBasedHomingTouchProbeJob,
                     &RefPosGeneratorFactory::createHomingTorqueJob,
                     &RefPosGeneratorFactory::createDriveBasedHomingJob,
                     &RefPosGeneratorFactory::createSlaveChannelJob}
{
}

// ---------------------------------------------------------------------------------------
// Dispatch

MotionJobIf* RefPosGeneratorFactory::createMotionJob(JobSlot& slot, const MotionJobParameter& parameter)
{
    const MotionJobType::Type type = parameter.getMotionJobType();
    ZV_TRACE_INFO(TraceInstance) << "<<<<<<createMotionJob: " << static_cast<std::uint32_t>(type);
    // Guards the table access below: 19 is the last number that passes, while 20 would read past
    // the end of the table.
    if (static_cast<std::uint32_t>(type) >= NumberOfCreatableJobTypes) {
        throw RefPosGeneratorCouldNotDetermineGeneratorType(UnknownJobTypeText);
    }
    // The create operations are virtual, so the call through the member pointer also reaches an
    // override in a derived factory.
    MotionJobIf* const job = (this->*dispatchTable_[type])(slot, parameter);
    // Written only after a successful build; an opening trace without this closing one means that
    // the create operation threw.
    ZV_TRACE_INFO(TraceInstance) << ">>>>>>createMotionJob";
    return job;
}

void RefPosGeneratorFactory::refuseJobType(MotionJobType::Type type)
{
    // The number goes to the trace because the exception carries only the fixed text.
    ZV_TRACE_ERROR(TraceInstance) << "createMotionJob: job type " << static_cast<std::uint32_t>(type)
                                  << " cannot be built";
    throw RefPosGeneratorCouldNotDetermineGeneratorType(UnknownJobTypeText);
}

// ---------------------------------------------------------------------------------------
// Cycle time

void RefPosGeneratorFactory::setMotionCycle(RTMotionProcess::MotionCycleIf* motionCycle)
{
    // Only the pointer is stored, so the motion cycle must stay alive as long as updateCycleTime
    // may run. The cycle time itself keeps its previous value until that call; a null pointer is
    // accepted here and refused there.
    motionCycle_ = motionCycle;
}

double RefPosGeneratorFactory::getCurrentCycleTime() const
{
    // Relaxed order is enough because no other data is published through this value: a reader gets
    // either the old or the new number whole. Seconds and nanoseconds are two separate atomics,
    // however, so a reader taking both during an update can see one new and one old.
    return cycleTime_.load(std::memory_order_relaxed);
}

void RefPosGeneratorFactory::updateCycleTime()
{
    if (motionCycle_ == nullptr) {
        throw RefPosGeneratorException_NullPointerAsObject("No motion cycle to take the cycle time from");
    }
    // Read once, so that both stored forms come from the same reading.
    const std::uint32_t cycleTimeNs = motionCycle_->getMotionCycleTime();
    cycleTimeNs_.store(cycleTimeNs, std::memory_order_relaxed);
    // Both operands become double before the division: 250000 ns gives 0.00025 s, where an integer
    // division would give 0 for every cycle shorter than one second.
    cycleTime_.store(static_cast<double>(cycleTimeNs) / static_cast<double>(NanosecondsPerSecond),
                     std::memory_order_relaxed);
}

// ---------------------------------------------------------------------------------------
// One create operation per job type; a type whose job class is not yet available is
// refused as an unknown type until its row is filled in.

MotionJobIf* RefPosGeneratorFactory::createMoveVelocityJob(JobSlot& slot, const MotionJobParameter& parameter)
{
    // The job runs in the operation mode that its record asks for.
    const ChangeVelocityParameters& record = requireParameters<ChangeVelocityParameters>(parameter);
    // The mode is read before the build because the job takes it in its constructor. By now
    // requireParameters has refused a missing or unsuitable record, so such a request never
    // touches the slot.
    const unsigned int operationMode = record.getOperationMode();
    ZV_TRACE_DEBUG(TraceInstance) << "MoveVel uses " << operationMode;
    // The lambda only constructs the algorithm. buildJob calls it with the job's reserved memory
    // once the job exists, then sets the record and hands the algorithm to the job, with its
    // clean-up already in force. The trailing argument goes to the job's constructor.
    return buildJob<MoveVelocityJob>(
        slot, &record, [](void* memory) { return constructAlgorithm<ChangeVelocityAlgorithm>(memory); },
        operationMode);
}

MotionJobIf* RefPosGeneratorFactory::createPositioningJob(JobSlot& slot, const MotionJobParameter& parameter)
{
    // The record is passed on unchecked. If the algorithm's setParameters rejects its class with
    // std::bad_cast, buildJob undoes the job and reports an invalid parameter type. The four
    // operations after this one build the same job class and algorithm and differ only in the type
    // handed to the constructor.
    return buildJob<PositioningJob>(
        slot, parameter.getAlgorithmParameters(),
        [](void* memory) { return constructAlgorithm<PositioningAlgorithm>(memory); }, MotionJobType::Positioning);
}

MotionJobIf* RefPosGeneratorFactory::createRelativeJob(JobSlot& slot, const MotionJobParameter& parameter)
{
    // Relative is only the type the job reports; PositioningJob::prepare asks the algorithm
    // whether the target is absolute. For a relative target it also corrects for a previous job
    // that ran on: if the axis is 2 units beyond that job's end point, the target is offset by -2.
    return buildJob<PositioningJob>(
        slot, parameter.getAlgorithmParameters(),
        [](void* memory) { return constructAlgorithm<PositioningAlgorithm>(memory); }, MotionJobType::Relative);
}

MotionJobIf* RefPosGeneratorFactory::createAbsoluteJob(JobSlot& slot, const MotionJobParameter& parameter)
{
    // The type given here does not make the job require a homed axis: needsHomedAxis asks the
    // algorithm, so it depends on the record set during the build.
    return buildJob<PositioningJob>(
        slot, parameter.getAlgorithmParameters(),
        [](void* memory) { return constructAlgorithm<PositioningAlgorithm>(memory); }, MotionJobType::Absolute);
}

MotionJobIf* RefPosGeneratorFactory::createPhasingJob(JobSlot& slot, const MotionJobParameter& parameter)
{
    return buildJob<PositioningJob>(
        slot, parameter.getAlgorithmParameters(),
        [](void* memory) { return constructAlgorithm<PositioningAlgorithm>(memory); }, MotionJobType::Phasing);
}

MotionJobIf* RefPosGeneratorFactory::createSuperimposeJob(JobSlot& slot, const MotionJobParameter& parameter)
{
    return buildJob<PositioningJob>(
        slot, parameter.getAlgorithmParameters(),
        [](void* memory) { return constructAlgorithm<PositioningAlgorithm>(memory); }, MotionJobType::Superimpose);
}

MotionJobIf* RefPosGeneratorFactory::createAdditivePositioningJob(JobSlot& slot, const MotionJobParameter& parameter)
{
    // The same algorithm as the other positioning moves under a different job class, which takes
    // no type argument; what sets this move apart has to come from that class.
    return buildJob<AdditivePositioningJob>(slot, parameter.getAlgorithmParameters(), [](void* memory) {
        return constructAlgorithm<PositioningAlgorithm>(memory);
    });
}

MotionJobIf* RefPosGeneratorFactory::createGearInJob(JobSlot& slot, const MotionJobParameter& parameter)
{
    // The job runs in the cyclic operation mode of its record.
    const auto& record = requireParameters<LinearFollowingMotionParameters>(parameter);
    // As with the velocity job, the record is checked before the slot is touched, because the mode
    // it carries is a constructor argument of the job.
    return buildJob<GearInJob>(
        slot, &record, [](void* memory) { return constructAlgorithm<LinearFollowingMotionAlgorithm>(memory); },
        static_cast<unsigned int>(record.getOperationMode()));
}

MotionJobIf* RefPosGeneratorFactory::createCamInJob(JobSlot& slot, const MotionJobParameter& parameter)
{
    const MotionAlgorithmParameters* const record = parameter.getAlgorithmParameters();
    // The lambda below dereferences the record to choose an algorithm, so null must be stopped
    // here, while the slot is still untouched. The record's class is not checked at this point; a
    // misfit shows only when the parameters are set.
    if (record == nullptr) {
        throw RefPosGeneratorInvalideParameterType("No Parameter object given");
    }
    return buildJob<CamInJob>(slot, record, [record](void* memory) { return constructCamInAlgorithm(memory, *record); });
}

// Constructs without setting parameters, which is left to the caller. The pointer form of
// dynamic_cast yields null on a mismatch instead of throwing, so the tests run in order and the
// first match wins. A record class derived from one of the tested classes is caught by its base's
// test, and needs its own test placed earlier if it is to get a different algorithm.
MotionAlgorithmIf* RefPosGeneratorFactory::constructCamInAlgorithm(void* memory, const MotionAlgorithmParameters& parameters)
{
    // The algorithm follows the class of the record; any other record gets the linear cam.
    if (dynamic_cast<const CamInParametersSegmented*>(&parameters) != nullptr) {
        return constructAlgorithm<CamInAlgorithmSegmented>(memory);
    }
    if (dynamic_cast<const CamInParametersInterpolatedPoly5*>(&parameters) != nullptr) {
        return constructAlgorithm<CamInAlgorithmInterpolatedPoly5>(memory);
    }
    if (dynamic_cast<const CamInParametersInterpolatedLinearNonEquidistant*>(&parameters) != nullptr) {
        return constructAlgorithm<CamInAlgorithmInterpolatedLinearNonEquidistant>(memory);
    }
    if (dynamic_cast<const CamInParametersInterpolatedCubicNonEquidistant*>(&parameters) != nullptr) {
        return constructAlgorithm<CamInAlgorithmInterpolatedCubicNonEquidistant>(memory);
    }
    // Reached by every record that matched no test, even one that is no cam record at all.
    // Refusing such a record is left to setParameters, whose std::bad_cast both users of this
    // function translate.
    return constructAlgorithm<CamInAlgorithmInterpolatedLinear>(memory);
}

MotionJobIf* RefPosGeneratorFactory::createCustomJob(JobSlot& slot, const MotionJobParameter& parameter)
{
    // Target state and operation mode are the PLC code's choice, carried by the record.
    const CustomJobParameters& record = requireParameters<CustomJobParameters>(parameter);
    // State and mode go to the job's constructor, while the lambda captures this to reach the id
    // distributor and the bypasser that the algorithm needs.
    return buildJob<CustomJob>(
        slot, &record,
        [this](void* memory) {
            CustomJobAlgorithm* const algorithm =
                constructAlgorithm<CustomJobAlgorithm>(memory, idDistributor_, customJobBypasser_);
            // The algorithm takes its event id before its parameters.
            try {
                algorithm->obtainFreeEventID();
            } catch (...) {
                // buildJob learns of the algorithm only when the lambda returns. If the lambda
                // throws, buildJob's pointer is still null and discardJob cannot find the object,
                // so it has to be destroyed here; the rethrow then lets buildJob remove the job.
                algorithm->~CustomJobAlgorithm();
                throw;
            }
            // From here on buildJob is responsible for destroying the algorithm if a later step
            // fails.
            return algorithm;
        },
        record.getPlcOpenState(), record.getOperationMode());
}

MotionJobIf* RefPosGeneratorFactory::createTorqueControlJob(JobSlot& slot, const MotionJobParameter& parameter)
{
    // Nothing is read from the record beforehand, so an unsuitable one is noticed only after the
    // job stands in the slot, and buildJob takes the job down again.
    return buildJob<TorqueControlJob>(slot, parameter.getAlgorithmParameters(), [](void* memory) {
        return constructAlgorithm<TorqueControlAlgorithm>(memory);
    });
}

MotionJobIf* RefPosGeneratorFactory::createSlaveChannelJob(JobSlot& slot, const MotionJobParameter& parameter)
{
    // The algorithm takes nothing from the record; its group comes from the slave channel.
    return buildJob<SlaveChannelJob>(
        slot, parameter.getAlgorithmParameters(),
        [](void* memory) { return constructAlgorithm<SlaveChannelJobAlgorithm>(memory); },
        Axis::PlcOpen::State::SynchronizedMotion);
}

SlaveChannelJobAlgorithm* RefPosGeneratorFactory::createSlaveChannelAlgorithm(void* memory,
                                                                              const MotionAlgorithmParameters* parameters)
{
    // For a caller with its own memory: no job and no slot are involved, and the caller ends the
    // algorithm's life.
    return createAlgorithm<SlaveChannelJobAlgorithm>(memory, parameters);
}

MotionJobIf* RefPosGeneratorFactory::createControllerBasedHomingDigitalInputJob(JobSlot& slot,
                                                                                const MotionJobParameter& parameter)
{
    const auto& record = requireParameters<ControllerBasedHomingParameters>(parameter);
    // Digital input and touch probe homing share one record class and one job class. The record's
    // class cannot tell them apart, so the type is passed to the job explicitly.
    return buildHomingJob<ControllerBasedHomingJob>(slot, MotionJobType::ControllerBasedHomingDigitalInput, record);
}

MotionJobIf* RefPosGeneratorFactory::createControllerBasedHomingTouchProbeJob(JobSlot& slot,
                                                                              const MotionJobParameter& parameter)
{
    const auto& record = requireParameters<ControllerBasedHomingParameters>(parameter);
    return buildHomingJob<ControllerBasedHomingJob>(slot, MotionJobType::ControllerBasedHomingTouchProbe, record);
}

MotionJobIf* RefPosGeneratorFactory::createHomingTorqueJob(JobSlot& slot, const MotionJobParameter& parameter)
{
    const auto& record = requireParameters<HomingTorqueParameters>(parameter);
    // The job class serves a single type, so the record is its only argument.
    return buildHomingJob<HomingTorqueJob>(slot, record);
}

MotionJobIf* RefPosGeneratorFactory::createDriveBasedHomingJob(JobSlot& slot, const MotionJobParameter& parameter)
{
    const auto& record = requireParameters<DriveBasedHomingParameters>(parameter);
    // The job computes no set-points; the algorithm only passes position shifts on, and
    // goes with the job. It copies its record, which need not outlive the call.
    const ChangeVelocityParameters ramps(1.0, 1.0, 1.0, 1.0, OperationMode::Position);
    // Two different records are in play: the local ramps go to the algorithm through
    // setParameters, while the request's record goes to the job's constructor as the last
    // argument.
    return buildJob<DriveBasedHomingJob>(
        slot, &ramps, [](void* memory) { return constructAlgorithm<ChangeVelocityAlgorithm>(memory); }, record);
}

// For jobs that construct their algorithms themselves, so there is no makeAlgorithm step and no
// setParameters call here. The template's body stands in this source file, which means other
// source files cannot instantiate it.
template <typename JobT, typename... JobArguments>
JobT* RefPosGeneratorFactory::buildHomingJob(JobSlot& slot, JobArguments&&... jobArguments)
{
    // Before anything is built: nothing may be written beyond the algorithm area.
    throwExceptionIfAlgorithmsAreBiggerThanReservedMemory(JobT::HomingAlgorithmsSize);
    // Outside the try block, so a slot that refuses the construction because it already holds a
    // job is not emptied by the clean-up.
    JobT* const job = slot.construct<JobT>(std::forward<JobArguments>(jobArguments)...);
    try {
        // The job reports how many bytes it really used. The check before construction relies on
        // the constant HomingAlgorithmsSize; this second one turns a larger actual size into a
        // failed build.
        const std::size_t size = job->createHomingAlgorithmsAndReturnSizeInBytes(job->reserveAndGetMemoryForAlgorithm());
        throwExceptionIfAlgorithmsAreBiggerThanReservedMemory(size);
        return job;
    } catch (...) {
        // Null is passed because only the job knows the algorithms it made; discardJob reaches
        // them through the job's destroyAndFreeAlgorithm.
        discardJob(slot, nullptr);
        throw;
    }
}

void RefPosGeneratorFactory::createCamInAlgorithm(void* memory, const MotionAlgorithmParameters& parameters,
                                                  MotionAlgorithmIf** created)
{
    // Tested before construction, since an algorithm built without a place to return it could not
    // be destroyed by anyone.
    if (created == nullptr) {
        throw RefPosGeneratorException_NullPointerAsObject("No place for the created cam-in algorithm");
    }
    // The caller receives the algorithm before its parameters are set: a refused record
    // leaves it to the caller to destroy.
    *created = constructCamInAlgorithm(memory, parameters);
    // Only std::bad_cast is translated; other exceptions pass unchanged. Either way the created
    // pointer stays set, unlike in createAlgorithm, which destroys the algorithm on failure.
    try {
        (*created)->setParameters(&parameters);
    } catch (const std::bad_cast&) {
        throw RefPosGeneratorInvalideParameterType("The parameter record does not fit the job type");
    }
}

// ---------------------------------------------------------------------------------------
// Stop, halt and hold

MotionJobIf* RefPosGeneratorFactory::createHaltJob(JobSlot& slot, const MotionJobParameter& parameter)
{
    // Halt, stop and error stop use the same velocity algorithm with the request's record; the job
    // class makes the difference between them.
    return buildJob<HaltJob>(slot, parameter.getAlgorithmParameters(),
                             [](void* memory) { return constructAlgorithm<ChangeVelocityAlgorithm>(memory); });
}

MotionJobIf* RefPosGeneratorFactory::createStopJob(JobSlot& slot, const MotionJobParameter& parameter)
{
    return buildJob<StopJob>(slot, parameter.getAlgorithmParameters(),
                             [](void* memory) { return constructAlgorithm<ChangeVelocityAlgorithm>(memory); });
}

MotionJobIf* RefPosGeneratorFactory::createErrorStopJob(JobSlot& slot, const MotionJobParameter& parameter)
{
    return buildJob<ErrorStopJob>(slot, parameter.getAlgorithmParameters(), [](void* memory) {
        return constructAlgorithm<ChangeVelocityAlgorithm>(memory);
    });
}

MotionJobIf* RefPosGeneratorFactory::createHoldStopJob(JobSlot& slot, const MotionJobParameter& parameter)
{
    // Uses the position-holding algorithm instead of the velocity algorithm of the other stops, so
    // its record must be one that this algorithm accepts.
    return buildJob<HoldStopJob>(slot, parameter.getAlgorithmParameters(),
                                 [](void* memory) { return constructAlgorithm<HoldPositionAlgorithm>(memory); });
}

DefaultErrorStopJob* RefPosGeneratorFactory::createDefaultErrorStopJob(JobSlot& slot)
{
    // No request is involved: the record is a static member of the job class, so it outlives every
    // job built from it. A failure is cleaned up as for a requested job.
    return buildJob<DefaultErrorStopJob>(slot, &DefaultErrorStopJob::algorithmParameter, [](void* memory) {
        return constructAlgorithm<ChangeVelocityAlgorithm>(memory);
    });
}

DefaultHoldStopJob* RefPosGeneratorFactory::createDefaultHoldStopJob(JobSlot& slot)
{
    // Built like the default error stop, from a static record of its own class, but with the
    // algorithm that holds a position.
    return buildJob<DefaultHoldStopJob>(slot, &DefaultHoldStopJob::positionParameter, [](void* memory) {
        return constructAlgorithm<HoldPositionAlgorithm>(memory);
    });
}

// ---------------------------------------------------------------------------------------
// Algorithms on their own

template <typename AlgorithmT, typename... Arguments>
AlgorithmT* RefPosGeneratorFactory::createAlgorithm(void* memory, const MotionAlgorithmParameters* parameters,
                                                    Arguments&&... arguments)
{
    // Constructed before the try block: if the constructor throws, there is no object to destroy.
    // The memory must be large and aligned enough for AlgorithmT; the compile-time check compares
    // the type only with a job's algorithm area, not with the memory passed in.
    AlgorithmT* const algorithm = constructAlgorithm<AlgorithmT>(memory, std::forward<Arguments>(arguments)...);
    try {
        algorithm->setParameters(parameters);
    } catch (const std::bad_cast&) {
        // Only the destructor runs; the memory belongs to the caller and can be used again.
        algorithm->~AlgorithmT();
        throw RefPosGeneratorInvalideParameterType("The parameter record does not fit the job type");
    } catch (...) {
        algorithm->~AlgorithmT();
        throw;
    }
    // The caller now owns the object and must end it with a destructor call, not with delete,
    // because it was placed in existing memory.
    return algorithm;
}

ChangeVelocityAlgorithm* RefPosGeneratorFactory::createChangeVelocityAlgorithm(void* memory,
                                                                               const MotionAlgorithmParameters* parameters)
{
    return createAlgorithm<ChangeVelocityAlgorithm>(memory, parameters);
}

PositioningAlgorithm* RefPosGeneratorFactory::createPositioningAlgorithm(void* memory,
                                                                         const MotionAlgorithmParameters* parameters)
{
    return createAlgorithm<PositioningAlgorithm>(memory, parameters);
}

HoldPositionAlgorithm* RefPosGeneratorFactory::createHoldPositionAlgorithm(void* memory,
                                                                           const MotionAlgorithmParameters* parameters)
{
    return createAlgorithm<HoldPositionAlgorithm>(memory, parameters);
}

CustomJobAlgorithm* RefPosGeneratorFactory::createCustomJobAlgorithm(void* memory,
                                                                     const MotionAlgorithmParameters* parameters)
{
    // Written out instead of using createAlgorithm, because the event id has to be obtained
    // between construction and setParameters.
    CustomJobAlgorithm* const algorithm =
        constructAlgorithm<CustomJobAlgorithm>(memory, idDistributor_, customJobBypasser_);
    try {
        // The algorithm takes its event id before its parameters.
        algorithm->obtainFreeEventID();
        algorithm->setParameters(parameters);
    } catch (const std::bad_cast&) {
        algorithm->~CustomJobAlgorithm();
        throw RefPosGeneratorInvalideParameterType("The parameter record does not fit the job type");
    } catch (...) {
        // Also reached when obtaining the event id fails, so the destructor must cope with an
        // algorithm that never received one.
        algorithm->~CustomJobAlgorithm();
        throw;
    }
    return algorithm;
}

TorqueControlAlgorithm* RefPosGeneratorFactory::createTorqueControlAlgorithm(void* memory,
                                                                             const MotionAlgorithmParameters* parameters)
{
    return createAlgorithm<TorqueControlAlgorithm>(memory, parameters);
}

ChangeVelocityAlgorithm* RefPosGeneratorFactory::createDefaultChangeVelocityAlgorithm(void* memory)
{
    // The algorithm copies the record's values, so the record need not outlive the call.
    const ChangeVelocityParameters parameters(1.0, 1.0, 1.0, 1.0, OperationMode::Position);
    return createAlgorithm<ChangeVelocityAlgorithm>(memory, &parameters);
}

// ---------------------------------------------------------------------------------------
// Size checks

void RefPosGeneratorFactory::throwExceptionIfJobIsBiggerThanReservedMemory(std::size_t size)
{
    // An exact fit is accepted; only a size above the slot's is refused.
    if (size > JobSlot::Size) {
        ZV_TRACE_ERROR(TraceInstance) << "Job size " << size << " is bigger in size than the reserved memory ";
        throw RefPosGeneratorOutOfMemory("Job size is bigger than the reserved memory");
    }
}

void RefPosGeneratorFactory::throwExceptionIfAlgorithmsAreBiggerThanReservedMemory(std::size_t size)
{
    // As with the job size, an exact fit passes. The text buffer is ample: the fixed words take 59
    // characters and a 64-bit size at most 20 digits, so 80 of the 96 bytes are enough with the
    // terminator.
    if (size > MotionJobAbstract::AlgorithmAreaSize) {
        char text[96];
        std::snprintf(text, sizeof(text), "Algorithm size %zu is bigger in size than the reserved memory ", size);
        ZV_TRACE_ERROR(TraceInstance) << text;
        throw RefPosGeneratorOutOfMemory(text);
    }
}

// ---------------------------------------------------------------------------------------
// Failure

void RefPosGeneratorFactory::discardJob(JobSlot& slot, MotionAlgorithmIf* algorithm) noexcept
{
    // Called while the build's own exception is being handled. The order matters: first an
    // algorithm the job does not know, then what the job holds, and last the job itself, which
    // contains the algorithm area.
    MotionJobIf* const job = slot.getJob();
    try {
        // An algorithm that the job has not taken over is destroyed here; one it has, the
        // job destroys.
        if (algorithm != nullptr && (job == nullptr || job->getMotionAlgorithm() != algorithm)) {
            // The comparison above prevents a double destruction. If setParameters threw, the job
            // has not been given the algorithm and it ends here; if the job already returns this
            // pointer, the next step deals with it.
            algorithm->~MotionAlgorithmIf();
        }
        // Runs even when no algorithm was built, since the job may already have reserved its
        // algorithm memory.
        if (job != nullptr) {
            job->destroyAndFreeAlgorithm();
        }
    } catch (const std::exception& e) {
        // Traced and not passed on, so that the caller can still throw the failure that stopped
        // the build.
        ZV_TRACE_ERROR(TraceInstance) << "createMotionJob: algorithm of the failed job not destroyed: " << e.what();
    }
    // Outside the try block, so the slot is emptied even when destroying the algorithm failed; a
    // job left in it would block the next build in this slot.
    slot.destroy();
}

} // namespace RefValueChain
