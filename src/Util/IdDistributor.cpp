#include "Util/IdDistributor.hpp"

#include "RefValueChain/RefPosGeneratorException.hpp"
#include "RefValueChain/RefValueChainExceptions.hpp"
#include "Util/Trace.hpp"

#include <cstdint>
#include <limits>
#include <new>

namespace Util {

namespace {
constexpr int TraceInstance = 0;
} // namespace

IdDistributor::IdDistributor(Os::OsFacadeIf& os, unsigned int firstId, unsigned int count)
    : os_(os), mutex_(os.createMutex("distributor lock")), count_(count), firstId_(firstId)
{
    // The mutex already exists: a refused construction must not leave it behind.
    try {
        const std::uint64_t end = static_cast<std::uint64_t>(firstId) + count;
        if (count == 0 || count > MaxNumberOfIds || end > std::numeric_limits<std::uint32_t>::max()) {
            throw RefValueChain::RefPosGenerator_EventIDError("Invalid number of event IDs");
        }
        ids_.reset(new (std::nothrow) std::uint32_t[count]);
        occupied_.reset(new (std::nothrow) bool[count]);
        if (!ids_ || !occupied_) {
            throw RefValueChain::RefPosGenerator_EventIDError("Cannot allocate memory for occupied ids!");
        }
    } catch (...) {
        if (mutex_ != nullptr) {
            os_.deleteMutex(mutex_);
        }
        throw;
    }
    for (std::uint32_t i = 0; i < count_; ++i) {
        ids_[i] = firstId_ + i;
        occupied_[i] = false;
    }
}

IdDistributor::~IdDistributor()
{
    if (mutex_ != nullptr) {
        os_.deleteMutex(mutex_);
    }
}

void IdDistributor::takeDistributorLock()
{
    if (mutex_ == nullptr || mutex_->lock() != 0) {
        throw RefValueChain::RefValueChainException_DistributorLock("takeDistributorLock");
    }
}

void IdDistributor::giveDistributorLock()
{
    if (mutex_ == nullptr || mutex_->unlock() != 0) {
        throw RefValueChain::RefValueChainException_DistributorUnlock("takeDistributorUnlock");
    }
}

std::uint32_t IdDistributor::getFreeID()
{
    takeDistributorLock();
    if (used_.load(std::memory_order_relaxed) == count_) {
        // The refusal is what the caller must learn; a failing give would only hide it.
        static_cast<void>(mutex_->unlock());
        throw RefValueChain::RefPosGenerator_EventIDError("No free ID available!");
    }
    const std::uint32_t id = occupyNext();
    try {
        giveDistributorLock();
    } catch (const RefValueChain::RefValueChainException_DistributorUnlock&) {
        // The caller never sees the id: give it back, or it would be lost for good.
        if (mutex_->lock() == 0) {
            release(id);
            static_cast<void>(mutex_->unlock());
        }
        throw;
    }
    return id;
}

void IdDistributor::freeID(unsigned int id)
{
    takeDistributorLock();
    if (!isHandedOut(id)) {
        static_cast<void>(mutex_->unlock());
        throw RefValueChain::RefPosGenerator_EventIDError("Unused ID to be freed!");
    }
    release(id);
    try {
        giveDistributorLock();
    } catch (const RefValueChain::RefValueChainException_DistributorUnlock&) {
        // The caller is told the id was not freed and still counts it as its own: it must
        // not be handed to another task meanwhile.
        if (mutex_->lock() == 0) {
            reoccupy(id);
            static_cast<void>(mutex_->unlock());
        }
        throw;
    }
    ZV_TRACE_DEBUG(TraceInstance) << "IdDistributor: Freed " << id;
}

std::uint32_t IdDistributor::getNumberOfRemainingIds()
{
    return count_ - used_.load(std::memory_order_relaxed);
}

std::uint32_t IdDistributor::occupyNext()
{
    const std::uint32_t used = used_.load(std::memory_order_relaxed);
    const std::uint32_t id = ids_[count_ - 1];
    ZV_TRACE_DEBUG(TraceInstance) << "IdDistributor: Occupied " << id;
    ids_[count_ - 1] = ids_[used];
    used_.store(used + 1, std::memory_order_relaxed);
    occupied_[id - firstId_] = true;
    return id;
}

void IdDistributor::release(std::uint32_t id)
{
    const std::uint32_t used = used_.load(std::memory_order_relaxed) - 1;
    used_.store(used, std::memory_order_relaxed);
    ids_[used] = id;
    occupied_[id - firstId_] = false;
}

void IdDistributor::reoccupy(std::uint32_t id)
{
    const std::uint32_t used = used_.load(std::memory_order_relaxed);
    for (std::uint32_t position = used; position < count_; ++position) {
        if (ids_[position] == id) {
            ids_[position] = ids_[used];
            ids_[used] = id;
            used_.store(used + 1, std::memory_order_relaxed);
            occupied_[id - firstId_] = true;
            return;
        }
    }
}

bool IdDistributor::isHandedOut(unsigned int id) const
{
    // An id below firstId wraps around to a large offset and fails the range test.
    const std::uint32_t offset = id - firstId_;
    return offset < count_ && occupied_[offset] && used_.load(std::memory_order_relaxed) != 0;
}

} // namespace Util
