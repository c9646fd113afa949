/*
 * Creates motion jobs in slots of a fixed pool, finds them by handle and deletes them in two
 * steps. Creation takes a slot, lets the factory build in it and registers the result in the
 * handle table; discardSlot() undoes a creation that fails part way. Deletion starts with a mark
 * in markedJobs_; a later sweep takes the job out of the handle table, then out of the list, and
 * only then destroys it. When a master axis goes away, the jobs that follow it are found through
 * the handle table and terminated. The list functions copy what they need under a lock and print
 * afterwards.
 */
#include "RefValueChain/Jobs/MotionJobManager.hpp"

#include "RefValueChain/Algorithms/MotionAlgorithmIf.hpp"
#include "RefValueChain/Axis/AxisIf.hpp"
#include "RefValueChain/Jobs/DefaultErrorStopJob.hpp"
#include "RefValueChain/Jobs/DefaultHoldStopJob.hpp"
#include "RefValueChain/Jobs/RefPosGeneratorFactoryIf.hpp"
#include "RefValueChain/RefPosGeneratorException.hpp"
#include "Util/HandleManagerException.hpp"
#include "Util/Trace.hpp"

#include <algorithm>
#include <iomanip>
#include <iostream>
#include <ostream>

namespace RefValueChain {

namespace {

constexpr int TraceInstance = 7;

using Results = Cds::MotionInterfaceResults;

// Shell output prints numbers in hexadecimal, 8 wide, and leaves the stream as it was.
class HexField {
public:
    explicit HexField(std::uintptr_t value) noexcept : value_(value) {}

    friend std::ostream& operator<<(std::ostream& out, const HexField& field)
    {
        // The width set by setw lasts for one output only, so restoring the flags is enough. With
        // the default blank fill, 0x1f prints as six blanks and 1f; a value of more than 8 digits
        // is printed in full.
        const std::ios_base::fmtflags flags = out.flags();
        out << std::hex << std::setw(8) << field.value_;
        out.flags(flags);
        return out;
    }

private:
    std::uintptr_t value_;
};

// The address goes through an integer because a stream's own pointer format depends on the
// platform and may add a second 0x to the one the callers print.
HexField hexOf(const void* address) noexcept { return HexField(reinterpret_cast<std::uintptr_t>(address)); }

} // namespace

// A null mutex does not fail the construction. It shows at the first use, when lockMarkedList() or
// withPoolLocked() throws its lock exception.
MotionJobManager::MotionJobManager(RefPosGeneratorFactoryIf& factory, Util::HandleManagerIf<MotionJobIf>& handleManager,
                                   Os::OsFacadeIf& osFacade, Util::IdDistributorIf& /*idDistributor*/)
    : factory_(factory),
      osFacade_(osFacade),
      handleManager_(handleManager),
      markedListMutex_(osFacade.createMutex("modifyjobsMarkedForDeletionListMutex")),
      poolMutex_(osFacade.createMutex("memoryManagerMutex"))
{
    // Every job can be marked once: marking never has to grow the list, so a job may mark
    // itself inside the motion cycle without touching the heap.
    markedJobs_.reserve(JobSlot::Count);
}

MotionJobManager::~MotionJobManager()
{
    // Nobody else uses the table any more; its lock is taken all the same, and a failure
    // to get it must not keep the jobs alive.
    bool locked = false;
    try {
        handleManager_.takeLock();
        locked = true;
    } catch (const std::exception& e) {
        ZV_TRACE_FATAL(TraceInstance) << "~MotionJobManager: " << e.what();
    }
    // The loop below removes entries from the table, so it runs over a copy of the pointers and
    // not over the container it is changing.
    std::vector<MotionJobIf*> jobs;
    try {
        jobs.assign(handleManager_.begin(), handleManager_.end());
    } catch (const std::exception& e) {
        ZV_TRACE_FATAL(TraceInstance) << "~MotionJobManager: " << e.what();
    }
    // The lock covers only the copy. It is given back only if it was really taken.
    if (locked) {
        try {
            handleManager_.giveLock();
        } catch (const std::exception& e) {
            ZV_TRACE_FATAL(TraceInstance) << "~MotionJobManager: " << e.what();
        }
    }
    for (MotionJobIf* job : jobs) {
        try {
            // Out of the table first, so that no handle names a destroyed job.
            handleManager_.removeElementFromContainer(job);
        } catch (const Util::HandleManagerException_DeleteElementCouldNotBeenFound&) {
            continue; // registered twice: already deleted
        } catch (const std::exception& e) {
            ZV_TRACE_FATAL(TraceInstance) << "~MotionJobManager: job " << job << " stays registered: " << e.what();
            continue;
        }
        try {
            // A job that throws here is traced and the loop goes on, so one failing job does not
            // keep the others from being deleted.
            job->destroyAndFreeAlgorithm();
            pool_.deleteEntry(job);
        } catch (const std::exception& e) {
            ZV_TRACE_FATAL(TraceInstance) << "~MotionJobManager: job " << job << " could not be deleted: " << e.what();
        }
    }
    markedJobs_.clear();
    if (markedListMutex_ != nullptr) {
        osFacade_.deleteMutex(markedListMutex_);
    }
    if (poolMutex_ != nullptr) {
        osFacade_.deleteMutex(poolMutex_);
    }
}

MotionJobIf* MotionJobManager::createMotionJob(MotionJobParameter& parameter)
{
    // True makes createInSlot() set this manager in the job once it is registered, which the
    // default stop jobs below do without.
    return createInSlot([this, &parameter](JobSlot& slot) { return factory_.createMotionJob(slot, parameter); },
                        true);
}

DefaultErrorStopJob* MotionJobManager::createDefaultErrorStopJob()
{
    // createInSlot() returns only the interface pointer, so the builder also stores the concrete
    // one. It reaches the caller only after the registration has succeeded; a failure leaves by
    // exception instead.
    DefaultErrorStopJob* created = nullptr;
    createInSlot(
        [this, &created](JobSlot& slot) -> MotionJobIf* {
            created = factory_.createDefaultErrorStopJob(slot);
            // Thrown inside the builder, so that createInSlot() catches it and gives the slot back
            // before passing it on.
            if (created == nullptr) {
                throw RefPosGeneratorException_NullPointerAsObject("No default error stop job built");
            }
            return created;
        },
        false);
    return created;
}

DefaultHoldStopJob* MotionJobManager::createDefaultHoldStopJob()
{
    DefaultHoldStopJob* created = nullptr;
    createInSlot(
        [this, &created](JobSlot& slot) -> MotionJobIf* {
            created = factory_.createDefaultHoldStopJob(slot);
            // As for the error stop job, the throw has to come from inside the builder for the
            // slot to be given back.
            if (created == nullptr) {
                throw RefPosGeneratorException_NullPointerAsObject("No default hold stop job built");
            }
            return created;
        },
        false);
    return created;
}

void MotionJobManager::traceCreated(const MotionJobIf& job, bool managed) const
{
    if (managed) {
        ZV_TRACE_DEBUG(TraceInstance) << "createJob: " << &job << " (" << job.getMotionJobType() << ")";
    } else {
        // The size is read after the registration in createInSlot(), as this trace is written
        // last.
        ZV_TRACE_DEBUG(TraceInstance) << "createJob: " << &job << " (" << job.getMotionJobType() << ")"
                                      << ", " << handleManager_.size();
    }
}

template <typename Change>
void MotionJobManager::withPoolLocked(Change change)
{
    // The null test comes first, so a missing mutex is reported like a failed lock. In both cases
    // the change has not run.
    if (poolMutex_ == nullptr || poolMutex_->lock() != 0) {
        throw MemoryManagerMutex_Exeption("Error lock Mutex: lock reserveAndGetMemoryForAlgorithmThreadSafe");
    }
    try {
        change();
    } catch (...) {
        // The exception from the change is the one the caller must see, so a failed unlock is only
        // traced here.
        if (poolMutex_->unlock() != 0) {
            ZV_TRACE_ERROR(TraceInstance) << "Error unlock Mutex: unlock reserveAndGetMemoryForAlgorithmThreadSafe";
        }
        throw;
    }
    // An exception from here means that the change has already taken effect. Callers cannot treat
    // it as if nothing had happened; takeSlot() handles this case explicitly.
    if (poolMutex_->unlock() != 0) {
        throw MemoryManagerMutex_Exeption("Error unlock Mutex: unlock reserveAndGetMemoryForAlgorithmThreadSafe");
    }
}

void* MotionJobManager::takeSlot()
{
    void* memory = nullptr;
    try {
        withPoolLocked([this, &memory] {
            // The unbuilt slots work as a stack: with a count of 2, the entry at index 1 is handed
            // out and the count becomes 1. With a count of 0 the pool is asked.
            memory = unbuiltSlotCount_ > 0 ? unbuiltSlots_[--unbuiltSlotCount_] : pool_.reserve();
        });
    } catch (...) {
        if (memory != nullptr) {
            // Taken, but the lock failed to be given back: the caller gets no slot, so the
            // pool gets it back.
            try {
                // The array has one place for each pool slot, so the index stays in range as long
                // as a slot is put back only once.
                withPoolLocked([this, memory] { unbuiltSlots_[unbuiltSlotCount_++] = memory; });
            } catch (const std::exception& e) {
                ZV_TRACE_FATAL(TraceInstance) << "createJob: a pool slot is lost: " << e.what();
            }
        }
        throw;
    }
    return memory;
}

void MotionJobManager::discardSlot(void* memory, JobSlot& slot) noexcept
{
    // Null when the builder failed before construct() finished, or destroyed its job again. The
    // slot then holds no object, and the steps for a job are skipped.
    MotionJobIf* const job = slot.getJob();
    if (job != nullptr) {
        try {
            handleManager_.removeElementFromContainer(job);
        } catch (const Util::HandleManagerException_DeleteElementCouldNotBeenFound&) {
            // It never got registered.
        } catch (const std::exception& e) {
            // It may still be registered: it stays alive in its slot rather than leave a
            // handle to a destroyed job.
            ZV_TRACE_FATAL(TraceInstance) << "createJob: failed job " << job << " stays in its slot: " << e.what();
            // Leaving here also skips the pool step, so the slot stays occupied and is not handed
            // out again while the table may still name its job.
            return;
        }
        try {
            job->destroyAndFreeAlgorithm();
        } catch (const std::exception& e) {
            // Only traced: the job itself is still destroyed below and its slot becomes free.
            ZV_TRACE_ERROR(TraceInstance) << "createJob: algorithm of the failed job not destroyed: " << e.what();
        }
    }
    try {
        withPoolLocked([this, job, memory] {
            // Example: the factory throws before it constructs anything. The job is null, the
            // memory goes to unbuiltSlots_, and the next takeSlot() hands out that same slot.
            if (job != nullptr) {
                pool_.deleteEntry(job);
            } else {
                unbuiltSlots_[unbuiltSlotCount_++] = memory;
            }
        });
    } catch (const std::exception& e) {
        ZV_TRACE_FATAL(TraceInstance) << "createJob: the slot of a failed job could not be given back: " << e.what();
    }
}

MotionJobIf* MotionJobManager::getMotionJobByHandle(const Util::Handle<MotionJobIf>& handle) const
{
    // Only the failed conversion is translated into the exception the interface promises; any
    // other exception passes unchanged.
    try {
        return handleManager_.convertHandleToPointer(handle);
    } catch (const Util::HandleManagerException_ConvertHandleToPointer&) {
        throw RefPosGeneratorException_JobHandleInvalid("Handle cannot be found");
    }
}

Util::Handle<MotionJobIf> MotionJobManager::getHandleOfMotionJob(const MotionJobIf* job) const
{
    return handleManager_.getHandle(job);
}

void MotionJobManager::lockMarkedList() const
{
    // After a throw the list is not locked, so callers take the lock before their try block and
    // never unlock a mutex they do not hold.
    if (markedListMutex_ == nullptr || markedListMutex_->lock() != 0) {
        throw ModifyjobsMarkedForDeletionListMutex_lockExeption("Error lock Mutex: modifyjobsMarkedForDeletionListMutex");
    }
}

void MotionJobManager::unlockMarkedList() const
{
    // Throws, and so belongs on the success path only. Catch blocks use
    // unlockMarkedListAfterFailure().
    if (markedListMutex_->unlock() != 0) {
        throw ModifyjobsMarkedForDeletionListMutex_unlockExeption(
            "Error unlock Mutex: modifyjobsMarkedForDeletionListMutex");
    }
}

void MotionJobManager::unlockMarkedListAfterFailure() const noexcept
{
    // Called while another exception is being handled: throwing here would end the program,
    // because the function is noexcept, so the failure is traced.
    if (markedListMutex_->unlock() != 0) {
        ZV_TRACE_ERROR(TraceInstance) << "Error unlock Mutex: modifyjobsMarkedForDeletionListMutex";
    }
}

void MotionJobManager::markJobForDeletion(MotionJobIf* job)
{
    if (job == nullptr) {
        return;
    }
    lockMarkedList();
    try {
        // A second entry would outlive the first: the sweep would delete the job at one entry and
        // then call a destroyed job through the other. A repeated mark is therefore traced and
        // dropped.
        if (std::find(markedJobs_.begin(), markedJobs_.end(), job) != markedJobs_.end()) {
            ZV_TRACE_FATAL(TraceInstance) << "Job already marked for deletion " << job << " / "
                                          << job->getMotionJobType();
        } else {
            // Runs before the job enters the list, so a job whose preparation throws is not left
            // marked.
            job->prepareForDeletion(this);
            markedJobs_.push_back(job);
            // Copy of the list's size, updated under the list lock so that the count can be read
            // without taking it.
            markedJobCount_.store(static_cast<std::uint32_t>(markedJobs_.size()), std::memory_order_relaxed);
        }
    } catch (...) {
        unlockMarkedListAfterFailure();
        throw;
    }
    unlockMarkedList();
}

void MotionJobManager::deleteMotionJobsMarkedForDeletion()
{
    // Held for the whole sweep, so marks from other threads wait until it has ended.
    lockMarkedList();
    try {
        std::size_t index = 0;
        // The index moves on only past a job that stays. With A, B, C in the list and only B
        // deletable, B is erased at index 1, C moves to index 1 and is looked at next.
        while (index < markedJobs_.size()) {
            MotionJobIf* const job = markedJobs_[index];
            if (!job->isNotUsedAndDeletable()) {
                ++index; // its chain still holds it: a later sweep takes it
                continue;
            }
            // The whole deletion of one job under the pool lock: when the lock cannot be
            // had, nothing of the job has changed and the next sweep tries again.
            withPoolLocked([this, job, index] {
                try {
                    // First step, because its failure must leave the job whole: the job then stays
                    // marked and alive, and the exception ends this sweep.
                    handleManager_.removeElementFromContainer(job);
                } catch (const Util::HandleManagerException_DeleteElementCouldNotBeenFound& e) {
                    ZV_TRACE_FATAL(TraceInstance) << "Exception while removing motion job from container: " << e.what();
                    ZV_TRACE_FATAL(TraceInstance) << "Job type: " << job->getMotionJobType();
                    throw;
                }
                // Erased before the job is destroyed, so the list never names a destroyed job,
                // even if a later step throws. Erasing from a vector needs no new memory.
                markedJobs_.erase(markedJobs_.begin() + static_cast<std::ptrdiff_t>(index));
                markedJobCount_.store(static_cast<std::uint32_t>(markedJobs_.size()), std::memory_order_relaxed);
                job->destroyAndFreeAlgorithm();
                pool_.deleteEntry(job);
            });
        }
    } catch (...) {
        unlockMarkedListAfterFailure();
        throw;
    }
    unlockMarkedList();
}

void MotionJobManager::forceTerminateSynchronousJobs(AxisIf* axis)
{
    if (axis == nullptr) {
        return;
    }
    // Every job that names the axis as its master, whether it has registered there or not:
    // a job that was only created, or is still buffered, uses the master once prepared.
    handleManager_.takeLock();
    try {
        for (MotionJobIf* job : handleManager_) {
            MotionAlgorithmIf* const algorithm = job->getMotionAlgorithm();
            // Without an algorithm there is no master to compare, so such a job is passed over.
            if (algorithm == nullptr || algorithm->getMasterAxis() != axis) {
                continue;
            }
            if (job->isNotUsedAndDeletable()) {
                // In no chain: it ends, and its algorithm, the part of it that knows the
                // master, goes with the master. So the job can never start again.
                job->forceTermination(true, Results::MasterAxisDeleted, true);
                job->destroyAndFreeAlgorithm();
            } else {
                // Its axis takes it out of its chain.
                ZV_TRACE_ERROR(TraceInstance) << "Job " << job << " follows a deleted axis from a chain";
                job->forceTermination(true, Results::MasterAxisDeleted, false);
            }
        }
    } catch (...) {
        // Giving the lock back may throw as well; that is only traced, so the first exception
        // reaches the caller.
        try {
            handleManager_.giveLock();
        } catch (const std::exception& e) {
            ZV_TRACE_ERROR(TraceInstance) << "forceTerminateSynchronousJobs: " << e.what();
        }
        throw;
    }
    handleManager_.giveLock();
}

std::uint32_t MotionJobManager::getNumberOfMotionJobs() const { return handleManager_.size(); }

std::uint32_t MotionJobManager::getNumberOfMotionJobsMarkedForDeletion() const
{
    // Relaxed order is enough because the number stands alone and guards no other data. It may
    // already be out of date when the caller uses it.
    return markedJobCount_.load(std::memory_order_relaxed);
}

void MotionJobManager::showListOfMotionJobs() const { showListOfMotionJobs(std::cout); }

void MotionJobManager::showListOfMotionJobs(std::ostream& out) const
{
    // Read under the table's lock and printed after it: a slow console must not hold up the
    // motion task's sweep, and a job deleted meanwhile is never touched.
    struct Entry {
        const MotionJobIf* job;
        std::uint32_t handle;
        std::uint32_t type;
    };
    std::vector<Entry> entries;
    handleManager_.takeLock();
    try {
        // One allocation up front instead of repeated growth while the table is locked.
        entries.reserve(handleManager_.size());
        for (MotionJobIf* job : handleManager_) {
            entries.push_back({job, handleManager_.getHandle(job).getValue(),
                               static_cast<std::uint32_t>(job->getMotionJobType())});
        }
    } catch (...) {
        try {
            handleManager_.giveLock();
        } catch (const std::exception& e) {
            ZV_TRACE_ERROR(TraceInstance) << "showListOfMotionJobs: " << e.what();
        }
        throw;
    }
    handleManager_.giveLock();

    // Counts the copied entries, so the number matches the blocks printed below even if the table
    // has changed since.
    out << "-- INFO: List of MotionJobs includes: " << entries.size() << " jobs." << '\n';
    for (const Entry& entry : entries) {
        out << "----------------------------------------------" << '\n';
        out << "-- INFO: Job class address: 0x" << hexOf(entry.job) << '\n';
        out << "-- INFO: Job Id: 0x" << HexField(entry.handle) << '\n';
        // Hexadecimal too, though without 0x: MultiAxisGroupSlaveChannel, 19, prints as 13.
        out << "-- INFO: Job type is: " << HexField(entry.type) << '\n';
        out << '\n';
    }
    out.flush();
}

void MotionJobManager::showListOfDeleteMotionJobsMarkedForDeletion() const
{
    showListOfDeleteMotionJobsMarkedForDeletion(std::cout);
}

void MotionJobManager::showListOfDeleteMotionJobsMarkedForDeletion(std::ostream& out) const
{
    // Copied under the list lock and printed after it, so slow output does not hold up marking or
    // the sweep.
    std::vector<const MotionJobIf*> jobs;
    lockMarkedList();
    try {
        jobs.assign(markedJobs_.begin(), markedJobs_.end());
    } catch (...) {
        unlockMarkedListAfterFailure();
        throw;
    }
    unlockMarkedList();

    out << "-- INFO: ListOfDeleteMotionJobsMarkedForDeletion includes: " << jobs.size() << " elements." << '\n';
    for (const MotionJobIf* job : jobs) {
        // Prints the pointer's value only; the job may have been deleted since the copy and must
        // not be called here.
        out << "-- INFO: Job class address: 0x" << hexOf(job) << '\n';
    }
    out.flush();
}

} // namespace RefValueChain
