#include "SercosSim/RingClock.hpp"

#include "SercosSim/Ring.hpp"

namespace SercosSim {

RingClock::RingClock(Ring& ring) : Os::TaskAbstract("tSercosRing", Priority, StackSize), ring_(ring) {}

void RingClock::taskMain(void*) { ring_.runClock(); }

} // namespace SercosSim
