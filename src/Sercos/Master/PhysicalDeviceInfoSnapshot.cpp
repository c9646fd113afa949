/*
 * Clones the type plate of each detected slave in the constructor and hands the clones out by
 * topological address until the snapshot is destroyed. The array owns the clones through raw
 * pointers, so both the destructor and the constructor's error path delete them one by one.
 */
#include "Sercos/Master/PhysicalDeviceInfoSnapshot.hpp"

#include "DeviceAPI/TypePlateIf.hpp"
#include "Sercos/Master/SercosMasterFacadeIf.hpp"
#include "Sercos/Master/SercosPhysicalSlaveCompleteIf.hpp"
#include "SercosHw/CoSeMaFacadeIf.hpp"
#include "Util/Exceptions.hpp"
#include "Util/Trace.hpp"

namespace Sercos::Master {

namespace {
constexpr int TraceInstance = 3;
}

PhysicalDeviceInfoSnapshot::PhysicalDeviceInfoSnapshot(SercosMasterFacadeIf& masterFacade)
    : masterFacade_(masterFacade)
{
    std::uint32_t count = masterFacade_.getCoSeMaFacade()->getDetectedSlaveCount();
    if (count > MaxSlaveCount) {
        ZV_TRACE_ERROR(TraceInstance)
            << "CoSeMa recognized device count exceeds 255. Limit device count to 255. Provided count is: " << count;
        count = MaxSlaveCount;
    }
    // The trailing parentheses set each slot to null. If slave 3 of 5 throws, slots 0 and 1 hold
    // clones and 2 to 4 are null, so the cleanup can delete all five.
    typePlates_.reset(new DeviceAPI::TypePlateIf*[count]());
    count_ = count;
    try {
        for (std::uint32_t i = 0; i < count; ++i) {
            DeviceAPI::TypePlateIf* plate =
                masterFacade_.getPhysicalSlave(Sercos::TopologicalAddress(i + 1u))->getTypePlate();
            typePlates_[i] = plate != nullptr ? plate->clone() : nullptr;
        }
    } catch (...) {
        for (std::uint32_t i = 0; i < count_; ++i) {
            delete typePlates_[i];
        }
        // The destructor does not run for an object whose constructor throws, hence the cleanup
        // above.
        throw;
    }
}

PhysicalDeviceInfoSnapshot::~PhysicalDeviceInfoSnapshot()
{
    for (std::uint32_t i = 0; i < count_; ++i) {
        delete typePlates_[i];
    }
}

DeviceAPI::TypePlateIf* PhysicalDeviceInfoSnapshot::getTypePlateFromPhysicalSlave(Sercos::TopologicalAddress address)
{
    // Address 0 wraps to 0xFFFFFFFF and is rejected by the same check as an address that is too
    // large.
    const std::uint32_t index = address.getValue() - 1u;
    if (index >= count_) {
        throw Util::DataTypeException_OutOfBounds_Max();
    }
    return typePlates_[index];
}

} // namespace Sercos::Master
