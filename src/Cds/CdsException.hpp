/*
 * Defines a common base exception and one derived type per event operation. The derived types add
 * no data, so a handler can catch a single operation's failure by its type, or any of them through
 * CdsException.
 */
#pragma once

// Failures of the runtime's event manager as the module sees them. Each carries the
// runtime's result as its error number.

#include "Support/Exception.hpp"

#include <cstdint>

namespace Cds {

class CdsException : public Util::Exception {
public:
    // The cast keeps the bits, so a result above 0x7FFFFFFF shows as a negative error number:
    // 0xFFFFFFFF becomes -1.
    CdsException(std::uint32_t runtimeResult, const char* message) noexcept
        : Util::Exception(message, static_cast<int>(runtimeResult))
    {
    }
};

// The class's closing semicolon is left to the place of use. The macro is undefined after its last
// use, so including files never see it.
#define ZV_DECLARE_CDS_EXCEPTION(Name)                                                             \
    class Name : public CdsException {                                                             \
    public:                                                                                        \
        Name(std::uint32_t runtimeResult, const char* message) noexcept                            \
            : CdsException(runtimeResult, message)                                                 \
        {                                                                                          \
        }                                                                                          \
    }

ZV_DECLARE_CDS_EXCEPTION(CdsException_EventCloseFailure);
ZV_DECLARE_CDS_EXCEPTION(CdsException_EventCreateFailure);
ZV_DECLARE_CDS_EXCEPTION(CdsException_EventDeleteFailure);
ZV_DECLARE_CDS_EXCEPTION(CdsException_EventPostFailure);

#undef ZV_DECLARE_CDS_EXCEPTION

} // namespace Cds
