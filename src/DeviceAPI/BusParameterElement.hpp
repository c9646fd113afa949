#pragma once

#include "Util/EnumConversion.hpp"

#include <cstdint>

namespace DeviceAPI {

// Which element of a bus parameter is accessed, numbered as the Sercos IDN elements.
class BusParameterElement {
public:
    enum Type : std::uint32_t {
        DataStatus = 0,
        Idn = 1,
        Name = 2,
        Attribute = 3,
        Unit = 4,
        Minimum = 5,
        Maximum = 6,
        OperationData = 7
    };

    template <typename Int>
    static Type fromInt(Int value)
    {
        return Util::checkedEnum<Type>(value, DataStatus, OperationData,
                                       "BusParameterElement type could not be converted");
    }
};

} // namespace DeviceAPI
