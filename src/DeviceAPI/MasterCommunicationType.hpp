#pragma once

#include "Util/EnumConversion.hpp"

#include <cstdint>

namespace DeviceAPI {

// The direction of a cyclic mapping. Operations that take a direction treat every value
// other than DeviceToMaster as MasterToDevice.
class MasterCommunicationType {
public:
    enum Type : std::uint32_t {
        MasterToDevice = 0, // the master's producing connection (MDT)
        DeviceToMaster = 1  // the master's consuming connection (AT)
    };

    template <typename Int>
    static Type fromInt(Int value)
    {
        return Util::checkedEnum<Type>(value, MasterToDevice, DeviceToMaster,
                                       "MasterCommunicationType type could not be converted");
    }
};

} // namespace DeviceAPI
