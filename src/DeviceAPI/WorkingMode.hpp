#pragma once

#include "Util/EnumConversion.hpp"

#include <cstdint>

namespace DeviceAPI {

// Whether a device works over its bus or runs without bus data.
class WorkingMode {
public:
    enum type : std::uint32_t { Simulated = 0, Activated = 1 };

    template <typename Int>
    static type fromInt(Int value)
    {
        return Util::checkedEnum<type>(value, Simulated, Activated, "WorkingMode type could not be converted");
    }
};

} // namespace DeviceAPI
