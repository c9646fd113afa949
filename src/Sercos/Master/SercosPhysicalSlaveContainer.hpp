#pragma once

#include "Sercos/Master/SercosPhysicalSlaveContainerIf.hpp"
#include "Sercos/Master/ServiceChannelIds.hpp"

#include <atomic>

namespace Os {
class BinarySemaphoreIf;
}

namespace Sercos::Master {

// The slaves of the bus by device index (owned), the Sercos addresses in use as of the
// last refresh, and the reserved addresses of devices identified by Sercos address.
// Changed only by the phase state machine task; the other tasks that reach a slave hold
// the list meanwhile, and the phase control withdraws it before it rebuilds it.
class SercosPhysicalSlaveContainer : public SercosPhysicalSlaveContainerIf {
public:
    static constexpr unsigned int WithdrawTimeoutUs = 20000000u;

    // The semaphore "physicalSlavesReleasedSemaphore" comes from the OS facade of the
    // process, or from the one given.
    SercosPhysicalSlaveContainer();
    explicit SercosPhysicalSlaveContainer(Os::OsFacadeIf& os, unsigned int withdrawTimeoutUs = WithdrawTimeoutUs);
    // Deletes the slaves (and their service channels) it still holds.
    ~SercosPhysicalSlaveContainer() override;
    SercosPhysicalSlaveContainer(const SercosPhysicalSlaveContainer&) = delete;
    SercosPhysicalSlaveContainer& operator=(const SercosPhysicalSlaveContainer&) = delete;

    void setNumberOfPhysicalSlaves(unsigned int count) override;
    void createAndAddPhysicalSlave(std::uint32_t deviceIndex, SercosMasterFactoryIf& factory,
                                   CoSeMa::CoSeMaFacadeIf& coSeMa, Os::OsFacadeIf& os,
                                   Sercos::SercosEventManager& events) override;
    void removeAndDestroyPhysicalSlave(std::uint32_t deviceIndex) override;
    void removeAndDestroyAllPhysicalSlaves() override;
    SercosPhysicalSlaveCompleteIf* getPhysicalSlaveByDeviceIndex(std::uint32_t deviceIndex) override;
    SercosPhysicalSlaveCompleteIf* getPhysicalSlaveBySercosAddress(Sercos::SercosAddress address) override;
    std::vector<SercosPhysicalSlaveCompleteIf*>
    getPhysicalSlavesWithSameSercosAddress(Sercos::SercosAddress address) override;
    void refreshSercosAddressesOfPhysicalSlaves() override;
    void resolveSercosAddressConflicts() override;
    void initializeZeroedSercosAddresses() override;
    void setReservedSercosAddresses(std::set<Sercos::SercosAddress> addresses) override;
    std::set<Sercos::SercosAddress> getConfiguredSercosAddressesWithIdentModeSercos() override;
    void logConflictingSercosAddresses() override;
    void assignSercosAddresses() override;
    iterator beginSlave() override { return slaves_.begin(); }
    iterator endSlave() override { return slaves_.end(); }
    bool isSercosAddressToBeReassigned(Sercos::SercosAddress address) override;
    void assignNewSercosAddressToSlave(iterator slave, Sercos::SercosAddress oldAddress) override;
    bool isSercosAddressInConflict(Sercos::SercosAddress address) override;
    bool isReservedSercosAddress(Sercos::SercosAddress address) override;
    bool SercosAddressIsInUse(Sercos::SercosAddress address) override;
    Sercos::SercosAddress getNewSercosAddress() override;

    bool holdPhysicalSlaves() noexcept override;
    bool holdPhysicalSlavesOnceBack() noexcept override;
    void releasePhysicalSlaves() noexcept override;
    void withdrawPhysicalSlaves() override;
    void returnPhysicalSlaves() noexcept override;

    const std::vector<Sercos::SercosAddress>& getAddressesInUse() const { return addressesInUse_; }

private:
    static Sercos::SercosAddress addressOf(SercosPhysicalSlaveCompleteIf& slave);
    // Deletes the slave at that index, and keeps where its service channel's ids stood.
    void destroyAt(std::size_t index) noexcept;
    // One hold counted; whether it may stand (the list not withdrawn, or already held by this
    // task). Counted off again by countOff where it may not.
    bool countHold() noexcept;
    void countOff() noexcept;

    std::vector<SercosPhysicalSlaveCompleteIf*> slaves_;
    // Where the ids of the service channel last built for each position stood: a new one
    // goes on from there, so that an id a PLC still holds names none of its requests.
    std::vector<ServiceChannelIds> nextIds_;
    std::vector<Sercos::SercosAddress> addressesInUse_;
    std::set<Sercos::SercosAddress> reserved_;

    Os::OsFacadeIf& os_;
    unsigned int withdrawTimeoutUs_;
    // Given by the last release while the list is withdrawn.
    Os::BinarySemaphoreIf* released_;
    std::atomic<std::uint32_t> holders_{0};
    std::atomic<bool> withdrawn_{false};
};

} // namespace Sercos::Master
