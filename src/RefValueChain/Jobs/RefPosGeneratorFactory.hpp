#pragma once

#include "RefValueChain/Algorithms/MotionAlgorithmIf.hpp"
#include "RefValueChain/Jobs/MotionJobAbstract.hpp"
#include "RefValueChain/Jobs/MotionJobParameter.hpp"
#include "RefValueChain/Jobs/MotionJobType.hpp"
#include "RefValueChain/Jobs/RefPosGeneratorFactoryIf.hpp"
#include "RefValueChain/RefPosGeneratorException.hpp"

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <new>
#include <type_traits>
#include <typeinfo>
#include <utility>

namespace Cds {
class CustomJobPlcBypasserIf;
class MultiAxisGroupPlcBypasserIf;
} // namespace Cds
namespace Util {
class IdDistributorIf;
}

namespace RefValueChain {

class ChangeVelocityAlgorithm;
class CustomJobAlgorithm;
class HoldPositionAlgorithm;
class PositioningAlgorithm;
class SlaveChannelJobAlgorithm;
class TorqueControlAlgorithm;

// Turns a job request into a ready job: the job of the requested type in a slot of the job
// pool, its algorithm built in the job's own algorithm area with the request's parameter
// record. It also builds the two built-in stop jobs of every axis and keeps the motion
// cycle time.
//
// A request that fails leaves nothing behind: whatever was built of the job and its
// algorithm is destroyed before the failure reaches the caller, and every failure is a
// RefPosGeneratorException with its result code (a parameter record of the wrong class is
// refused with code 1).
//
// Nothing is allocated on the heap.
class RefPosGeneratorFactory : public RefPosGeneratorFactoryIf {
public:
    // Job types 0 to 19; the idle job (20) is never built here.
    static constexpr std::size_t NumberOfCreatableJobTypes = 20;
    static constexpr std::uint32_t NanosecondsPerSecond = 1000000000U;
    static constexpr double DefaultCycleTime = 0.001;

    RefPosGeneratorFactory(Util::IdDistributorIf& idDistributor, Cds::CustomJobPlcBypasserIf& customJobBypasser,
                           Cds::MultiAxisGroupPlcBypasserIf& multiAxisGroupBypasser);
    ~RefPosGeneratorFactory() override = default;

    RefPosGeneratorFactory(const RefPosGeneratorFactory&) = delete;
    RefPosGeneratorFactory& operator=(const RefPosGeneratorFactory&) = delete;

    // A type outside 0 to 19 is refused with "Unknown RefGen type!" (10) before anything
    // is built.
    MotionJobIf* createMotionJob(JobSlot& slot, const MotionJobParameter& parameter) override;
    void setMotionCycle(RTMotionProcess::MotionCycleIf* motionCycle) override;
    // 0.001 s until the first update.
    double getCurrentCycleTime() const override;
    std::uint32_t getCurrentCycleTimeInNanoseconds() const noexcept
    {
        return cycleTimeNs_.load(std::memory_order_relaxed);
    }
    // Takes over the motion cycle's current cycle time. Without a motion cycle it is
    // refused with RefPosGeneratorException_NullPointerAsObject (101) and nothing changes.
    void updateCycleTime() override;

    MotionJobIf* createMoveVelocityJob(JobSlot& slot, const MotionJobParameter& parameter) override;
    MotionJobIf* createHaltJob(JobSlot& slot, const MotionJobParameter& parameter) override;
    MotionJobIf* createPositioningJob(JobSlot& slot, const MotionJobParameter& parameter) override;
    MotionJobIf* createRelativeJob(JobSlot& slot, const MotionJobParameter& parameter) override;
    MotionJobIf* createAbsoluteJob(JobSlot& slot, const MotionJobParameter& parameter) override;
    MotionJobIf* createPhasingJob(JobSlot& slot, const MotionJobParameter& parameter) override;
    MotionJobIf* createSuperimposeJob(JobSlot& slot, const MotionJobParameter& parameter) override;
    MotionJobIf* createStopJob(JobSlot& slot, const MotionJobParameter& parameter) override;
    MotionJobIf* createErrorStopJob(JobSlot& slot, const MotionJobParameter& parameter) override;
    // A hold stop reports itself as a stop job (7).
    MotionJobIf* createHoldStopJob(JobSlot& slot, const MotionJobParameter& parameter) override;
    MotionJobIf* createAdditivePositioningJob(JobSlot& slot, const MotionJobParameter& parameter) override;
    MotionJobIf* createGearInJob(JobSlot& slot, const MotionJobParameter& parameter) override;
    MotionJobIf* createCamInJob(JobSlot& slot, const MotionJobParameter& parameter) override;
    MotionJobIf* createCustomJob(JobSlot& slot, const MotionJobParameter& parameter) override;
    MotionJobIf* createTorqueControlJob(JobSlot& slot, const MotionJobParameter& parameter) override;

    DefaultErrorStopJob* createDefaultErrorStopJob(JobSlot& slot) override;
    DefaultHoldStopJob* createDefaultHoldStopJob(JobSlot& slot) override;

    void createCamInAlgorithm(void* memory, const MotionAlgorithmParameters& parameters,
                              MotionAlgorithmIf** created) override;

    virtual MotionJobIf* createSlaveChannelJob(JobSlot& slot, const MotionJobParameter& parameter);
    virtual MotionJobIf* createControllerBasedHomingDigitalInputJob(JobSlot& slot, const MotionJobParameter& parameter);
    virtual MotionJobIf* createControllerBasedHomingTouchProbeJob(JobSlot& slot, const MotionJobParameter& parameter);
    virtual MotionJobIf* createHomingTorqueJob(JobSlot& slot, const MotionJobParameter& parameter);
    virtual MotionJobIf* createDriveBasedHomingJob(JobSlot& slot, const MotionJobParameter& parameter);

    // One algorithm in the given algorithm memory, with the given record; a failure of
    // setParameters destroys it again before it propagates.
    ChangeVelocityAlgorithm* createChangeVelocityAlgorithm(void* memory, const MotionAlgorithmParameters* parameters);
    PositioningAlgorithm* createPositioningAlgorithm(void* memory, const MotionAlgorithmParameters* parameters);
    HoldPositionAlgorithm* createHoldPositionAlgorithm(void* memory, const MotionAlgorithmParameters* parameters);
    CustomJobAlgorithm* createCustomJobAlgorithm(void* memory, const MotionAlgorithmParameters* parameters);
    SlaveChannelJobAlgorithm* createSlaveChannelAlgorithm(void* memory, const MotionAlgorithmParameters* parameters);
    TorqueControlAlgorithm* createTorqueControlAlgorithm(void* memory, const MotionAlgorithmParameters* parameters);
    // Velocity, acceleration, deceleration and jerk 1.0, position mode.
    ChangeVelocityAlgorithm* createDefaultChangeVelocityAlgorithm(void* memory);

    // Refuse a job or the algorithms of a job that would not fit the memory reserved for
    // them, with RefPosGeneratorOutOfMemory (10).
    static void throwExceptionIfJobIsBiggerThanReservedMemory(std::size_t size);
    static void throwExceptionIfAlgorithmsAreBiggerThanReservedMemory(std::size_t size);

protected:
    // The record of the request as the class the job type needs; a missing record or one
    // of another class is refused with RefPosGeneratorInvalideParameterType (1).
    template <typename RecordT>
    static const RecordT& requireParameters(const MotionJobParameter& parameter);

    // Builds JobT in the slot with jobArguments, then the algorithm through
    // makeAlgorithm(memory) in the job's algorithm area, gives the algorithm the record and
    // the job its algorithm. On any failure after the job was built the algorithm and the
    // job are destroyed and the slot is left empty; a std::bad_cast is reported as
    // RefPosGeneratorInvalideParameterType.
    template <typename JobT, typename MakeAlgorithm, typename... JobArguments>
    JobT* buildJob(JobSlot& slot, const MotionAlgorithmParameters* parameters, MakeAlgorithm makeAlgorithm,
                   JobArguments&&... jobArguments);

    // The cam-in algorithm that suits the record's class, without its parameters.
    static MotionAlgorithmIf* constructCamInAlgorithm(void* memory, const MotionAlgorithmParameters& parameters);
    // Builds a homing job in the slot, which then builds its own algorithms in its area;
    // refused with RefPosGeneratorOutOfMemory (10), before anything is built, when they
    // would not fit. On any failure the slot is left empty.
    template <typename JobT, typename... JobArguments>
    JobT* buildHomingJob(JobSlot& slot, JobArguments&&... jobArguments);

    // Constructs the algorithm in memory meant for a job's algorithm.
    template <typename AlgorithmT, typename... Arguments>
    static AlgorithmT* constructAlgorithm(void* memory, Arguments&&... arguments);

private:
    using CreateOperation = MotionJobIf* (RefPosGeneratorFactory::*)(JobSlot&, const MotionJobParameter&);

    // Builds the algorithm and hands it the record; a refused record destroys it again.
    template <typename AlgorithmT, typename... Arguments>
    static AlgorithmT* createAlgorithm(void* memory, const MotionAlgorithmParameters* parameters,
                                       Arguments&&... arguments);
    // Destroys what a failed build left: the algorithm (if built), the job, and empties the
    // slot. Never throws: the build's own failure is the one to report.
    static void discardJob(JobSlot& slot, MotionAlgorithmIf* algorithm) noexcept;
    // For job types whose job class is not yet available.
    [[noreturn]] static void refuseJobType(MotionJobType::Type type);

    Util::IdDistributorIf& idDistributor_;
    Cds::CustomJobPlcBypasserIf& customJobBypasser_;
    [[maybe_unused]] Cds::MultiAxisGroupPlcBypasserIf& multiAxisGroupBypasser_;
    RTMotionProcess::MotionCycleIf* motionCycle_ = nullptr;
    // Taken over by the bus's phase task while the motion task and PLC tasks read them.
    std::atomic<std::uint32_t> cycleTimeNs_{0};
    std::atomic<double> cycleTime_{DefaultCycleTime};
    std::array<CreateOperation, NumberOfCreatableJobTypes> dispatchTable_;
};

template <typename RecordT>
const RecordT& RefPosGeneratorFactory::requireParameters(const MotionJobParameter& parameter)
{
    const auto* record = dynamic_cast<const RecordT*>(parameter.getAlgorithmParameters());
    if (record == nullptr) {
        throw RefPosGeneratorInvalideParameterType("The parameter record does not fit the job type");
    }
    return *record;
}

template <typename AlgorithmT, typename... Arguments>
AlgorithmT* RefPosGeneratorFactory::constructAlgorithm(void* memory, Arguments&&... arguments)
{
    static_assert(std::is_base_of_v<MotionAlgorithmIf, AlgorithmT>, "only motion algorithms are built here");
    static_assert(MotionJobAbstract::AlgorithmArea::fits<AlgorithmT>,
                  "the algorithm does not fit the algorithm area of a job");
    return ::new (memory) AlgorithmT(std::forward<Arguments>(arguments)...);
}

template <typename JobT, typename MakeAlgorithm, typename... JobArguments>
JobT* RefPosGeneratorFactory::buildJob(JobSlot& slot, const MotionAlgorithmParameters* parameters,
                                       MakeAlgorithm makeAlgorithm, JobArguments&&... jobArguments)
{
    // Outside the clean-up: a refused construction has built nothing, and a slot that
    // already holds a job keeps it.
    JobT* const job = slot.construct<JobT>(std::forward<JobArguments>(jobArguments)...);
    MotionAlgorithmIf* algorithm = nullptr;
    try {
        algorithm = makeAlgorithm(job->reserveAndGetMemoryForAlgorithm());
        algorithm->setParameters(parameters);
        job->setMotionAlgorithm(algorithm);
        return job;
    } catch (const std::bad_cast&) {
        discardJob(slot, algorithm);
        throw RefPosGeneratorInvalideParameterType("The parameter record does not fit the job type");
    } catch (...) {
        discardJob(slot, algorithm);
        throw;
    }
}

} // namespace RefValueChain
