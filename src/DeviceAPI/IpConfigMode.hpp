#pragma once

#include "Util/EnumConversion.hpp"

#include <cstdint>

namespace DeviceAPI {

// Where a bus device's IP address comes from.
class IpConfigMode {
public:
    enum Type : std::uint32_t {
        FromMaster = 0, // the master hands one out
        Manual = 1      // set by hand on the device
    };

    template <typename Int>
    static Type fromInt(Int value)
    {
        return Util::checkedEnum<Type>(value, FromMaster, Manual, "IpConfigMode type could not be converted");
    }
};

} // namespace DeviceAPI
