#pragma once

#include "RTMotionProcess/RealTimeMotionEvents.hpp"
#include "Util/EventDispatcher.hpp"

namespace RTMotionProcess {

// One dispatcher for each event of the motion cycle. Listeners register at start-up,
// before the motion task runs; the cycle fires on the motion task. No lock of its own.
class RealTimeMotionEventManager {
public:
    Util::EventDispatcher<Event_RealTimeMotionCycleAfterRead> afterRead;
    Util::EventDispatcher<Event_RealTimeMotionCycleBeforeWrite> beforeWrite;
    Util::EventDispatcher<Event_RealTimeMotionCycleEnd> end;
    Util::EventDispatcher<Event_RealTimeMotionCycleCustomJob> customJob;
};

} // namespace RTMotionProcess
