// The listeners that publish the motion cycle's stages and the bus's phase-up steps to the
// PLC, on the module's own dispatchers.

#include "Cds/PlcEventListener.hpp"
#include "common/TestFileScope.hpp"

#include "RTMotionProcess/RealTimeMotionEventManager.hpp"
#include "Sercos/SercosEventManager.hpp"
#include "fakes/FakeCmpEventMgr.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <utility>
#include <vector>

namespace ZV_TEST_FILE_NAMESPACE {

// The ids are template arguments of the listeners below; the last argument of each listener is the
// parameter id by which the PLC tells the steps apart.
constexpr unsigned int CycleEvent = 65537;
constexpr unsigned int PhaseEvent = 65538;
constexpr unsigned int Provider = 8197;

using AfterRead = Cds::PlcEventListener<RTMotionProcess::Event_RealTimeMotionCycleAfterRead, CycleEvent, Provider, 1>;
using BeforeWrite =
    Cds::PlcEventListener<RTMotionProcess::Event_RealTimeMotionCycleBeforeWrite, CycleEvent, Provider, 2>;
using CycleEnd = Cds::PlcEventListener<RTMotionProcess::Event_RealTimeMotionCycleEnd, CycleEvent, Provider, 3>;
using InPhase2First = Cds::PlcEventListener<Sercos::Event_SercosInPhase2, PhaseEvent, Provider, 6>;
using InPhase2Second = Cds::PlcEventListener<Sercos::Event_SercosInPhase2, PhaseEvent, Provider, 7>;

// Two different made-up values, which the tests only pass on and compare.
RTS_HANDLE const CycleHandle = reinterpret_cast<RTS_HANDLE>(0x301);
RTS_HANDLE const PhaseHandle = reinterpret_cast<RTS_HANDLE>(0x302);

// The steps the PLC saw: (event id, parameter id).
std::vector<std::pair<std::uint32_t, std::uint16_t>> stepsSeen(const Fakes::FakeCmpEventMgr& runtime)
{
    std::vector<std::pair<std::uint32_t, std::uint16_t>> steps;
    for (const EventParam& post : runtime.posts()) {
        steps.emplace_back(post.EventId, post.usParamId);
    }
    return steps;
}

// The motion task's order within a cycle: after read, before write, end.
void motionCycle(RTMotionProcess::RealTimeMotionEventManager& events)
{
    // Each stage has its own dispatcher, so the order of the stages comes from the order of these
    // calls and not from the listeners' priorities.
    RTMotionProcess::Event_RealTimeMotionCycleAfterRead afterRead;
    RTMotionProcess::Event_RealTimeMotionCycleBeforeWrite beforeWrite;
    RTMotionProcess::Event_RealTimeMotionCycleEnd end;
    events.afterRead.dispatch(afterRead);
    events.beforeWrite.dispatch(beforeWrite);
    events.end.dispatch(end);
}

TEST(PlcEventListener, EachMotionCyclePostsItsThreeStagesInOrderWithoutData)
{
    Fakes::FakeCmpEventMgr runtime;
    RTMotionProcess::RealTimeMotionEventManager events;
    // The handle is given to the listener once, at construction; dispatching an event supplies
    // neither handle nor id.
    AfterRead afterRead(&runtime, CycleHandle);
    BeforeWrite beforeWrite(&runtime, CycleHandle);
    CycleEnd end(&runtime, CycleHandle);
    events.afterRead.registerForEvent(afterRead, 20);
    events.beforeWrite.registerForEvent(beforeWrite, 20);
    events.end.registerForEvent(end, 20);

    // Two cycles show that a listener stays registered and posts again each time.
    motionCycle(events);
    motionCycle(events);

    using Step = std::pair<std::uint32_t, std::uint16_t>;
    EXPECT_EQ((std::vector<Step>{{CycleEvent, 1}, {CycleEvent, 2}, {CycleEvent, 3},
                                 {CycleEvent, 1}, {CycleEvent, 2}, {CycleEvent, 3}}),
              stepsSeen(runtime));
    // The stages differ in their parameter id alone: provider and version are the same for every
    // post, and both data pointers stay null.
    for (const EventParam& post : runtime.posts()) {
        EXPECT_EQ(Provider, post.CmpIdProvider);
        EXPECT_EQ(1u, post.usVersion);
        EXPECT_EQ(nullptr, post.pParameter);
        EXPECT_EQ(nullptr, post.pUserParameter);
    }
    // The handle is not part of the posted event, so it is checked on the recorded calls.
    for (const auto& call : runtime.calls()) {
        EXPECT_EQ(CycleHandle, call.handle);
    }
}

TEST(PlcEventListener, ReachingCp2PostsTwoStepsInTheOrderOfTheirPriorities)
{
    Fakes::FakeCmpEventMgr runtime;
    Sercos::SercosEventManager events;
    InPhase2First first(&runtime, PhaseHandle);
    InPhase2Second second(&runtime, PhaseHandle);
    // Registered the other way round: the priorities decide.
    events.inPhase2.registerForEvent(second, 60);
    // The lower number is served first: the listener with 20 posts its step 6 before the one with
    // 60 posts step 7, although that one was registered earlier.
    events.inPhase2.registerForEvent(first, 20);

    Sercos::Event_SercosInPhase2 inPhase2;
    events.inPhase2.dispatch(inPhase2);

    using Step = std::pair<std::uint32_t, std::uint16_t>;
    EXPECT_EQ((std::vector<Step>{{PhaseEvent, 6}, {PhaseEvent, 7}}), stepsSeen(runtime));
}

TEST(PlcEventListener, AFailedPostThrowsThePostFailureWithTheResultAndNoMessage)
{
    // Several result codes are tried to show that the code is carried over unchanged rather than
    // replaced by a fixed one. Each round has its own fake and dispatchers, so nothing remains
    // from the round before.
    for (RTS_RESULT failure : {1u, 2u, 0x7FFFu}) {
        SCOPED_TRACE(failure);
        Fakes::FakeCmpEventMgr runtime;
        // The fake answers every post with this result; any of the three non-zero values counts as
        // a failure.
        runtime.postResult = failure;
        RTMotionProcess::RealTimeMotionEventManager events;
        CycleEnd end(&runtime, CycleHandle);
        events.end.registerForEvent(end, 20);
        RTMotionProcess::Event_RealTimeMotionCycleEnd event;
        try {
            // The exception passes through the dispatcher to whoever dispatched the event, so a
            // failed post ends up with the motion cycle's caller.
            events.end.dispatch(event);
            ADD_FAILURE() << "the failure was lost";
        } catch (const Cds::CdsException_EventPostFailure& e) {
            EXPECT_EQ(static_cast<int>(failure), e.getErrorNumber());
            EXPECT_STREQ("", e.what());
        }
    }
}

TEST(PlcEventListener, WithoutAnEventManagerAPostFailsWithResult1)
{
    // A null event manager is accepted at construction; the failure appears only once an event is
    // to be posted.
    CycleEnd end(nullptr, CycleHandle);
    RTMotionProcess::RealTimeMotionEventManager events;
    RTMotionProcess::Event_RealTimeMotionCycleEnd event;
    try {
        // The listener is called directly, without being registered, and the dispatcher is passed
        // only because the signature asks for it. The missing manager is reported by the same
        // exception as a refused post, with 1 as its number.
        end.onEvent(event, events.end);
        ADD_FAILURE() << "the failure was lost";
    } catch (const Cds::CdsException_EventPostFailure& e) {
        EXPECT_EQ(1, e.getErrorNumber());
    }
}

} // namespace ZV_TEST_FILE_NAMESPACE
