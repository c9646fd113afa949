/*
 * Records a cycle's arguments before running the test's hook.
 */
#include "fakes/FakeMotionCycle.hpp"

#include <ostream>

namespace Fakes {

void FakeMotionCycle::processCyclicData(bool missedCycle, bool timebaseSwitched)
{
    lastMissedCycle = missedCycle;
    lastTimebaseSwitched = timebaseSwitched;
    if (missedCycle) {
        ++missedCycles;
    }
    if (onProcess) {
        onProcess(missedCycle, timebaseSwitched);
    }
    // Counted last, so the hook still reads 0 from getCycleCounter() during the first cycle.
    ++processed;
}

void FakeMotionCycle::show(std::ostream& os) const { os << "FakeMotionCycle\n"; }

} // namespace Fakes
