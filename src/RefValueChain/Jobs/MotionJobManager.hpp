#pragma once

#include "Os/OsFacadeIf.hpp"
#include "RefValueChain/Jobs/MotionJobManagerIf.hpp"
#include "Util/HandleManagerIf.hpp"
#include "Util/MemoryManager.hpp"

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <vector>

namespace Util {
class IdDistributorIf;
}

namespace RefValueChain {

class RefPosGeneratorFactoryIf;

// The job pool and the jobs' life: a job is built by the factory in a pool slot and
// registered for its handle; whoever is done with it marks it, and the motion task's sweep
// deletes the marked jobs whose chain has let them go.
//
// Locks: "memoryManagerMutex" guards the pool's free slots, "modifyjobsMarkedForDeletionListMutex"
// the marked list; the sweep takes the list lock and inside it the pool lock, nothing
// takes them the other way round. The job handle table guards itself.
//
// Nothing is allocated on the heap in the sweep, nor when a job marks itself.
class MotionJobManager : public MotionJobManagerIf {
public:
    using JobPool = Util::MemoryManager<MotionJobIf, JobSlot::Size, JobSlot::Count>;

    MotionJobManager(RefPosGeneratorFactoryIf& factory, Util::HandleManagerIf<MotionJobIf>& handleManager,
                     Os::OsFacadeIf& osFacade, Util::IdDistributorIf& idDistributor);
    // Deletes every job still registered.
    ~MotionJobManager() override;

    MotionJobManager(const MotionJobManager&) = delete;
    MotionJobManager& operator=(const MotionJobManager&) = delete;

    void markJobForDeletion(MotionJobIf* job) override;
    void deleteMotionJobsMarkedForDeletion() override;
    void forceTerminateSynchronousJobs(AxisIf* axis) override;
    MotionJobIf* createMotionJob(MotionJobParameter& parameter) override;
    DefaultErrorStopJob* createDefaultErrorStopJob() override;
    DefaultHoldStopJob* createDefaultHoldStopJob() override;
    MotionJobIf* getMotionJobByHandle(const Util::Handle<MotionJobIf>& handle) const override;
    Util::Handle<MotionJobIf> getHandleOfMotionJob(const MotionJobIf* job) const override;

    std::uint32_t getNumberOfMotionJobs() const;
    std::uint32_t getNumberOfMotionJobsMarkedForDeletion() const;
    // Shell output, to standard output unless a stream is given.
    void showListOfMotionJobs() const;
    void showListOfMotionJobs(std::ostream& out) const;
    void showListOfDeleteMotionJobsMarkedForDeletion() const;
    void showListOfDeleteMotionJobsMarkedForDeletion(std::ostream& out) const;

private:
    // Takes a free slot under the pool lock ("Out of memory" when none is left).
    void* takeSlot();
    // After a failed creation: takes the slot's job (if any) out of the handle table,
    // destroys it and gives the slot back to the pool. Never throws: the creation's own
    // failure is the one to report.
    void discardSlot(void* memory, JobSlot& slot) noexcept;
    // Builds a job through build(slot), registers it and, for a managed job, makes this
    // manager its owner; on any failure nothing of it is left.
    template <typename Build>
    MotionJobIf* createInSlot(Build build, bool managed);
    void traceCreated(const MotionJobIf& job, bool managed) const;

    // Runs the change to the pool with "memoryManagerMutex" held.
    template <typename Change>
    void withPoolLocked(Change change);
    void lockMarkedList() const;
    void unlockMarkedList() const;
    void unlockMarkedListAfterFailure() const noexcept;

    RefPosGeneratorFactoryIf& factory_;
    std::vector<MotionJobIf*> markedJobs_;
    std::atomic<std::uint32_t> markedJobCount_{0};
    Os::OsFacadeIf& osFacade_;
    JobPool pool_;
    // The pool frees a slot only by destroying the object in it; a slot whose job was
    // never built is kept here instead and handed out before the pool's free slots.
    std::array<void*, JobSlot::Count> unbuiltSlots_{};
    std::size_t unbuiltSlotCount_ = 0;
    Util::HandleManagerIf<MotionJobIf>& handleManager_;
    Os::MutexIf* markedListMutex_;
    Os::MutexIf* poolMutex_;
};

template <typename Build>
MotionJobIf* MotionJobManager::createInSlot(Build build, bool managed)
{
    void* const memory = takeSlot();
    JobSlot slot(memory);
    try {
        MotionJobIf* const job = build(slot);
        handleManager_.addElement(job);
        if (managed) {
            job->setMotionJobManager(this);
        }
        traceCreated(*job, managed);
        return job;
    } catch (...) {
        discardSlot(memory, slot);
        throw;
    }
}

} // namespace RefValueChain
