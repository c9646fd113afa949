#pragma once

#include "Util/EnumConversion.hpp"

#include <cstdint>

namespace Cds {

// The result code that the motion kernel reports to the PLC. 0 is success; every other
// value stands for the exception class (or the direct use) that sets it, so the values
// carry no names of their own: write a code as `MotionInterfaceResults::Type{88}`.
class MotionInterfaceResults {
public:
    enum Type : std::uint32_t { NoError = 0, HighestResult = 182 };

    // Guards a code that comes back from PLC code.
    template <typename Int>
    static Type fromInt(Int value)
    {
        return Util::checkedEnum<Type>(value, NoError, HighestResult, "Return value could not be converted");
    }
};

} // namespace Cds
