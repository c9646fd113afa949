#pragma once

#include "Sercos/SercosEvents.hpp"
#include "Util/EventDispatcher.hpp"

namespace Sercos {

// One dispatcher for each phase event that is fired. The phase control fires them on its
// task; listeners register on the member of their event directly. No lock of its own.
class SercosEventManager {
public:
    Util::EventDispatcher<Event_SercosInPhaseNrt> inPhaseNrt;
    Util::EventDispatcher<Event_SercosBeforePhase0> beforePhase0;
    Util::EventDispatcher<Event_SercosInPhase0> inPhase0;
    Util::EventDispatcher<Event_SercosPreparePhaseUp> preparePhaseUp;
    Util::EventDispatcher<Event_SercosInPhase1> inPhase1;
    Util::EventDispatcher<Event_SercosBeforConnect> beforConnect;
    Util::EventDispatcher<Event_SafeLogicDoCrossCommSetup> safeLogicDoCrossCommSetup;
    Util::EventDispatcher<Event_SercosInPhase2> inPhase2;
    Util::EventDispatcher<Event_SercosInPhase3> inPhase3;
    Util::EventDispatcher<Event_SercosInPhase4> inPhase4;
};

} // namespace Sercos
