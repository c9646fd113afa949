#include "fakes/FakeSercosMasterFacade.hpp"

namespace Fakes {

std::uint32_t FakeSercosMasterFacade::getCycleCounter() const { return cycleCounter_.load(std::memory_order_relaxed); }

} // namespace Fakes
