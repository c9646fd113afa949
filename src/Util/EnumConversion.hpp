#pragma once

// Enumerations that cross the PLC boundary are wrapped in a small class with a nested
// `Type`; integers coming in are converted only through a guard:
//
//   class BufferMode {
//   public:
//       enum Type { Aborting = 0, ..., AbortingWithoutTerminating = 7 };
//       static Type fromInt(long value)
//       {
//           return Util::checkedEnum<Type>(value, Aborting, AbortingWithoutTerminating,
//                                          "BufferMode type could not be converted");
//       }
//   };

#include "Util/Exceptions.hpp"

namespace Util {

// Converts value to Enum when it lies in [first, last]; otherwise throws
// EnumException_BadIntToEnumConversion with the enumeration's own text.
template <typename Enum, typename Int>
Enum checkedEnum(Int value, Enum first, Enum last, const char* failureText)
{
    const long long v = static_cast<long long>(value);
    if (v < static_cast<long long>(first) || v > static_cast<long long>(last)) {
        throw EnumException_BadIntToEnumConversion(failureText);
    }
    return static_cast<Enum>(v);
}

} // namespace Util
