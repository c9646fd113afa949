#pragma once

// The runtime's settings as components see them: values by section and key.

#include <cstdint>

class ICmpSettings {
public:
    virtual ~ICmpSettings() = default;

    // The integer of that key in that section, the default when there is none.
    virtual std::int32_t GetIntValue(const char* pszSection, const char* pszKey, std::int32_t iDefault,
                                     std::uint32_t reserved) = 0;
};
