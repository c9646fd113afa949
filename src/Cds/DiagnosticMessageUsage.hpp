#pragma once

#include "Util/Exceptions.hpp"

#include <cstdint>

namespace Cds {

// What a logged message is for. The logger only carries it, as the usage flag of the
// queue entry.
class DiagnosticMessageUsage {
public:
    // A fixed underlying type, so that a caller's out-of-range value is a value and can
    // be refused.
    enum Type : std::uint32_t { Diagnostic = 0, NoDiagnostic = 1 };

    // Diagnostic gives true, NoDiagnostic false; anything else throws
    // Util::EnumException_BadEnumToBool.
    static bool convertEnumToBool(Type usage)
    {
        switch (usage) {
        case Diagnostic:
            return true;
        case NoDiagnostic:
            return false;
        }
        throw Util::EnumException_BadEnumToBool("DiagnosticComponents type could not be converted");
    }
};

} // namespace Cds
