#pragma once

// Test hooks of the runtime's PLC component stand-in. Module code never includes this.

#include "Runtime/CmpPlc.hpp"

namespace Runtime::testing {

// The next `count` triggers of any task return PlcResultFailed and count nothing.
void refuseTaskTriggers(CmpPlc& plc, unsigned int count = 1);

} // namespace Runtime::testing
