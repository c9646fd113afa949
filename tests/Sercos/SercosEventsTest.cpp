/*
 * Checks the text each listed Sercos event prints and how the event manager's dispatchers hand an
 * event to their listeners. The events are default-constructed, and a dispatcher passes on the
 * caller's own object, so a listener can recognise it by its address.
 */
#include "Sercos/SercosEventManager.hpp"
#include "Sercos/SercosEvents.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "common/TestFileScope.hpp"

namespace ZV_TEST_FILE_NAMESPACE {

// Builds the event without arguments and collects what show() writes. The whole string is compared
// later, so a trailing line end would show up as a difference.
template <typename E>
std::string textOf()
{
    std::ostringstream text;
    E event;
    event.show(text);
    return text.str();
}

TEST(SercosEvents, EachShowsItsOwnTextWithoutLineEnd)
{
    // The text is not always the type's name: Event_SercosInPhaseNrt prints "InNrt" at its end.
    // Each row therefore spells out the expected text.
    const std::vector<std::pair<std::string, std::string>> table = {
        {textOf<Sercos::Event_SercosInPhaseNrt>(), "::Sercos::Event_SercosInNrt"},
        {textOf<Sercos::Event_SercosBeforePhase0>(), "::Sercos::Event_SercosBeforePhase0"},
        {textOf<Sercos::Event_SercosInPhase0>(), "::Sercos::Event_SercosInPhase0"},
        {textOf<Sercos::Event_SercosPreparePhaseUp>(), "::Sercos::Event_SercosPreparePhaseUp"},
        {textOf<Sercos::Event_SercosInPhase1>(), "::Sercos::Event_SercosInPhase1"},
        {textOf<Sercos::Event_SercosBeforConnect>(), "::Sercos::Event_SercosBeforConnect"},
        {textOf<Sercos::Event_SercosInPhase2>(), "::Sercos::Event_SercosInPhase2"},
        {textOf<Sercos::Event_SercosInPhase3>(), "::Sercos::Event_SercosInPhase3"},
        {textOf<Sercos::Event_SercosInPhase4>(), "::Sercos::Event_SercosInPhase4"},
        {textOf<Sercos::Event_SafeLogicDoCrossCommSetup>(), "::Sercos::Event_SafeLogicDoCrossCommSetup"},
        {textOf<Sercos::Event_SercosDisconnectSlaves>(), "::Sercos::Event_SercosDisconnectSlaves"},
        {textOf<Sercos::Event_SercosConnectSlaves>(), "::Sercos::Event_SercosConnectSlaves"},
        {textOf<Sercos::Event_SafeLogicIpDistribution>(), "::Sercos::Event_SafeLogicIpDistribution"},
    };
    for (const auto& [shown, expected] : table) {
        EXPECT_EQ(shown, expected);
    }
    // Priority 0 is the state before any dispatch; dispatching overwrites it.
    EXPECT_EQ(Sercos::Event_SercosInPhase3().getPriority(), 0u);
}

// Keeps addresses and not copies, so that the test can tell whether the very object it fired has
// arrived. The pointers are valid only as long as that event lives.
class PhaseListener : public Util::EventDispatcher<Sercos::Event_SercosInPhaseNrt>::Listener {
public:
    void onEvent(Sercos::Event_SercosInPhaseNrt& event,
                 Util::EventDispatcher<Sercos::Event_SercosInPhaseNrt>& /*dispatcher*/) override
    {
        events.push_back(&event);
    }
    std::vector<const Sercos::Event_SercosInPhaseNrt*> events;
};

// The manager's dispatchers start empty; firing one reaches only its own listeners, and
// the same event object is fired again on every arrival.
TEST(SercosEventManager, DispatchersStartEmptyAndServeTheirOwnListeners)
{
    auto manager = std::make_unique<Sercos::SercosEventManager>();
    EXPECT_TRUE(manager->inPhaseNrt.empty());
    EXPECT_TRUE(manager->inPhase4.empty());
    EXPECT_TRUE(manager->safeLogicDoCrossCommSetup.empty());

    Sercos::Event_SercosInPhaseNrt nrt;
    manager->inPhaseNrt.dispatch(nrt); // nobody listens: nothing happens

    PhaseListener listener;
    manager->inPhaseNrt.registerForEvent(listener, 60);
    manager->inPhaseNrt.dispatch(nrt);
    manager->inPhaseNrt.dispatch(nrt);
    ASSERT_EQ(listener.events.size(), 2u);
    EXPECT_EQ(listener.events[0], &nrt);
    EXPECT_EQ(listener.events[1], &nrt);
    // The event keeps the priority of the last registration served, here the 60 given above.
    EXPECT_EQ(nrt.getPriority(), 60u);
}

} // namespace
