#pragma once

#include <cstdint>

namespace Cds {

// How serious a dictionary message is. The runtime log knows classes, not severities;
// convertEnumToInt gives the class a message is written under.
class Severity {
public:
    // A fixed underlying type: a record may carry any 32-bit value here.
    enum Type : std::uint32_t { Exception = 0, Error = 1, Warning = 2, Info = 3, Debug = 4 };

    // 8, 4, 2, 1, 16 for the five severities; 0 for anything else.
    static constexpr int convertEnumToInt(Type severity) noexcept
    {
        switch (severity) {
        case Exception:
            return 8;
        case Error:
            return 4;
        case Warning:
            return 2;
        case Info:
            return 1;
        case Debug:
            return 16;
        }
        return 0;
    }
};

} // namespace Cds
