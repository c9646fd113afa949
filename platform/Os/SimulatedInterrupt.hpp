#pragma once

// Raising an interrupt on the host. The simulated bus calls this where the real
// hardware would raise its line; the connected handler runs on the interrupt thread.

namespace Os {

// Returns at once; the handler runs soon after on the interrupt thread. Interrupts of a
// number without a handler are dropped.
void raiseSimulatedInterrupt(unsigned int number);
// Waits until every interrupt raised so far has been handled.
void waitForSimulatedInterrupts();

} // namespace Os
