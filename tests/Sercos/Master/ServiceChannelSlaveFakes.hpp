/*
 * Lets a test run the service channel manager without building a master core. The manager walks
 * the container's slots from beginSlave() to endSlave() and reaches, through each slave that is
 * present, the one working part it has: its facade. Ownership follows the same path, from
 * container to slave to facade. The slave's remaining functions give fixed answers or do nothing,
 * whereas most of the container's throw, so that a test notices when the manager begins to depend
 * on more.
 */
#pragma once

// Physical slaves that are nothing but their service channel, in a container that only
// walks them: what the service channel facade manager needs of the master core.

#include "Sercos/Master/SercosPhysicalSlaveCompleteIf.hpp"
#include "Sercos/Master/SercosPhysicalSlaveContainerIf.hpp"
#include "Sercos/Master/ServiceChannelFacadeIf.hpp"
#include "Support/Exception.hpp"

#include <memory>
#include <vector>

namespace ServiceChannelTest {

class ChannelOnlySlave : public Sercos::Master::SercosPhysicalSlaveCompleteIf {
public:
    // Takes ownership of `facade`, which must come from new and must not be null, since
    // getServiceChannelFacade() dereferences it unchecked.
    ChannelOnlySlave(std::uint32_t deviceIndex, Sercos::Master::ServiceChannelFacadeIf* facade)
        : deviceIndex_(deviceIndex), facade_(facade)
    {
    }

    Sercos::Master::ServiceChannelFacadeIf& getServiceChannelFacade() override { return *facade_; }
    std::int32_t identifyDevice(bool) override { return 0; }
    DeviceAPI::TypePlateIf* getTypePlate() override { return nullptr; }
    std::uint32_t getDeviceIndex() const override { return deviceIndex_; }
    std::uint16_t getDeviceControlWord() const override { return 0; }
    std::uint16_t getDeviceStatusWord() const override { return 0; }
    void setConnectedDevice(DeviceAPI::BusAspectIf*) override {}
    void disconnectDevice() override {}
    bool hasConnectedDevice() override { return false; }
    DeviceAPI::BusAspectIf* getConnectedDevice() override { return nullptr; }
    void resetBusDeviceDiagnosis() override {}
    void setSercosAddress(Sercos::SercosAddress) override {}
    bool supportsFixCfg() const override { return false; }
    bool supportsNrt() override { return false; }
    void setIpAddress(Sercos::IpAddress&) override {}
    Sercos::IpAddress getIpAddress() override { return {}; }
    void readIpAddressFromPhysicalSlave() override {}

private:
    std::uint32_t deviceIndex_;
    std::unique_ptr<Sercos::Master::ServiceChannelFacadeIf> facade_;
};

class WalkOnlyContainer : public Sercos::Master::SercosPhysicalSlaveContainerIf {
public:
    // Null entries are empty slots.
    void add(Sercos::Master::SercosPhysicalSlaveCompleteIf* slave)
    {
        // Both lists grow together, and a null becomes an empty owner, so positions match. A slave
        // may be added only once, or two owners would delete it.
        owned_.emplace_back(slave);
        slots_.push_back(slave);
    }

    // The walk includes the null entries, so the caller has to test each slot before using it.
    iterator beginSlave() override { return slots_.begin(); }
    iterator endSlave() override { return slots_.end(); }

    void setNumberOfPhysicalSlaves(unsigned int) override { unused(); }
    void createAndAddPhysicalSlave(std::uint32_t, Sercos::Master::SercosMasterFactoryIf&,
                                   Sercos::Master::CoSeMa::CoSeMaFacadeIf&, Os::OsFacadeIf&,
                                   Sercos::SercosEventManager&) override
    {
        unused();
    }
    void removeAndDestroyPhysicalSlave(std::uint32_t) override { unused(); }
    void removeAndDestroyAllPhysicalSlaves() override { unused(); }
    // Looks up by slot position, not by the slave's own device index; the two agree only if slaves
    // are added in index order from 0. With slaves 0 and 1 and an empty slot added, 2 and 3 both
    // give null.
    Sercos::Master::SercosPhysicalSlaveCompleteIf* getPhysicalSlaveByDeviceIndex(std::uint32_t index) override
    {
        return index < slots_.size() ? slots_[index] : nullptr;
    }
    Sercos::Master::SercosPhysicalSlaveCompleteIf* getPhysicalSlaveBySercosAddress(Sercos::SercosAddress) override
    {
        unused();
    }
    std::vector<Sercos::Master::SercosPhysicalSlaveCompleteIf*>
    getPhysicalSlavesWithSameSercosAddress(Sercos::SercosAddress) override
    {
        unused();
    }
    void refreshSercosAddressesOfPhysicalSlaves() override { unused(); }
    void resolveSercosAddressConflicts() override { unused(); }
    void initializeZeroedSercosAddresses() override { unused(); }
    void setReservedSercosAddresses(std::set<Sercos::SercosAddress>) override { unused(); }
    std::set<Sercos::SercosAddress> getConfiguredSercosAddressesWithIdentModeSercos() override { unused(); }
    void logConflictingSercosAddresses() override { unused(); }
    void assignSercosAddresses() override { unused(); }
    bool isSercosAddressToBeReassigned(Sercos::SercosAddress) override { unused(); }
    void assignNewSercosAddressToSlave(iterator, Sercos::SercosAddress) override { unused(); }
    bool isSercosAddressInConflict(Sercos::SercosAddress) override { unused(); }
    bool isReservedSercosAddress(Sercos::SercosAddress) override { unused(); }
    bool SercosAddressIsInUse(Sercos::SercosAddress) override { unused(); }
    Sercos::SercosAddress getNewSercosAddress() override { unused(); }
    // These holds succeed without keeping any count, as withdrawing slaves is not supported here.
    // Being noexcept, they must not call unused(): an exception leaving them would terminate the
    // program.
    bool holdPhysicalSlaves() noexcept override { return true; }
    bool holdPhysicalSlavesOnceBack() noexcept override { return true; }
    void releasePhysicalSlaves() noexcept override {}
    void withdrawPhysicalSlaves() override { unused(); }
    void returnPhysicalSlaves() noexcept override {}

private:
    // The noreturn attribute lets functions with a result consist of this call alone, without a
    // made-up return value.
    [[noreturn]] static void unused() { throw Util::Exception("not used by the service channel"); }

    // Holds the lifetime only; the walk needs a list of plain pointers, which is kept beside it.
    std::vector<std::unique_ptr<Sercos::Master::SercosPhysicalSlaveCompleteIf>> owned_;
    SlaveList slots_;
};

} // namespace ServiceChannelTest
