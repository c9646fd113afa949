#pragma once

// The platform's diagnostics service: a message of a diagnostic dictionary, named by its
// index, published under a component. The calls never fail in a way the caller must
// handle; the result (0 when taken) is informative only.

#include <cstdint>

// Publishes message `messageIndex` of dictionary `dictionaryId` without parameters.
std::int32_t DiagPublishDiagByIndex(std::uint32_t componentId, std::uint32_t sourceComponentId,
                                    std::uint32_t dictionaryId, std::uint32_t messageIndex) noexcept;

// The same with four 64-bit parameters. Bit 1, 2, 4 (8) of typeFlags marks parameter
// 1, 2, 3 (4) as a 64-bit quantity; a clear bit means a value of at most 32 bits.
std::int32_t DiagPublishDiagWithParamByIndex(std::uint32_t componentId, std::uint32_t sourceComponentId,
                                             std::uint32_t dictionaryId, std::uint32_t messageIndex,
                                             std::uint64_t parameter1, std::uint64_t parameter2,
                                             std::uint64_t parameter3, std::uint64_t parameter4,
                                             std::uint32_t typeFlags) noexcept;
