#pragma once

// The range-limited values of the Sercos bus and of openSAFETY.

#include "Sercos/SercosDataTypeExceptions.hpp"
#include "Util/DataType.hpp"
#include "Util/Exceptions.hpp"

#include <cstdint>

namespace Sercos {

// A slave's position on the ring.
using TopologicalAddress = Util::DataType<std::uint32_t, 1u, 256u, Util::DataTypeException_OutOfBounds_Min,
                                          Util::DataTypeException_OutOfBounds_Max>;
// 0 means that no address has been assigned yet.
using SercosAddress = Util::DataType<std::uint16_t, 0u, 511u, SercosAddressException, SercosAddressException>;
using SafetyAddress = Util::DataType<std::uint16_t, 2u, 1024u, SafetyAddressException, SafetyAddressException>;
using SafeModuleIndex = Util::DataType<std::uint16_t, 1u, 255u, SafeModuleIndexException, SafeModuleIndexException>;
using SafetyDomainNumber =
    Util::DataType<std::uint16_t, 1u, 1024u, SafetyDomainNumberException, SafetyDomainNumberException>;
using ModuleIndex = Util::DataType<std::uint8_t, 0u, 255u, ModuleIndexException, ModuleIndexException>;

} // namespace Sercos
