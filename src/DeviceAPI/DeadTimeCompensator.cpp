#include "DeviceAPI/DeadTimeCompensator.hpp"

#include "DeviceAPI/DeviceApiException.hpp"

namespace DeviceAPI {

// Written so that a NaN fails the first test: it would otherwise pass both and spoil
// every position from then on.
void DeadTimeCompensator::setDelayToCompensate(double newDelay)
{
    if (!(newDelay >= -MaximumDelay)) {
        throw DeviceApiException_InvalidDeadTimeValue("Dead time compensation delay is to low");
    }
    if (!(newDelay <= MaximumDelay)) {
        throw DeviceApiException_InvalidDeadTimeValue("Dead time compensation delay is to high");
    }
    delay = newDelay;
}

} // namespace DeviceAPI
