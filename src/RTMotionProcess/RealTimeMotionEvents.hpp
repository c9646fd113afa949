#pragma once

// The events of the real-time motion cycle, fired by the motion cycle on the motion task.
// Each object is a member of the cycle and is fired again every cycle; it carries only the
// priority of the listener being served.

#include "Support/EventBase.hpp"

#include <ostream>

namespace RTMotionProcess {

// After the cyclic data were received and the read errors were checked.
class Event_RealTimeMotionCycleAfterRead : public Util::EventBase {
public:
    void show(std::ostream& os) const override;
};

// After the motion calculation and the device control, before the cyclic data are sent.
class Event_RealTimeMotionCycleBeforeWrite : public Util::EventBase {
public:
    void show(std::ostream& os) const override;
};

// After the cyclic data were sent.
class Event_RealTimeMotionCycleEnd : public Util::EventBase {
public:
    void show(std::ostream& os) const override;
};

// Has a dispatcher; nothing fires it.
class Event_RealTimeMotionCycleCustomJob : public Util::EventBase {
public:
    void show(std::ostream& os) const override;
};

} // namespace RTMotionProcess
