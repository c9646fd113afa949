#include "fakes/FakeSercosMasterFacade.hpp"

#include "Support/Exception.hpp"

#include <ostream>

namespace Fakes {

std::uint32_t FakeSercosMasterFacade::getCycleCounter() const
{
    if (motionCycle != nullptr) {
        return motionCycle->getCycleCounter();
    }
    return cycleCounter_.load(std::memory_order_relaxed);
}

void FakeSercosMasterFacade::checkForReadAtError()
{
    logStep(log, "checkForReadAtError");
    ++readErrorChecks;
    if (readErrorThrows.load()) {
        throw Util::Exception("read error limit exceeded", -6);
    }
}

void FakeSercosMasterFacade::show(std::ostream& os) const { os << "FakeSercosMasterFacade\n"; }

void FakeSercosMasterFacade::notFaked() { throw Util::Exception("not faked"); }

} // namespace Fakes
