/*
 * Writes the qualified name of each event type to a stream as fixed text. Nothing of the event's
 * state is printed and no line end is added, so callers separate the entries.
 */
#include "RTMotionProcess/RealTimeMotionEvents.hpp"

namespace RTMotionProcess {

void Event_RealTimeMotionCycleAfterRead::show(std::ostream& os) const
{
    os << "::RTMotionProcess::Event_RealTimeMotionCycleAfterRead";
}

void Event_RealTimeMotionCycleBeforeWrite::show(std::ostream& os) const
{
    os << "::RTMotionProcess::Event_RealTimeMotionCycleBeforeWrite";
}

void Event_RealTimeMotionCycleEnd::show(std::ostream& os) const
{
    os << "::RTMotionProcess::Event_RealTimeMotionCycleEnd";
}

void Event_RealTimeMotionCycleCustomJob::show(std::ostream& os) const
{
    os << "::RTMotionProcess::Event_RealTimeMotionCycleCustomJob";
}

} // namespace RTMotionProcess
