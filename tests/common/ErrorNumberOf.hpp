#pragma once

// The error number a call fails with, for tests that check which code a refusal carries.

#include "Support/Exception.hpp"

namespace TestCommon {

// The error number of the module exception the call throws, 0 when it returns.
template <typename Call>
int codeOf(Call&& call)
{
    try {
        call();
    } catch (const Util::Exception& e) {
        return e.getErrorNumber();
    }
    return 0;
}

} // namespace TestCommon
