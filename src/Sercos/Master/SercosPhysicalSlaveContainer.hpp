#pragma once

#include "Sercos/Master/SercosPhysicalSlaveContainerIf.hpp"

namespace Sercos::Master {

// The slaves of the bus by device index (owned), the Sercos addresses in use as of the
// last refresh, and the reserved addresses of devices identified by Sercos address. Used
// by the phase state machine task and the device layer binding in phase 2; no lock.
class SercosPhysicalSlaveContainer : public SercosPhysicalSlaveContainerIf {
public:
    SercosPhysicalSlaveContainer() = default;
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

    const std::vector<Sercos::SercosAddress>& getAddressesInUse() const { return addressesInUse_; }

private:
    static Sercos::SercosAddress addressOf(SercosPhysicalSlaveCompleteIf& slave);

    std::vector<SercosPhysicalSlaveCompleteIf*> slaves_;
    std::vector<Sercos::SercosAddress> addressesInUse_;
    std::set<Sercos::SercosAddress> reserved_;
};

} // namespace Sercos::Master
