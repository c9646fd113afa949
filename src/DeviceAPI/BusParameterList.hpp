#pragma once

#include "DeviceAPI/BusParameterListHandleType.hpp"
#include "DeviceAPI/DeviceBuses.hpp"

#include <array>
#include <cstdint>

namespace Os {
class MutexIf;
class OsFacadeIf;
} // namespace Os

namespace DeviceAPI {

// Names a device parameter by a small bus-independent handle and turns the handle into
// the parameter's id on a bus (the IDN on Sercos). 200 entries in a fixed table: no entry
// is allocated after construction. A freed handle is the next one handed out.
//
// Every operation is atomic under "Parameter list lock"; range checks of the handle and of
// the bus type come before the lock, and every failure leaves the table as it was.
class BusParameterList {
public:
    static constexpr std::uint32_t NumberOfEntries = 200;
    // The end marker of the internal lists: never a valid handle.
    static constexpr std::uint32_t EndOfList = NumberOfEntries;
    // Each entry has one slot for each bus type from 1 up to this.
    static constexpr std::uint32_t NumberOfBusSlots = 2;

    explicit BusParameterList(Os::OsFacadeIf& os);
    virtual ~BusParameterList();
    BusParameterList(const BusParameterList&) = delete;
    BusParameterList& operator=(const BusParameterList&) = delete;

    virtual BusParameterListHandleType createEntryInBusParameterList();
    virtual void deleteEntryInBusParameterList(BusParameterListHandleType handle);
    // An id cannot be changed once registered: the entry must be deleted and created again.
    virtual void registerBusSpecificParameterId(BusParameterListHandleType handle, DeviceBuses::Type busType,
                                                std::uint32_t busSpecificParameterId);
    virtual std::uint32_t getBusSpecificParameterId(BusParameterListHandleType handle, DeviceBuses::Type busType);

    void takeBusParameterListLock();
    void giveBusParameterListLock();

private:
    struct BusSlot {
        std::uint32_t busSpecificParameterId;
        bool registered;
    };
    struct Entry {
        std::uint32_t previous;
        std::uint32_t next;
        std::array<BusSlot, NumberOfBusSlots> slots;
        bool free;
    };

    // The checks made before the lock is taken.
    static std::uint32_t checkedIndex(BusParameterListHandleType handle);
    static std::uint32_t checkedSlot(DeviceBuses::Type busType);

    std::array<Entry, NumberOfEntries> entries{};
    std::uint32_t firstFree = 0;
    std::uint32_t firstUsed = EndOfList;
    Os::OsFacadeIf& os;
    Os::MutexIf* listLock;
};

} // namespace DeviceAPI
