/*
 * Keeps a fixed table of parameter entries threaded on two index lists, one of free and one of
 * used entries. An entry moves from the free to the used list when it is created and back when it
 * is deleted, and its table index is the handle callers hold. Ids are registered and looked up per
 * bus type in the entry's slots. The public operations on entries check their arguments, take the
 * lock, test the entry's state and give the lock back by hand on each way out, before a throw too.
 */
#include "DeviceAPI/BusParameterList.hpp"

#include "DeviceAPI/DeviceApiException.hpp"
#include "Os/OsFacadeIf.hpp"
#include "Util/Trace.hpp"

namespace DeviceAPI {

namespace {

constexpr int TraceInstance = 4;

} // namespace

BusParameterList::BusParameterList(Os::OsFacadeIf& osFacade)
    : os(osFacade), listLock(osFacade.createMutex("Parameter list lock"))
{
    // Chains all entries into the free list in index order, so the first handles given out are 0,
    // 1, 2. The last entry, 199, gets next = 200, which is EndOfList and closes the chain without
    // a special case.
    for (std::uint32_t index = 0; index < NumberOfEntries; ++index) {
        entries[index].previous = EndOfList;
        entries[index].next = index + 1;
        entries[index].free = true;
    }
}

BusParameterList::~BusParameterList() { os.deleteMutex(listLock); }

std::uint32_t BusParameterList::checkedIndex(BusParameterListHandleType handle)
{
    const auto index = static_cast<std::uint32_t>(handle);
    // Refuses EndOfList (200) too, so the list end marker can never be used to address an entry.
    if (index >= NumberOfEntries) {
        throw DeviceApiException_InvalidHandle("Handle is invalid");
    }
    return index;
}

// A bus type beyond the slots of an entry would address memory the entry does not have.
std::uint32_t BusParameterList::checkedSlot(DeviceBuses::Type busType)
{
    // Must come before the subtraction below, where an unsigned zero minus one would wrap to a
    // huge index.
    if (busType == DeviceBuses::NoBus) {
        throw DeviceApiException_InvalidParameter("The busId is zero");
    }
    if (static_cast<std::uint32_t>(busType) > NumberOfBusSlots) {
        throw DeviceApiException_InvalidParameter("The busId is not supported");
    }
    // Bus types count from 1 and slots from 0: type 1 uses slot 0, type 2 uses slot 1, and type 3
    // was refused above.
    return static_cast<std::uint32_t>(busType) - 1;
}

BusParameterListHandleType BusParameterList::createEntryInBusParameterList()
{
    takeBusParameterListLock();
    const std::uint32_t handle = firstFree;
    if (handle == EndOfList) {
        giveBusParameterListLock();
        throw DeviceApiException_NoFreeEntryAvailable("No free entry available");
    }
    Entry& entry = entries[handle];
    firstFree = entry.next;
    // The entry becomes the new head of the used list. Its next still held the free list link
    // until here, so firstFree had to be advanced first.
    entry.next = firstUsed;
    entry.previous = EndOfList;
    if (firstUsed != EndOfList) {
        entries[firstUsed].previous = handle;
    }
    firstUsed = handle;
    entry.free = false;
    // Deleting leaves the slots as they were. Without this a reused handle would still answer with
    // its former owner's id and refuse a new registration.
    for (BusSlot& slot : entry.slots) {
        slot.registered = false;
    }
    giveBusParameterListLock();
    return static_cast<BusParameterListHandleType>(handle);
}

// Unlinks the entry from the used list, then pushes it on the front of the free list. Example:
// after creating 0 and 1 the used list is 1, 0 and the free list starts at 2. Deleting 0 sets the
// next of entry 1 to EndOfList, leaves firstUsed at 1 and makes the free list 0, 2, so the next
// creation returns 0 again.
void BusParameterList::deleteEntryInBusParameterList(BusParameterListHandleType handle)
{
    const std::uint32_t index = checkedIndex(handle);
    takeBusParameterListLock();
    Entry& entry = entries[index];
    // Stops a second deletion of the same handle, which would link the entry into the free list
    // twice.
    if (entry.free) {
        giveBusParameterListLock();
        throw DeviceApiException_InvalidHandle("Handle is invalid");
    }
    if (entry.next != EndOfList) {
        entries[entry.next].previous = entry.previous;
    }
    if (entry.previous != EndOfList) {
        entries[entry.previous].next = entry.next;
    }
    if (firstUsed == index) {
        firstUsed = entry.next;
    }
    entry.previous = EndOfList;
    entry.free = true;
    // Only now may next be overwritten: the unlinking above still needed it to find the following
    // used entry.
    entry.next = firstFree;
    firstFree = index;
    giveBusParameterListLock();
}

void BusParameterList::registerBusSpecificParameterId(BusParameterListHandleType handle, DeviceBuses::Type busType,
                                                      std::uint32_t busSpecificParameterId)
{
    const std::uint32_t index = checkedIndex(handle);
    const std::uint32_t slotIndex = checkedSlot(busType);
    takeBusParameterListLock();
    Entry& entry = entries[index];
    if (entry.free) {
        giveBusParameterListLock();
        throw DeviceApiException_InvalidHandle("Handle is invalid");
    }
    BusSlot& slot = entry.slots[slotIndex];
    if (slot.registered) {
        giveBusParameterListLock();
        throw DeviceApiException_InvalidParameter("This busSpecificParameterId is already registered on this handle");
    }
    slot.busSpecificParameterId = busSpecificParameterId;
    slot.registered = true;
    giveBusParameterListLock();
}

std::uint32_t BusParameterList::getBusSpecificParameterId(BusParameterListHandleType handle,
                                                          DeviceBuses::Type busType)
{
    const std::uint32_t index = checkedIndex(handle);
    const std::uint32_t slotIndex = checkedSlot(busType);
    takeBusParameterListLock();
    const Entry& entry = entries[index];
    if (entry.free) {
        giveBusParameterListLock();
        throw DeviceApiException_InvalidHandle("Handle is invalid");
    }
    const BusSlot& slot = entry.slots[slotIndex];
    if (!slot.registered) {
        giveBusParameterListLock();
        throw DeviceApiException_InvalidParameter("This busSpecificParameterId is not registered on this handle");
    }
    // Copied while the lock is held, because slot refers into the table and another task could
    // delete or reuse the entry once the lock is given.
    const std::uint32_t id = slot.busSpecificParameterId;
    giveBusParameterListLock();
    return id;
}

void BusParameterList::takeBusParameterListLock()
{
    ZV_TRACE_VERBOSE(TraceInstance) << ">>> Parameter list Lock taken";
    if (listLock == nullptr || listLock->take() != 0) {
        throw DeviceApiException_BusParameterListLock("takeLock");
    }
}

void BusParameterList::giveBusParameterListLock()
{
    ZV_TRACE_VERBOSE(TraceInstance) << "<<< Parameter list Lock given";
    if (listLock == nullptr || listLock->give() != 0) {
        throw DeviceApiException_BusParameterListLock("giveLock");
    }
}

} // namespace DeviceAPI
