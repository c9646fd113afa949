#pragma once

// All physical slaves of the bus, one slot per device index, and the management of their
// Sercos addresses.

#include "Sercos/SercosDataTypes.hpp"

#include <cstdint>
#include <set>
#include <vector>

namespace Os {
class OsFacadeIf;
}
namespace Sercos {
class SercosEventManager;
}
namespace Sercos::Master::CoSeMa {
class CoSeMaFacadeIf;
}

namespace Sercos::Master {

class SercosMasterFactoryIf;
class SercosPhysicalSlaveCompleteIf;

class SercosPhysicalSlaveContainerIf {
public:
    using SlaveList = std::vector<SercosPhysicalSlaveCompleteIf*>;
    using iterator = SlaveList::iterator;

    virtual ~SercosPhysicalSlaveContainerIf() = default;

    // Resizes the slot list; new slots are empty, nothing is deleted.
    virtual void setNumberOfPhysicalSlaves(unsigned int count) = 0;
    virtual void createAndAddPhysicalSlave(std::uint32_t deviceIndex, SercosMasterFactoryIf& factory,
                                           CoSeMa::CoSeMaFacadeIf& coSeMa, Os::OsFacadeIf& os,
                                           Sercos::SercosEventManager& events) = 0;
    // Deletes the slave, then its service channel.
    virtual void removeAndDestroyPhysicalSlave(std::uint32_t deviceIndex) = 0;
    // Every slot ends empty; the list keeps its length.
    virtual void removeAndDestroyAllPhysicalSlaves() = 0;
    virtual SercosPhysicalSlaveCompleteIf* getPhysicalSlaveByDeviceIndex(std::uint32_t deviceIndex) = 0;
    virtual SercosPhysicalSlaveCompleteIf* getPhysicalSlaveBySercosAddress(Sercos::SercosAddress address) = 0;
    virtual std::vector<SercosPhysicalSlaveCompleteIf*>
    getPhysicalSlavesWithSameSercosAddress(Sercos::SercosAddress address) = 0;
    virtual void refreshSercosAddressesOfPhysicalSlaves() = 0;
    // Of n slaves sharing a non-reserved address the first n-1 get new addresses.
    virtual void resolveSercosAddressConflicts() = 0;
    virtual void initializeZeroedSercosAddresses() = 0;
    virtual void setReservedSercosAddresses(std::set<Sercos::SercosAddress> addresses) = 0;
    virtual std::set<Sercos::SercosAddress> getConfiguredSercosAddressesWithIdentModeSercos() = 0;
    virtual void logConflictingSercosAddresses() = 0;
    // Phase 3: reserve, refresh, give slaves at address 0 a new one.
    virtual void assignSercosAddresses() = 0;
    // Over the slots, empty ones included.
    virtual iterator beginSlave() = 0;
    virtual iterator endSlave() = 0;
    virtual bool isSercosAddressToBeReassigned(Sercos::SercosAddress address) = 0;
    // Never throws: a failure is reported and the slave keeps its address.
    virtual void assignNewSercosAddressToSlave(iterator slave, Sercos::SercosAddress oldAddress) = 0;
    virtual bool isSercosAddressInConflict(Sercos::SercosAddress address) = 0;
    virtual bool isReservedSercosAddress(Sercos::SercosAddress address) = 0;
    virtual bool SercosAddressIsInUse(Sercos::SercosAddress address) = 0;
    // The smallest free, unreserved address from 1; none throws SercosAddressException.
    virtual Sercos::SercosAddress getNewSercosAddress() = 0;

    // A task other than the phase control's (a PLC task, the shell) holds the list from
    // before it finds a slave until it is done with it (PhysicalSlaveHold): the phase
    // control rebuilds the list only while nobody holds it, so no slave goes while in use.
    // False, and nothing held, while the list is withdrawn for a rebuild. A task that holds
    // the list already (a call that reaches a slave through another that holds it) holds it
    // again whatever the withdrawal: the withdrawal waits for that task anyway.
    virtual bool holdPhysicalSlaves() noexcept = 0;
    // The same, but a list withdrawn is waited for until it is back (as long as a withdrawal
    // may last); false, and nothing held, only where it is not back by then. For a call whose
    // answer the PLC takes as final and that must reach the slave it names (an abort, the
    // let-go at a program's end): "no slave" for a list being rebuilt would leave its request
    // running.
    virtual bool holdPhysicalSlavesOnceBack() noexcept = 0;
    virtual void releasePhysicalSlaves() noexcept = 0;
    // Refuses new holds and waits until the last one is released (20 s at most: then the
    // list is given back and SercosPhysicalSlaveException_InUse thrown). Every withdrawal
    // that returns is matched by returnPhysicalSlaves.
    virtual void withdrawPhysicalSlaves() = 0;
    virtual void returnPhysicalSlaves() noexcept = 0;
};

} // namespace Sercos::Master
