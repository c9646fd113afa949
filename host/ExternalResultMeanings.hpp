#pragma once

// What a result code of an external means, as the component that registers the external
// defines it. The table behind it is generated at build time by zv-externals-reference
// from the same tables as the reference of the externals (docs/externals.md).

#include <cstdint>
#include <string_view>

namespace Host {

// Null when the external is unknown or its component defines no such code. A code raised
// for more than one cause gives each of its meanings, a code the reference explains at length
// the gist of it.
const char* externalResultMeaning(std::string_view external, std::int64_t code) noexcept;

// The same for a code of a component ("ZavudeVivuru"), as the host meets it outside an
// external (the axis demo calls the kernel itself).
const char* componentResultMeaning(std::string_view component, std::int64_t code) noexcept;

} // namespace Host
