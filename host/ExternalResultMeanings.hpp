#pragma once

// What a result code of an external means, as the component that registers the external
// defines it. The table behind it is generated at build time by zv-externals-reference
// from the same tables as the reference of the externals (docs/externals.md).

#include <cstdint>
#include <string_view>

namespace Host {

// Null when the external is unknown or its component defines no such code.
const char* externalResultMeaning(std::string_view external, std::int64_t code) noexcept;

} // namespace Host
