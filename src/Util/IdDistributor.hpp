#pragma once

// Hands out the ids of one consecutive range, fixed at construction, from any task.
// The free ids are kept in the upper part of an array; the id handed out is always the
// one in the last position, whose place is then taken by the free id at the border, so a
// fresh distributor of 1..1000 hands out 1000, 1, 2, 3, ... in that order.

#include "Util/IdDistributorIf.hpp"

#include "Os/OsFacadeIf.hpp"

#include <atomic>
#include <cstdint>
#include <memory>

namespace Util {

class IdDistributor : public IdDistributorIf {
public:
    static constexpr unsigned int MaxNumberOfIds = 1000;

    IdDistributor(Os::OsFacadeIf& os, unsigned int firstId, unsigned int count);
    ~IdDistributor() override;
    IdDistributor(const IdDistributor&) = delete;
    IdDistributor& operator=(const IdDistributor&) = delete;

    std::uint32_t getFreeID() override;
    void freeID(unsigned int id) override;
    std::uint32_t getNumberOfRemainingIds() override;

    void takeDistributorLock();
    void giveDistributorLock();

private:
    // These run under the lock. release() takes only a handed-out id of the range,
    // reoccupy() only a free one.
    std::uint32_t occupyNext();
    void release(std::uint32_t id);
    void reoccupy(std::uint32_t id);
    bool isHandedOut(unsigned int id) const;

    Os::OsFacadeIf& os_;
    Os::MutexIf* mutex_;
    std::uint32_t count_;
    // Read by getNumberOfRemainingIds without the lock.
    std::atomic<std::uint32_t> used_{0};
    std::uint32_t firstId_;
    // Positions used .. count-1 hold exactly the free ids.
    std::unique_ptr<std::uint32_t[]> ids_;
    std::unique_ptr<bool[]> occupied_;
};

} // namespace Util
