#pragma once

// Test hooks of the runtime log stand-in. Module code never includes this.

#include "Runtime/CmpLog.hpp"

#include <cstddef>

namespace Runtime::testing {

// The next `count` add calls on that log return LogResultRefused and store nothing.
void refuseLogEntries(CmpLog& log, unsigned int count = 1);

// Waits until the log holds at least `count` entries; false on time-out.
bool waitForLogEntries(const CmpLog& log, std::size_t count, unsigned int timeoutMs);

} // namespace Runtime::testing
