/*
 * Builds and destroys the slaves in one slot per device index, finds free Sercos addresses for
 * them, and keeps other tasks' use of the list apart from its rebuild. A rebuild runs between
 * withdrawPhysicalSlaves and returnPhysicalSlaves; the methods that change the list do not check
 * this themselves, so the caller keeps the order. Conflict checks and the search for a free
 * address look at a snapshot, addressesInUse_, and at the reserved set, not at the slaves, so both
 * must be filled beforehand. Snapshot entries and slots share the device index.
 */
#include "Sercos/Master/SercosPhysicalSlaveContainer.hpp"

#include "Cds/CdsLogger.hpp"
#include "DeviceAPI/AddressIdentification.hpp"
#include "DeviceAPI/BusAspectIf.hpp"
#include "DeviceAPI/TypePlateIf.hpp"
#include "Diagnostic/DiagnosticLogger.hpp"
#include "Os/OsFacadeIf.hpp"
#include "Sercos/Master/SercosMasterFactoryIf.hpp"
#include "Sercos/Master/SercosPhysicalSlaveCompleteIf.hpp"
#include "Sercos/Master/SercosPhysicalSlaveException.hpp"
#include "Sercos/Master/ServiceChannelFacadeIf.hpp"
#include "Util/Trace.hpp"

#include <algorithm>

namespace Sercos::Master {

namespace {

constexpr int SercosTrace = 3;
constexpr unsigned int AddressNotReassignedMessage = 202;
constexpr unsigned int AddressStillSharedMessage = 203;
constexpr unsigned int AddressChangedMessage = 209;
// The last address that getNewSercosAddress tries, itself included.
constexpr std::uint16_t HighestSercosAddress = 511;
// A tick is a millisecond or more: a second's looks beyond a withdrawal's wait for its holders
// cover the rebuild after it.
constexpr unsigned int LooksForTheRebuild = 1000;

// The list a task holds and how often: its own holds only, read and written by that task
// alone. A task holds one list at a time; a hold of another one meanwhile is counted as any.
thread_local const SercosPhysicalSlaveContainerIf* heldByThisTask = nullptr;
// Has a meaning only while heldByThisTask is set; the outermost release brings it back to 0.
thread_local std::uint32_t holdsOfThisTask = 0;

// The channel is reached through the slave, so its pointer is fetched before the slave goes. The
// slave is deleted first because it was built on the channel.
void destroy(SercosPhysicalSlaveCompleteIf* slave) noexcept
{
    ServiceChannelFacadeIf* channel = &slave->getServiceChannelFacade();
    delete slave;
    delete channel;
}

} // namespace

SercosPhysicalSlaveContainer::SercosPhysicalSlaveContainer() : SercosPhysicalSlaveContainer(Os::OsFacade::getOsInterface())
{
}

// The semaphore may come back null. Holding and releasing still work then, but a withdrawal that
// finds a holder fails at once instead of waiting.
SercosPhysicalSlaveContainer::SercosPhysicalSlaveContainer(Os::OsFacadeIf& os, unsigned int withdrawTimeoutUs)
    : os_(os), withdrawTimeoutUs_(withdrawTimeoutUs),
      released_(os.createBinarySemaphore(0, "physicalSlavesReleasedSemaphore"))
{
}

SercosPhysicalSlaveContainer::~SercosPhysicalSlaveContainer()
{
    // Calls destroy directly and not destroyAt: no further channel will be built here, so the ids
    // need not be kept.
    for (SercosPhysicalSlaveCompleteIf*& slave : slaves_) {
        if (slave != nullptr) {
            destroy(slave);
            slave = nullptr;
        }
    }
    if (released_ != nullptr) {
        os_.deleteSemaphore(released_);
    }
}

// The holder counts itself before it looks at the withdrawal and the phase control marks
// the withdrawal before it counts the holders (both sequentially consistent): either the
// holder sees the withdrawal and backs off, or the phase control sees the holder and waits.
bool SercosPhysicalSlaveContainer::countHold() noexcept
{
    holders_.fetch_add(1);
    // A task that already holds the list gets in even during a withdrawal. Its outer hold keeps
    // the withdrawal waiting, so the slaves are still there, and a refusal would stop the task
    // halfway through its work. With one hold out, a nested one makes both counts 2, and only the
    // second release lets the withdrawal go on.
    if (heldByThisTask == this) {
        ++holdsOfThisTask;
        return true;
    }
    if (withdrawn_.load()) {
        countOff();
        return false;
    }
    // If the task holds another list, that entry stays and this hold shows only in holders_. A
    // nested hold of this list is then treated as a first one and refused during a withdrawal.
    if (heldByThisTask == nullptr) {
        heldByThisTask = this;
        holdsOfThisTask = 1;
    }
    return true;
}

void SercosPhysicalSlaveContainer::countOff() noexcept
{
    // fetch_sub returns the count before the subtraction, so 1 means that this was the last
    // holder. If withdrawn_ still reads false here, the withdrawal is marked later and its own
    // count already leaves this holder out, so no signal is needed.
    if (holders_.fetch_sub(1) == 1 && withdrawn_.load() && released_ != nullptr) {
        released_->give();
    }
}

bool SercosPhysicalSlaveContainer::holdPhysicalSlaves() noexcept { return countHold(); }

// A withdrawal ends within its own wait for the holders and the rebuild after it: looked
// at once a tick, for longer than that.
bool SercosPhysicalSlaveContainer::holdPhysicalSlavesOnceBack() noexcept
{
    // With the default timeout this is 20000000 / 1000 + 1000 = 21000 looks, with a delay of one
    // tick after each failed one.
    const unsigned int looks = withdrawTimeoutUs_ / 1000u + LooksForTheRebuild;
    for (unsigned int look = 0; !countHold(); ++look) {
        // The failed countHold has already taken its count back, so the caller must not release
        // after false.
        if (look == looks) {
            return false;
        }
        os_.delay(1);
    }
    return true;
}

// Call once for each hold that returned true, from the same task, because the nesting count is
// kept per task.
void SercosPhysicalSlaveContainer::releasePhysicalSlaves() noexcept
{
    // The list must be forgotten at the outermost release; otherwise the task's next hold would
    // pass as a nested one even while the list is withdrawn.
    if (heldByThisTask == this && --holdsOfThisTask == 0) {
        heldByThisTask = nullptr;
    }
    countOff();
}

// The calling task must not hold the list itself: it would wait for its own release until the
// timeout. On return no hold stands and new ones are refused until returnPhysicalSlaves.
void SercosPhysicalSlaveContainer::withdrawPhysicalSlaves()
{
    // A signal left from an earlier withdrawal is dropped before this one is marked, so
    // the release that this one waits for cannot be dropped with it.
    if (released_ != nullptr) {
        released_->take(0);
    }
    withdrawn_.store(true);
    // A holder that backed off may give the semaphore too: the count decides.
    while (holders_.load() != 0) {
        // Each pass waits up to the full timeout again, so a signal from a holder that backed off
        // does not shorten the wait for the real ones.
        if (released_ == nullptr || released_->take(withdrawTimeoutUs_) != 0) {
            // Lifting the mark before the throw lets the other tasks hold the unchanged list
            // again. The caller must not rebuild it after this exception.
            withdrawn_.store(false);
            ZV_TRACE_ERROR(SercosTrace) << "A physical slave is still in use: the slave list is not rebuilt";
            throw SercosPhysicalSlaveException_InUse("withdrawPhysicalSlaves: a physical slave is still in use");
        }
    }
}

// Gives no signal: tasks in holdPhysicalSlavesOnceBack notice the change at their next look.
void SercosPhysicalSlaveContainer::returnPhysicalSlaves() noexcept { withdrawn_.store(false); }

// Reads the type plate, not the snapshot, so it can still give the old address after a new one was
// written. A slave without a type plate counts as address 0, that is, as having none.
Sercos::SercosAddress SercosPhysicalSlaveContainer::addressOf(SercosPhysicalSlaveCompleteIf& slave)
{
    const DeviceAPI::TypePlateIf* plate = slave.getTypePlate();
    return Sercos::SercosAddress(plate != nullptr ? plate->getBusSpecificDeviceAddress().getAsUint16()
                                                  : std::uint16_t{0});
}

// Slots added here are null until createAndAddPhysicalSlave fills them, and the loops over the
// list skip them.
void SercosPhysicalSlaveContainer::setNumberOfPhysicalSlaves(unsigned int count) { slaves_.resize(count, nullptr); }

void SercosPhysicalSlaveContainer::createAndAddPhysicalSlave(std::uint32_t deviceIndex,
                                                             SercosMasterFactoryIf& factory,
                                                             CoSeMa::CoSeMaFacadeIf& coSeMa, Os::OsFacadeIf& os,
                                                             Sercos::SercosEventManager& events)
{
    if (deviceIndex >= slaves_.size()) {
        throw SercosPhysicalSlaveException_IndexOutOfBounds("createAndAddPhysicalSlave");
    }
    if (slaves_[deviceIndex] != nullptr) {
        throw SercosPhysicalSlaveException_IndexInUse("createAndAddPhysicalSlave");
    }
    // The channel comes first because the slave is built on it. It has no owner until the slave
    // exists, hence the catch below.
    ServiceChannelFacadeIf* channel = factory.createServiceChannelFacade(deviceIndex, &coSeMa, os);
    if (channel == nullptr) {
        throw SercosPhysicalSlaveException("createAndAddPhysicalSlave");
    }
    try {
        // Empty for a position where no slave has been destroyed yet; the channel then keeps the
        // ids it starts with.
        if (deviceIndex < nextIds_.size()) {
            channel->handOutIdsFrom(nextIds_[deviceIndex]);
        }
        slaves_[deviceIndex] = factory.createPhysicalSlave(deviceIndex, coSeMa, *channel, factory, events);
    } catch (...) {
        delete channel; // no slave holds it
        throw;
    }
}

// Only empties the slot: the list keeps its length and the other slaves their indexes, and a new
// slave can be created at the same index.
void SercosPhysicalSlaveContainer::removeAndDestroyPhysicalSlave(std::uint32_t deviceIndex)
{
    if (deviceIndex >= slaves_.size()) {
        throw SercosPhysicalSlaveException_IndexOutOfBounds("removeAndDestroyPhysicalSlave");
    }
    if (slaves_[deviceIndex] == nullptr) {
        throw SercosPhysicalSlaveException_NoSlaveAtIndex("removeAndDestroyPhysicalSlave");
    }
    destroyAt(deviceIndex);
}

// The slot must hold a slave; the callers check that.
void SercosPhysicalSlaveContainer::destroyAt(std::size_t index) noexcept
{
    SercosPhysicalSlaveCompleteIf*& slave = slaves_[index];
    try {
        // Read before destroy, which deletes the channel along with the slave.
        const ServiceChannelIds ids = slave->getServiceChannelFacade().nextIds();
        // Destroying index 3 first grows the list to 4 entries; those for positions not yet
        // destroyed hold default ids.
        if (nextIds_.size() <= index) {
            nextIds_.resize(index + 1);
        }
        nextIds_[index] = ids;
    } catch (...) {
        // Its lock failed: the next channel there starts its ids afresh.
        if (index < nextIds_.size()) {
            nextIds_[index] = ServiceChannelIds{};
        }
    }
    destroy(slave);
    slave = nullptr;
}

void SercosPhysicalSlaveContainer::removeAndDestroyAllPhysicalSlaves()
{
    for (std::size_t index = 0; index < slaves_.size(); ++index) {
        if (slaves_[index] != nullptr) {
            removeAndDestroyPhysicalSlave(slaves_[index]->getDeviceIndex());
            // A slave that named another slot must not stay behind.
            if (slaves_[index] != nullptr) {
                // If the slave in slot 2 names index 4 and slot 4 is filled, the call above
                // empties slot 4, and this one then empties slot 2.
                destroyAt(index);
            }
        }
    }
}

// Throws for an index out of range or an empty slot, so the result is not null. The container
// still owns the slave, and the pointer ends with its removal; other tasks use it only under a
// hold.
SercosPhysicalSlaveCompleteIf* SercosPhysicalSlaveContainer::getPhysicalSlaveByDeviceIndex(std::uint32_t deviceIndex)
{
    if (deviceIndex >= slaves_.size()) {
        throw SercosPhysicalSlaveException_IndexOutOfBounds("getPhysicalSlaveByTopologicalAddress");
    }
    if (slaves_[deviceIndex] == nullptr) {
        throw SercosPhysicalSlaveException_NoSlaveAtIndex("getPhysicalSlaveByTopologicalAddress");
    }
    return slaves_[deviceIndex];
}

SercosPhysicalSlaveCompleteIf* SercosPhysicalSlaveContainer::getPhysicalSlaveBySercosAddress(Sercos::SercosAddress address)
{
    SercosPhysicalSlaveCompleteIf* found = nullptr;
    for (SercosPhysicalSlaveCompleteIf* slave : slaves_) {
        if (slave == nullptr || addressOf(*slave) != address) {
            continue;
        }
        // The search goes on after the first match to catch a second one, since an address shared
        // by two slaves names neither. Two slaves still at 0 make a lookup of 0 throw here.
        if (found != nullptr) {
            ZV_TRACE_DEBUG(SercosTrace) << "Duplicate Sercos Addresses found at " << address.getValue();
            throw SercosPhysicalSlaveException_DuplicateSercosAddressOnPhysicalSlave("getPhysicalSlaveBySercosAddress");
        }
        found = slave;
    }
    if (found == nullptr) {
        ZV_TRACE_DEBUG(SercosTrace) << "Physical slave not found";
        throw SercosPhysicalSlaveException_NoSlaveAtSercosAddress("getPhysicalSlaveBySercosAddress");
    }
    ZV_TRACE_DEBUG(SercosTrace) << "Physical slave found Sercos Address: " << address.getValue();
    return found;
}

// Unlike the lookup of a single slave, this accepts shared addresses and returns an empty vector
// when none matches.
std::vector<SercosPhysicalSlaveCompleteIf*>
SercosPhysicalSlaveContainer::getPhysicalSlavesWithSameSercosAddress(Sercos::SercosAddress address)
{
    std::vector<SercosPhysicalSlaveCompleteIf*> same;
    for (SercosPhysicalSlaveCompleteIf* slave : slaves_) {
        if (slave != nullptr && addressOf(*slave) == address) {
            same.push_back(slave);
        }
    }
    return same;
}

// Takes the snapshot anew from the type plates. Until the next call, only
// assignNewSercosAddressToSlave changes it.
void SercosPhysicalSlaveContainer::refreshSercosAddressesOfPhysicalSlaves()
{
    addressesInUse_.clear();
    for (SercosPhysicalSlaveCompleteIf* slave : slaves_) {
        // An empty slot keeps the entries in step with the device indexes.
        addressesInUse_.push_back(slave != nullptr ? addressOf(*slave) : Sercos::SercosAddress(0));
    }
}

bool SercosPhysicalSlaveContainer::SercosAddressIsInUse(Sercos::SercosAddress address)
{
    return std::find(addressesInUse_.begin(), addressesInUse_.end(), address) != addressesInUse_.end();
}

bool SercosPhysicalSlaveContainer::isSercosAddressInConflict(Sercos::SercosAddress address)
{
    return std::count(addressesInUse_.begin(), addressesInUse_.end(), address) > 1;
}

bool SercosPhysicalSlaveContainer::isReservedSercosAddress(Sercos::SercosAddress address)
{
    return reserved_.count(address) != 0;
}

// A reserved address is left alone even when shared, because a device is configured to find its
// slave there. Address 0 is left to initializeZeroedSercosAddresses.
bool SercosPhysicalSlaveContainer::isSercosAddressToBeReassigned(Sercos::SercosAddress address)
{
    if (isReservedSercosAddress(address)) {
        return false;
    }
    return isSercosAddressInConflict(address) && address.getValue() != 0;
}

void SercosPhysicalSlaveContainer::setReservedSercosAddresses(std::set<Sercos::SercosAddress> addresses)
{
    reserved_ = std::move(addresses);
}

// Returns the lowest address that is neither reserved nor in the snapshot: with 1, 2 and 4 in use
// and 3 reserved, that is 5. It does not mark the address as taken, so a second call gives the
// same one until the snapshot is updated. Throws when all of 1 to 511 are gone.
Sercos::SercosAddress SercosPhysicalSlaveContainer::getNewSercosAddress()
{
    for (std::uint16_t value = 1; value <= HighestSercosAddress; ++value) {
        const Sercos::SercosAddress candidate(value);
        if (!isReservedSercosAddress(candidate) && !SercosAddressIsInUse(candidate)) {
            return candidate;
        }
    }
    throw Sercos::SercosAddressException(Sercos::SercosAddressException::outOfBoundsText);
}

// Lets no exception out, so that a slave that fails does not keep the callers' loops from reaching
// the others.
void SercosPhysicalSlaveContainer::assignNewSercosAddressToSlave(iterator slave, Sercos::SercosAddress oldAddress)
{
    try {
        SercosPhysicalSlaveCompleteIf& target = **slave;
        const std::uint32_t deviceIndex = target.getDeviceIndex();
        const Sercos::TopologicalAddress topological(deviceIndex + 1u);
        // Fetched outside the inner try because the catch block needs it for its message too.
        DeviceAPI::BusAspectIf* device = target.getConnectedDevice();
        try {
            const Sercos::SercosAddress newAddress = getNewSercosAddress();
            target.setSercosAddress(newAddress);
            // Without this entry the next slave would be offered the same address, since the type
            // plate does not show the new one yet. It follows the write, so an address whose write
            // threw stays free. The index check covers a snapshot that is shorter than the list.
            if (deviceIndex < addressesInUse_.size()) {
                addressesInUse_[deviceIndex] = newAddress;
            }
            ZV_TRACE_INFO(SercosTrace) << "Slave at TopoAddress " << topological.getValue()
                                       << " changed Sercos Address from  " << oldAddress.getValue() << " to "
                                       << newAddress.getValue();
            // A slave may have no device bound, or one without a logger; the CDS log below gets
            // the message either way.
            if (device != nullptr && device->getDiagLogger() != nullptr) {
                device->getDiagLogger()->publishMsg(AddressChangedMessage, topological.getValue(),
                                                    oldAddress.getValue(), newAddress.getValue());
            }
            Cds::CdsLogger::getInst()->logFromDictionary(Cds::DiagnosticMessageUsage::Diagnostic,
                                                         Cds::MessageDictionary::SercosAddressChanged,
                                                         topological.getValue(), oldAddress.getValue(),
                                                         newAddress.getValue());
        } catch (const SercosPhysicalSlaveException_SercosAddressNotAssigned&) {
            // The snapshot still has the old address here, so a conflict that remains is still
            // seen by isSercosAddressInConflict.
            ZV_TRACE_ERROR(SercosTrace) << "Slave at TopoAddress " << topological.getValue() << " with sercos address "
                                        << oldAddress.getValue() << " could not be assigned a new one";
            if (device != nullptr && device->getDiagLogger() != nullptr) {
                device->getDiagLogger()->publishMsg(AddressNotReassignedMessage, topological.getValue(),
                                                    oldAddress.getValue());
            }
            Cds::CdsLogger::getInst()->logFromDictionary(Cds::DiagnosticMessageUsage::Diagnostic,
                                                         Cds::MessageDictionary::SercosAddressNotReassignedInfo,
                                                         topological.getValue(), oldAddress.getValue());
        }
    } catch (const Util::Exception& e) {
        // Other failures, such as no free address being left, are only traced: neither the
        // device's logger nor the CDS log is told.
        ZV_TRACE_ERROR(SercosTrace) << "Address assignment failed " << e.what();
    } catch (...) {
        ZV_TRACE_ERROR(SercosTrace) << "Address assignment failed";
    }
}

// Needs a current snapshot and the reserved set. Each change updates the snapshot at once, so the
// last slave of a group keeps its address: with three slaves at 7 and no other address used or
// reserved, the first gets 1, the second 2, and the third stays at 7.
void SercosPhysicalSlaveContainer::resolveSercosAddressConflicts()
{
    for (auto slave = slaves_.begin(); slave != slaves_.end(); ++slave) {
        if (*slave == nullptr) {
            continue;
        }
        const Sercos::SercosAddress address = addressOf(**slave);
        if (isSercosAddressToBeReassigned(address)) {
            assignNewSercosAddressToSlave(slave, address);
        }
    }
}

// With type plates showing 0, 3 and 0 and nothing reserved, the first slave gets 1 and the third
// gets 2. The snapshot must be current, or an address already used by another slave could be
// handed out.
void SercosPhysicalSlaveContainer::initializeZeroedSercosAddresses()
{
    for (auto slave = slaves_.begin(); slave != slaves_.end(); ++slave) {
        if (*slave != nullptr && addressOf(**slave).getValue() == 0) {
            assignNewSercosAddressToSlave(slave, Sercos::SercosAddress(0));
        }
    }
}

void SercosPhysicalSlaveContainer::logConflictingSercosAddresses()
{
    for (SercosPhysicalSlaveCompleteIf* slave : slaves_) {
        if (slave == nullptr) {
            continue;
        }
        const Sercos::SercosAddress address = addressOf(*slave);
        // Reserved addresses are not left out here, so a shared one that
        // resolveSercosAddressConflicts passed over is reported for each slave that has it.
        if (!isSercosAddressInConflict(address)) {
            continue;
        }
        const Sercos::TopologicalAddress topological(slave->getDeviceIndex() + 1u);
        DeviceAPI::BusAspectIf* device = slave->getConnectedDevice();
        if (device != nullptr && device->getDiagLogger() != nullptr) {
            device->getDiagLogger()->publishMsg(AddressStillSharedMessage, topological.getValue(), address.getValue());
        }
        Cds::CdsLogger::getInst()->logFromDictionary(Cds::DiagnosticMessageUsage::Diagnostic,
                                                     Cds::MessageDictionary::SercosAddressNotReassigned,
                                                     topological.getValue(), address.getValue(), 0u);
    }
}

// Collects the addresses the devices are configured for, which may differ from what their slaves
// report now. Devices identified in another way do not count, as their slaves' addresses may
// change. Two devices configured alike give one entry.
std::set<Sercos::SercosAddress> SercosPhysicalSlaveContainer::getConfiguredSercosAddressesWithIdentModeSercos()
{
    std::set<Sercos::SercosAddress> configured;
    for (SercosPhysicalSlaveCompleteIf* slave : slaves_) {
        // This check also keeps the device pointer below from being null.
        if (slave == nullptr || !slave->hasConnectedDevice()) {
            continue;
        }
        DeviceAPI::BusAspectIf* device = slave->getConnectedDevice();
        if (device->getIdentificationMode() == DeviceAPI::AddressIdentification::ByBusSpecificAddress) {
            configured.insert(Sercos::SercosAddress(device->getConfiguredBusSpecificDeviceAddress().getAsUint16()));
        }
    }
    return configured;
}

// The devices must be bound to their slaves before this call, since the reserved set comes from
// them. It is filled first so that no slave is given an address that a device expects elsewhere:
// with plates at 0 and 2 and a device configured for 1, the first slave gets 3. Addresses shared
// by several slaves stay as they are; resolveSercosAddressConflicts deals with those.
void SercosPhysicalSlaveContainer::assignSercosAddresses()
{
    setReservedSercosAddresses(getConfiguredSercosAddressesWithIdentModeSercos());
    ZV_TRACE_INFO(SercosTrace) << ">>>>>>>assignUninitializedSercosAddresses";
    refreshSercosAddressesOfPhysicalSlaves();
    initializeZeroedSercosAddresses();
    ZV_TRACE_INFO(SercosTrace) << "<<<<<<<assignUninitializedSercosAddresses";
}

} // namespace Sercos::Master
