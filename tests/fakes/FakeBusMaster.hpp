#pragma once

#include "DeviceAPI/BusMasterIf.hpp"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

namespace Fakes {

// A bus master that is online (not offline) until a test says otherwise, and keeps the
// bus addresses it was asked to report duplicates for.
class FakeBusMaster final : public DeviceAPI::BusMasterIf {
public:
    bool isBusOffline() override
    {
        ++offlineQueries;
        return offline.load();
    }
    void printLogMessagesForPhysicalSlaveswithSameBusAddress(std::uint16_t busAddress) override
    {
        std::lock_guard lock(mutex_);
        reportedBusAddresses_.push_back(busAddress);
    }

    std::vector<std::uint16_t> reportedBusAddresses() const
    {
        std::lock_guard lock(mutex_);
        return reportedBusAddresses_;
    }

    std::atomic<bool> offline{false};
    std::atomic<unsigned int> offlineQueries{0};

private:
    mutable std::mutex mutex_;
    std::vector<std::uint16_t> reportedBusAddresses_;
};

} // namespace Fakes
