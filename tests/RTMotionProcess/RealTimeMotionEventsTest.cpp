/*
 * Checks that the four motion-cycle events print their qualified names and that a manager's
 * dispatcher calls its listeners by ascending priority number. In the second test two recorders
 * append to one shared vector as the dispatcher calls them, so the vector's order is the call
 * order. One event object serves the whole dispatch, and each recorder reads from it the priority
 * under which it is being called.
 */
#include "RTMotionProcess/RealTimeMotionEventManager.hpp"
#include "RTMotionProcess/RealTimeMotionEvents.hpp"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "common/TestFileScope.hpp"

namespace ZV_TEST_FILE_NAMESPACE {

using namespace RTMotionProcess;

// Needs an event type that can be default-constructed, because the text is taken from a temporary.
template <typename E>
std::string textOf()
{
    std::ostringstream text;
    E().show(text);
    return text.str();
}

TEST(RealTimeMotionEvents, EachShowsItsQualifiedName)
{
    EXPECT_EQ(textOf<Event_RealTimeMotionCycleAfterRead>(), "::RTMotionProcess::Event_RealTimeMotionCycleAfterRead");
    EXPECT_EQ(textOf<Event_RealTimeMotionCycleBeforeWrite>(),
              "::RTMotionProcess::Event_RealTimeMotionCycleBeforeWrite");
    EXPECT_EQ(textOf<Event_RealTimeMotionCycleEnd>(), "::RTMotionProcess::Event_RealTimeMotionCycleEnd");
    EXPECT_EQ(textOf<Event_RealTimeMotionCycleCustomJob>(), "::RTMotionProcess::Event_RealTimeMotionCycleCustomJob");
}

class Recorder : public Util::EventDispatcher<Event_RealTimeMotionCycleEnd>::Listener {
public:
    // Keeps a reference, so the vector must outlive the recorder.
    Recorder(std::vector<std::pair<const Recorder*, std::uint16_t>>& calls) : calls_(calls) {}
    void onEvent(Event_RealTimeMotionCycleEnd& event, Util::EventDispatcher<Event_RealTimeMotionCycleEnd>&) override
    {
        // The priority is read during the call because the same event then goes on to the next
        // listener with another value.
        calls_.emplace_back(this, event.getPriority());
    }

private:
    std::vector<std::pair<const Recorder*, std::uint16_t>>& calls_;
};

// Two listeners with priorities 20 and 60 are called in priority order, whatever the order
// they registered in, each with its own priority in the event.
TEST(RealTimeMotionEventManager, ListenersAreCalledInPriorityOrderEachSeeingItsOwn)
{
    RealTimeMotionEventManager manager;
    EXPECT_TRUE(manager.afterRead.empty());
    EXPECT_TRUE(manager.beforeWrite.empty());
    EXPECT_TRUE(manager.end.empty());
    EXPECT_TRUE(manager.customJob.empty());

    std::vector<std::pair<const Recorder*, std::uint16_t>> calls;
    Recorder late(calls);
    Recorder early(calls);
    // The larger number registers first, so plain registration order would give 60, 20 and fail
    // the comparison.
    manager.end.registerForEvent(late, 60);
    manager.end.registerForEvent(early, 20);
    Event_RealTimeMotionCycleEnd event;
    manager.end.dispatch(event);
    EXPECT_EQ(calls, (std::vector<std::pair<const Recorder*, std::uint16_t>>{{&early, 20}, {&late, 60}}));
}

} // namespace
