/*
 * Takes the phase control's requests to a slave container and answers as an empty one would.
 * Selected calls are logged by name through record(), while slave creation goes into a list of
 * device indexes instead. Lookups find nothing and iteration ends at once, so code that walks the
 * slaves does no work. A test reads the log with takeCalls() and can make the conflict resolution
 * fail.
 */
#pragma once

#include "Sercos/Master/SercosPhysicalSlaveContainerIf.hpp"
#include "Support/Exception.hpp"

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

namespace Fakes {

// A slave container that only records what the phase control asks of it (address
// management and the rebuilding of the slave list); resolveFails makes the address
// reassignment throw with that error number. It holds no slaves.
class FakePhysicalSlaveContainer : public Sercos::Master::SercosPhysicalSlaveContainerIf {
public:
    void setNumberOfPhysicalSlaves(unsigned int count) override
    {
        record("setNumberOfPhysicalSlaves");
        // Keeps just the latest count; nothing is reserved, and later creations are not checked
        // against it.
        slots = count;
    }
    void createAndAddPhysicalSlave(std::uint32_t deviceIndex, Sercos::Master::SercosMasterFactoryIf&,
                                   Sercos::Master::CoSeMa::CoSeMaFacadeIf&, Os::OsFacadeIf&,
                                   Sercos::SercosEventManager&) override
    {
        std::lock_guard<std::mutex> guard(mutex_);
        // Adds no name to the call log. An index created twice appears twice, and the remove
        // methods do not take it out again.
        created.push_back(deviceIndex);
    }
    void removeAndDestroyPhysicalSlave(std::uint32_t) override {}
    void removeAndDestroyAllPhysicalSlaves() override { record("removeAndDestroyAllPhysicalSlaves"); }
    Sercos::Master::SercosPhysicalSlaveCompleteIf* getPhysicalSlaveByDeviceIndex(std::uint32_t) override
    {
        return nullptr;
    }
    Sercos::Master::SercosPhysicalSlaveCompleteIf* getPhysicalSlaveBySercosAddress(Sercos::SercosAddress) override
    {
        return nullptr;
    }
    std::vector<Sercos::Master::SercosPhysicalSlaveCompleteIf*>
    getPhysicalSlavesWithSameSercosAddress(Sercos::SercosAddress) override
    {
        return {};
    }
    void refreshSercosAddressesOfPhysicalSlaves() override {}
    void resolveSercosAddressConflicts() override
    {
        // Logged before the check, so a failed attempt is visible in the log as well.
        record("resolveSercosAddressConflicts");
        // Any value but 0 throws, and it is not used up: each further call fails until the test
        // sets it back to 0.
        if (resolveFails.load() != 0) {
            throw Util::Exception("no new address", resolveFails.load());
        }
    }
    void initializeZeroedSercosAddresses() override {}
    void setReservedSercosAddresses(std::set<Sercos::SercosAddress>) override {}
    std::set<Sercos::SercosAddress> getConfiguredSercosAddressesWithIdentModeSercos() override { return {}; }
    void logConflictingSercosAddresses() override { record("logConflictingSercosAddresses"); }
    void assignSercosAddresses() override { record("assignSercosAddresses"); }
    // Both ends must come from the same list object, since iterators of different containers may
    // not be compared. As nothing is added to it, begin equals end.
    iterator beginSlave() override { return none.begin(); }
    iterator endSlave() override { return none.end(); }
    bool isSercosAddressToBeReassigned(Sercos::SercosAddress) override { return false; }
    void assignNewSercosAddressToSlave(iterator, Sercos::SercosAddress) override {}
    bool isSercosAddressInConflict(Sercos::SercosAddress) override { return false; }
    bool isReservedSercosAddress(Sercos::SercosAddress) override { return false; }
    bool SercosAddressIsInUse(Sercos::SercosAddress) override { return false; }
    // The same address each time, as no addresses are tracked as used.
    Sercos::SercosAddress getNewSercosAddress() override { return Sercos::SercosAddress(1); }
    // Taking hold succeeds without being counted, so a missing or surplus release goes unnoticed
    // here.
    bool holdPhysicalSlaves() noexcept override { return true; }
    bool holdPhysicalSlavesOnceBack() noexcept override { return true; }
    void releasePhysicalSlaves() noexcept override {}
    void withdrawPhysicalSlaves() override {}
    void returnPhysicalSlaves() noexcept override {}

    std::vector<std::string> takeCalls()
    {
        std::lock_guard<std::mutex> guard(mutex_);
        std::vector<std::string> result;
        // Clears the log only; created and slots keep their values across takes.
        result.swap(calls);
        return result;
    }

    std::atomic<int> resolveFails{0};
    std::atomic<unsigned int> slots{0};
    std::vector<std::uint32_t> created;

private:
    void record(const char* call)
    {
        std::lock_guard<std::mutex> guard(mutex_);
        calls.emplace_back(call);
    }

    // Guards calls and the additions to created; the two atomics are used without it.
    std::mutex mutex_;
    std::vector<std::string> calls;
    SlaveList none;
};

} // namespace Fakes
