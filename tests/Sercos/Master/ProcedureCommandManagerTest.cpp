// Procedure commands of one slave over its service channel, against the simulated ring.

#include "Sercos/Master/ProcedureCommandManager.hpp"

#include "Sercos/Master/AtomicServiceChannel.hpp"
#include "Sercos/Master/ServiceChannelCallbackableIf.hpp"
#include "ServiceChannelTestSupport.hpp"
#include "Util/TraceCapture.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "common/TestFileScope.hpp"

namespace ZV_TEST_FILE_NAMESPACE {

using namespace ServiceChannelTest;
using Sercos::Master::AtomicServiceChannel;
using Sercos::Master::ProcedureCommandManager;
using Result = DeviceAPI::DeviceApiResult;

struct Completions : Sercos::Master::ServiceChannelCallbackableIf {
    std::vector<std::pair<Result::Type, unsigned int>> seen;
    void serviceChannelDone(Result::Type result, unsigned int id) override { seen.emplace_back(result, id); }
};

class ProcedureCommands : public ::testing::Test {
protected:
    ProcedureCommands() : channel(0, ring.hardwarePointer()), manager(0, channel) { channel.enable(); }

    void step()
    {
        ring.step([this] {
            manager.process();
            channel.processServiceChannel();
        });
    }
    const Sercos::Master::ProcedureCommandItem* command(unsigned int id)
    {
        try {
            return &manager.queueForTest().findById(id).node->item;
        } catch (...) {
            return nullptr;
        }
    }
    bool ended(unsigned int id)
    {
        try {
            return manager.queueForTest().findById(id).node->inDoneQueue;
        } catch (...) {
            return true;
        }
    }
    // Steps until the command has ended; its result (fetched) and the states it went through.
    Result::Type run(unsigned int id, std::vector<std::uint32_t>* states = nullptr, int maxSteps = 200)
    {
        for (int i = 0; i < maxSteps && !ended(id); ++i) {
            step();
            const auto* item = command(id);
            if (states != nullptr && item != nullptr && !ended(id) &&
                (states->empty() || states->back() != item->state || item->state == 3)) {
                states->push_back(item->state);
            }
        }
        return manager.getProcedureCommandStatus(id);
    }
    unsigned int add(const IDN& idn, Completions* callback = nullptr)
    {
        const auto queued = manager.addRequest(idn, callback);
        EXPECT_EQ(queued.first, Result::RequestPending);
        return queued.second;
    }

    Ring ring;
    AtomicServiceChannel channel;
    ProcedureCommandManager manager;
};

TEST_F(ProcedureCommands, ACommandTheSlaveExecutesGoesThroughEveryStepAndEndsWith0)
{
    Completions told;
    const unsigned int id = add(LongCommand, &told);
    std::vector<std::uint32_t> states;
    EXPECT_EQ(run(id, &states), Result::Success);
    ASSERT_GE(states.size(), 6u);
    EXPECT_EQ(states[0], 0u);
    EXPECT_EQ(states[1], 1u);
    EXPECT_EQ(states[2], 2u);
    EXPECT_EQ(states.back(), 4u);
    const auto reads = std::count(states.begin(), states.end(), 3u);
    EXPECT_GT(reads, 6) << "the status is read again while the slave reports 7";
    EXPECT_EQ(told.seen, (std::vector<std::pair<Result::Type, unsigned int>>{{Result::Success, id}}));
    EXPECT_EQ(manager.getProcedureCommandStatus(id), Result::RequestNotFound);
}

TEST_F(ProcedureCommands, EachFailingStatusGivesItsResultThroughTheClearStep)
{
    struct Case {
        IDN idn;
        std::int32_t result;
    };
    const Case cases[] = {{CommandEndingIdle, -221}, {CommandFailing, -222}, {CommandInterrupted, -223},
                          {CommandEnding9, -202},    {CommandEnding170, -202}};
    for (const Case& c : cases) {
        Completions told;
        const unsigned int id = add(c.idn, &told);
        std::vector<std::uint32_t> states;
        EXPECT_EQ(run(id, &states), c.result) << c.idn;
        EXPECT_EQ(states.back(), 4u) << c.idn << ": cleared again";
        ASSERT_EQ(told.seen.size(), 1u);
        EXPECT_EQ(told.seen[0].first, c.result) << c.idn << ": the command's result, not the clear step's";
        // The slave's command is cleared: it runs again.
        const unsigned int again = add(c.idn);
        EXPECT_EQ(run(again), c.result) << c.idn;
    }
}

TEST_F(ProcedureCommands, PlainDataIsNoProcedureCommand)
{
    Util::Trace::Capture trace(3, Util::Trace::Severity::error);
    Completions told;
    const unsigned int id = add(IDN::DriveControl, &told);
    std::vector<std::uint32_t> states;
    EXPECT_EQ(run(id, &states), -1001);
    EXPECT_EQ(states, (std::vector<std::uint32_t>{0})) << "no clear or set step";
    EXPECT_EQ(told.seen, (std::vector<std::pair<Result::Type, unsigned int>>{{static_cast<Result::Type>(-1001), id}}));
    EXPECT_TRUE(trace.contains(" is not a procedure cmd: "));
    // An unknown IDN: the attribute read fails, which is no procedure command either.
    EXPECT_EQ(run(add(UnknownIdn)), -1001);
}

TEST_F(ProcedureCommands, AFourthCommandIsRefusedAndADisabledChannelRefusesAll)
{
    add(LongCommand);
    add(CommandFailing);
    add(CommandInterrupted);
    EXPECT_EQ(manager.addRequest(LongCommand, nullptr),
              (DeviceAPI::AsyncBusCommunicationResult{Result::ServiceChannelQueueFull, 0u}));
    AtomicServiceChannel off(1, ring.hardwarePointer());
    ProcedureCommandManager offManager(1, off);
    EXPECT_EQ(offManager.addRequest(LongCommand, nullptr),
              (DeviceAPI::AsyncBusCommunicationResult{Result::RequestAbortedByPhaseDown, 0u}));
    EXPECT_EQ(offManager.getCurrentProcedureCommandStatus(), Result::Success) << "nothing queued";
}

// A poller without the command's id asks for the slave's current command: once the command
// has left the queue it learns how the last one ended, a failure as that failure, never as
// done; the next command's outcome replaces it.
TEST_F(ProcedureCommands, WithNoneQueuedTheCurrentStatusIsTheOutcomeOfTheCommandThatEndedLast)
{
    EXPECT_EQ(manager.getCurrentProcedureCommandStatus(), Result::Success) << "none has run";
    struct Case {
        IDN idn;
        std::int32_t result;
    };
    const Case cases[] = {{CommandFailing, -222},   {IDN::DriveControl, -1001}, {LongCommand, 0},
                          {CommandEndingIdle, -221}, {CommandEnding9, -202},    {CommandInterrupted, -223}};
    for (const Case& c : cases) {
        const unsigned int id = add(c.idn);
        EXPECT_EQ(manager.getCurrentProcedureCommandStatus(), Result::RequestPending) << c.idn;
        for (int i = 0; i < 200 && !ended(id); ++i) {
            step();
        }
        EXPECT_EQ(manager.getCurrentProcedureCommandStatus(), c.result) << c.idn << ": unfetched";
        EXPECT_EQ(manager.getProcedureCommandStatus(id), c.result) << c.idn;
        EXPECT_EQ(manager.getCurrentProcedureCommandStatus(), c.result) << c.idn << ": fetched by its id";
    }
}

// An abort clears a running command on the slave and ends a waiting one at once. Nobody
// fetches the command of a requester that polls by other means (no callback): it is freed
// as it ends. One a blocking requester waits for (a callback) is told of its end and stays
// until that requester fetches it, so its id is not handed out meanwhile.
TEST_F(ProcedureCommands, AbortOfARunningAndOfAWaitingCommand)
{
    using Seen = std::vector<std::pair<Result::Type, unsigned int>>;
    for (const bool waitedFor : {false, true}) {
        SCOPED_TRACE(waitedFor ? "a blocking requester's" : "a polling requester's");
        Completions told;
        Completions* const callback = waitedFor ? &told : nullptr;
        const unsigned int running = add(LongCommand, callback);
        const unsigned int waiting = add(LongCommand, callback);
        for (int i = 0; i < 6; ++i) {
            step();
        }
        ASSERT_NE(command(running), nullptr);
        EXPECT_GE(command(running)->state, 1u);
        EXPECT_EQ(manager.getCurrentProcedureCommandStatus(), Result::RequestPending);

        manager.abortProcedureCommandAsync(waiting);
        const Seen toldAtOnce = waitedFor ? Seen{{Result::RequestTimedOut, waiting}} : Seen{};
        EXPECT_EQ(told.seen, toldAtOnce);
        EXPECT_EQ(manager.getProcedureCommandStatus(waiting), Result::RequestTimedOut);
        EXPECT_EQ(manager.getProcedureCommandStatus(waiting), Result::RequestNotFound);

        manager.abortProcedureCommandAsync(running);
        std::vector<std::uint32_t> states;
        for (int i = 0; i < 30 && !ended(running); ++i) {
            step();
            if (command(running) != nullptr && !ended(running)) {
                states.push_back(command(running)->state);
            }
        }
        ASSERT_FALSE(states.empty());
        EXPECT_EQ(states.back(), 4u) << "ended through the clear step";
        if (waitedFor) {
            EXPECT_EQ(told.seen.back(), (std::pair<Result::Type, unsigned int>{Result::RequestTimedOut, running}));
            EXPECT_EQ(manager.getProcedureCommandStatus(running), Result::RequestTimedOut) << "kept for its requester";
        } else {
            EXPECT_EQ(command(running), nullptr) << "freed when it ended";
        }
        EXPECT_EQ(manager.getProcedureCommandStatus(running), Result::RequestNotFound);
        EXPECT_EQ(manager.queueForTest().getFreeCount(), ProcedureCommandManager::QueueSize);
    }

    Util::Trace::Capture trace(3, Util::Trace::Severity::error);
    manager.abortProcedureCommandAsync(4711);
    EXPECT_TRUE(trace.contains("ProcCmd index: 0 id: 4711 Exception occured"));
}

// A requester that has left lets go of its command: whatever happens to the command after
// that, its callback is not called again, and the command is freed as it ends.
TEST_F(ProcedureCommands, AnAbandonedCommandCallsNobodyAndIsFreedAsItEnds)
{
    struct Case {
        const char* what;
        bool abortedFirst;
        int stepsBefore;
    };
    const Case cases[] = {{"running", false, 6}, {"cleared on the slave", true, 6}, {"waiting", false, 0},
                          {"aborted while waiting", true, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Completions told;
        const unsigned int ahead = c.stepsBefore == 0 ? add(LongCommand) : 0;
        const unsigned int id = add(LongCommand, &told);
        for (int i = 0; i < c.stepsBefore; ++i) {
            step();
        }
        if (c.abortedFirst) {
            manager.abortProcedureCommandAsync(id);
            told.seen.clear();
        }
        manager.abandonCommand(id);
        if (ahead != 0) {
            EXPECT_EQ(run(ahead), Result::Success);
        }
        for (int i = 0; i < 150; ++i) {
            step();
        }
        EXPECT_EQ(told.seen.size(), 0u);
        EXPECT_EQ(manager.getProcedureCommandStatus(id), Result::RequestNotFound);
        EXPECT_EQ(manager.queueForTest().getFreeCount(), ProcedureCommandManager::QueueSize);
    }
}

TEST_F(ProcedureCommands, AStepThePhaseDownEndsIsAFailedStep)
{
    const unsigned int id = add(LongCommand);
    for (int i = 0; i < 3; ++i) {
        step();
    }
    channel.initiatePhaseDown();
    for (int i = 0; i < 10; ++i) {
        step();
    }
    EXPECT_EQ(command(id)->result, Result::RequestPending) << "its next step cannot be queued";
    channel.resetRequestQueue();
    channel.enable();
    const Result::Type result = run(id);
    EXPECT_NE(result, Result::RequestPending);
    EXPECT_EQ(manager.queueForTest().getWorkingCount(), 0u);
}

} // namespace

TEST(ProcedureCommandTimeout, AWaitInMillisecondsCoversTheCyclesOfACommandAtTheRingsCycleTime)
{
    using Sercos::Master::ProcedureCommandManager;
    static_assert(ProcedureCommandManager::CyclesOfACommand == 64);
    struct Case {
        unsigned int milliseconds;
        std::uint32_t cycleTimeNs;
        unsigned int expected;
    };
    const Case cases[] = {
        {1100, 250000, 1100},     // 64 cycles are 16 ms
        {1100, 1000000, 1100},    //
        {1100, 16000000, 1100},   // 1024 ms
        {1100, 17200000, 1101},   // 1100.8 ms, rounded up
        {1100, 32000000, 2048},   //
        {1100, 65000000, 4160},   // the slowest ring
        {0, 1, 1},                // a part of a millisecond counts as one
        {0, 0, 0},                // no cycle time known: the given wait
        {5000, 65000000, 5000},   // a longer wait stays
        {1100, 0xFFFFFFFFu, 274878}, // no overflow at the largest cycle time
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ProcedureCommandManager::timeoutCoveringCycles(c.milliseconds, c.cycleTimeNs), c.expected)
            << c.milliseconds << " ms at " << c.cycleTimeNs << " ns";
    }
}

TEST(ProcedureCommandTimeout, AWaitCoversAsManyCyclesAsItIsAskedForAndNeverWrapsAround)
{
    using Sercos::Master::ProcedureCommandManager;
    struct Case {
        unsigned int milliseconds;
        std::uint32_t cycleTimeNs;
        std::uint32_t cycles;
        unsigned int expected;
    };
    const Case cases[] = {
        {2000, 65000000, 64, 4160},      // as many as a command
        {2000, 65000000, 217, 14105},    // a list of 612 bytes and a command's cycles
        {2000, 65000000, 0, 2000},       // none: the given wait
        {2000, 250000, 16448, 4112},     // the longest list on a fast ring
        {2000, 1000000, 1999, 2000},     // fewer than the given wait holds
        {0, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu}, // held at the largest wait, not wrapped
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ProcedureCommandManager::timeoutCoveringCycles(c.milliseconds, c.cycleTimeNs, c.cycles), c.expected)
            << c.cycles << " cycles of " << c.cycleTimeNs << " ns";
    }
}
