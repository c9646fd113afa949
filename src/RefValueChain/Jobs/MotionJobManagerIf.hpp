#pragma once

#include "RefValueChain/Jobs/MotionJobIf.hpp"
#include "RefValueChain/RefPosGeneratorException.hpp"
#include "Util/Exceptions.hpp"
#include "Util/Handle.hpp"

#include <cstddef>
#include <new>
#include <type_traits>
#include <utility>

namespace RefValueChain {

class AxisIf;
class DefaultErrorStopJob;
class DefaultHoldStopJob;
class MotionJobParameter;

// Owns every motion job of the kernel: jobs are built in place in a fixed pool, registered
// for their handles, and deleted only by marking them and sweeping the marked jobs once
// per motion cycle.
class MotionJobManagerIf {
public:
    // One slot of the job pool, handed to whoever builds a job in it. A job can be built
    // there only through construct(), which refuses at compile time a job class that does
    // not fit, so a job class that outgrows the slot never reaches the pool.
    class JobSlot {
    public:
        // A job is its own fields plus its algorithm area (11,072 bytes and the area's
        // bookkeeping), which lies in the slot right behind the job; 1,728 bytes leave
        // room for the largest job's fields with 64-bit pointers. Raise it when
        // construct() refuses a job.
        static constexpr std::size_t Size = 11072 + 1728;
        static constexpr std::size_t Alignment = 8;
        static constexpr std::size_t Count = 320;

        // The bytes a job of class JobT takes in a slot: its object and, for a job with an
        // algorithm area, the area behind it.
        template <typename JobT>
        static constexpr std::size_t bytesTakenBy()
        {
            if constexpr (requires { typename JobT::AlgorithmArea; }) {
                return algorithmAreaOffset<JobT>() + sizeof(typename JobT::AlgorithmArea);
            } else {
                return sizeof(JobT);
            }
        }

        template <typename JobT>
        static constexpr bool fits = bytesTakenBy<JobT>() <= Size && alignof(JobT) <= Alignment;

        explicit JobSlot(void* memory) noexcept : memory_(memory) {}
        JobSlot(const JobSlot&) = delete;
        JobSlot& operator=(const JobSlot&) = delete;

        // Builds the job in the slot, and its algorithm area behind it. One job at a time:
        // a second one is refused with "Out of memory", as the pool refuses a slot it does
        // not have.
        template <typename JobT, typename... Args>
        JobT* construct(Args&&... args)
        {
            static_assert(std::is_base_of_v<MotionJobIf, JobT>, "only motion jobs are built in the job pool");
            static_assert(bytesTakenBy<JobT>() <= Size, "the job class does not fit a job-pool slot: raise JobSlot::Size");
            static_assert(alignof(JobT) <= Alignment, "the job class needs a stronger alignment than a job-pool slot");
            if (job_ != nullptr) {
                throw Util::MemoryManagerException("Out of memory");
            }
            JobT* const job = ::new (memory_) JobT(std::forward<Args>(args)...);
            if constexpr (requires { typename JobT::AlgorithmArea; }) {
                static_assert(alignof(typename JobT::AlgorithmArea) <= Alignment,
                              "the algorithm area needs a stronger alignment than a job-pool slot");
                job->placeAlgorithmAreaAt(static_cast<unsigned char*>(memory_) + algorithmAreaOffset<JobT>());
            }
            job_ = job;
            return job;
        }

        // For a builder that gives up after construction: destroys the job in place; the
        // slot stays with the pool's owner, which takes it back.
        void destroy() noexcept
        {
            if (job_ != nullptr) {
                job_->~MotionJobIf();
                job_ = nullptr;
            }
        }

        // The job built in the slot, null while none.
        MotionJobIf* getJob() const noexcept { return job_; }

    private:
        template <typename JobT>
        static constexpr std::size_t algorithmAreaOffset()
        {
            constexpr std::size_t alignment = alignof(typename JobT::AlgorithmArea);
            return (sizeof(JobT) + alignment - 1) / alignment * alignment;
        }

        void* memory_;
        MotionJobIf* job_ = nullptr;
    };

    // Null is ignored; a job marked twice stays marked once.
    virtual void markJobForDeletion(MotionJobIf* job) = 0;
    // Motion task, once per cycle: deletes every marked job that its chain has let go.
    virtual void deleteMotionJobsMarkedForDeletion() = 0;
    // Terminates with error 25 every job that names the axis as its master. A job in no
    // chain also loses its algorithm, so that it can never start and use the axis again.
    virtual void forceTerminateSynchronousJobs(AxisIf* axis) = 0;
    virtual MotionJobIf* createMotionJob(MotionJobParameter& parameter) = 0;
    // The built-in stop jobs of an axis, built in the pool from their static default
    // parameters and registered for their handles. No manager is set in them, so they
    // never mark themselves for deletion. A manager that cannot build them refuses with
    // RefPosGeneratorException_NullPointerAsObject.
    virtual DefaultErrorStopJob* createDefaultErrorStopJob()
    {
        throw RefPosGeneratorException_NullPointerAsObject("No default error stop job from this job manager");
    }
    virtual DefaultHoldStopJob* createDefaultHoldStopJob()
    {
        throw RefPosGeneratorException_NullPointerAsObject("No default hold stop job from this job manager");
    }
    // Refuses a handle that names no job with RefPosGeneratorException_JobHandleInvalid.
    virtual MotionJobIf* getMotionJobByHandle(const Util::Handle<MotionJobIf>& handle) const = 0;
    virtual Util::Handle<MotionJobIf> getHandleOfMotionJob(const MotionJobIf* job) const = 0;

    virtual ~MotionJobManagerIf() = default;
};

} // namespace RefValueChain
