/*
 * Passes the bus state to one LED of the PLC platform and traces the outcome, since setState
 * returns nothing to its caller.
 */
#include "Sercos/Master/SercosStateLed.hpp"

#include "Runtime/IPlcPlatform.hpp"
#include "Util/Trace.hpp"

namespace {
constexpr int SercosTrace = 3;
}

void SercosStateLed::setPlatform(std::int32_t ledId)
{
    if (ledId >= 1) {
        ledId_ = ledId;
        return;
    }
    ZV_TRACE_VERBOSE(SercosTrace) << "Led entry not found inside CodesysSP.ini";
}

void SercosStateLed::setState(LedStates::Type state)
{
    if (ledId_ < 1) {
        ZV_TRACE_VERBOSE(SercosTrace) << "Led not initialized";
        return;
    }
    IPlcPlatform* platform = IPlcPlatform::spInstance;
    // Without a platform the && stops before the call, so result is false, as for a refused
    // setting.
    const bool result = platform != nullptr && platform->setLedState(ledId_, static_cast<std::int32_t>(state));
    ZV_TRACE_DEBUG(SercosTrace) << "Led setting returned " << result;
}
