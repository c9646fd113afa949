#pragma once

// Test hooks of the debug wrapper. Module code never includes this.

namespace RefValueChain {
class RefValueChainFacadeIf;
}

namespace Cds::testing {

// The count externals ask this kernel from now on instead of the module's graph's; null:
// the module's again.
void useKernelForDebugCounts(RefValueChain::RefValueChainFacadeIf* kernel) noexcept;

} // namespace Cds::testing
