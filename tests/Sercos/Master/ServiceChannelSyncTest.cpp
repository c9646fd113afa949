// Blocking service channel calls of one slave, completed by a motion cycle that runs on a
// thread of its own over the simulated ring.

#include "Sercos/Master/ServiceChannelSync.hpp"

#include "Os/OsFacadeIf.hpp"
#include "Os/testing/OsTestHooks.hpp"
#include "Sercos/Master/AtomicServiceChannel.hpp"
#include "Sercos/Master/AtomicServiceChannelThreadSafe.hpp"
#include "Sercos/Master/ProcedureCommandManager.hpp"
#include "Sercos/Master/ProcedureCommandManagerThreadSafe.hpp"
#include "Sercos/Master/ServiceChannelException.hpp"
#include "Sercos/Master/ServiceChannelFacade.hpp"
#include "ServiceChannelTestSupport.hpp"
#include "SercosSim/Fault.hpp"
#include "fakes/FakeCoSeMaFacade.hpp"
#include "Util/TraceCapture.hpp"
#include "common/RingTime.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "common/TestFileScope.hpp"

namespace ZV_TEST_FILE_NAMESPACE {

using namespace ServiceChannelTest;
using namespace std::chrono_literals;
using Sercos::Master::ServiceChannelFacade;
using Sercos::Master::ServiceChannelSync;
using Element = DeviceAPI::BusParameterElement;
using Result = DeviceAPI::DeviceApiResult;
using Timeout = Util::Timeout<unsigned int>;
using TestCommon::ServiceChannelWaitsInRingTime;

// The ring's time since `start` (nanoseconds of it) as milliseconds.
std::chrono::milliseconds ringTimeSince(const SercosSim::Ring& ring, std::uint64_t start)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::nanoseconds(ring.timeNs() - start));
}

// The blocking calls' time-outs count the ring's time: the motion cycle below runs on a thread
// of the test, as few of its cycles in a second as the host gives it.
class BlockingCalls : public ::testing::Test {
protected:
    BlockingCalls() : facade(ServiceChannelFacade::createStack(0, ring.hardwarePointer(), Os::OsFacade::getOsInterface()))
    {
        facade->enable();
    }
    ~BlockingCalls() override { stopCycling(); }

    // Until `done` holds or the ring has run that many cycles more.
    bool withinCycles(std::uint64_t cycles, const std::function<bool()>& done)
    {
        return TestCommon::waitForRingCycles(ring.ring(), done, cycles);
    }
    void letCyclesPass(std::uint64_t cycles) { TestCommon::letRingCyclesPass(ring.ring(), cycles); }

    ServiceChannelSync& sync() { return static_cast<ServiceChannelSync&>(*facade->getServiceChannelSync()); }
    Sercos::Master::AtomicServiceChannelThreadSafe& channelDecorator()
    {
        return static_cast<Sercos::Master::AtomicServiceChannelThreadSafe&>(*facade->getAtomicServiceChannel());
    }
    Sercos::Master::AtomicServiceChannel& bareChannel()
    {
        return static_cast<Sercos::Master::AtomicServiceChannel&>(channelDecorator().inner());
    }
    Sercos::Master::ProcedureCommandManagerThreadSafe& managerDecorator()
    {
        return static_cast<Sercos::Master::ProcedureCommandManagerThreadSafe&>(*facade->getProcedureCommandManager());
    }
    Sercos::Master::ProcedureCommandManager& bareManager()
    {
        return static_cast<Sercos::Master::ProcedureCommandManager&>(managerDecorator().inner());
    }

    // The queues as their decorators' callers see them: under the decorator's lock, which
    // the cycling thread holds while it works on them. After stopCycling() a plain read is
    // as good.
    template <typename Read>
    static auto underLock(Os::MutexIf& mutex, Read read)
    {
        EXPECT_EQ(mutex.take(Os::WaitForever), 0);
        const auto value = read();
        EXPECT_EQ(mutex.give(), 0);
        return value;
    }
    std::uint32_t channelDoneCount()
    {
        return underLock(*channelDecorator().mutex(), [this] { return bareChannel().queueForTest().getDoneCount(); });
    }
    struct CommandQueue {
        bool hasFreeItem;
        std::uint32_t working;
        std::uint32_t done;
    };
    CommandQueue commandQueue()
    {
        return underLock(*managerDecorator().mutex(), [this] {
            const auto& queue = bareManager().queueForTest();
            return CommandQueue{queue.hasFreeItem(), queue.getWorkingCount(), queue.getDoneCount()};
        });
    }
    void step() { ring.step([this] { facade->processServiceChannel(); }); }
    // The motion cycle, about once a millisecond, until stopped.
    void startCycling()
    {
        running = true;
        cycler = std::thread([this] {
            while (running) {
                step();
                std::this_thread::sleep_for(1ms);
            }
        });
    }
    void stopCycling()
    {
        running = false;
        if (cycler.joinable()) {
            cycler.join();
        }
    }
    void stallSlave(std::uint32_t cycles)
    {
        SercosSim::Fault busy;
        busy.kind = SercosSim::FaultKind::serviceChannelBusy;
        busy.fromCycle = ring.ring().cycle() + 1;
        busy.cycles = cycles;
        ring.ring().injectFault(0, busy);
    }

    Ring ring;
    ServiceChannelWaitsInRingTime ringTime{ring.ring()};
    std::unique_ptr<ServiceChannelFacade> facade;
    std::atomic<bool> running{false};
    std::thread cycler;
};

TEST_F(BlockingCalls, AReadReturnsTheChannelsResultAndFreesItsBlocker)
{
    EXPECT_EQ(sync().getLastResult(), Result::UnknownHardwareManagerError) << "before any request";
    startCycling();
    ListBuffer<64> name;
    EXPECT_EQ(facade->readDataSync(IDN::DeviceName, Element::OperationData, name.words(), 0), Result::Success);
    EXPECT_EQ(name.text(), "Axis one");
    std::int16_t value = 7;
    EXPECT_EQ(facade->writeDataSync(Limited, Element::OperationData, reinterpret_cast<std::uint16_t*>(&value), 2),
              Result::Success);
    value = 11;
    EXPECT_EQ(facade->writeDataSync(Limited, Element::OperationData, reinterpret_cast<std::uint16_t*>(&value), 2),
              -7007);
    std::int16_t back = 0;
    EXPECT_EQ(facade->readDataSync(Limited, Element::OperationData, reinterpret_cast<std::uint16_t*>(&back), 2),
              Result::Success);
    EXPECT_EQ(back, 7);
    EXPECT_EQ(facade->executeProcedureCommandSync(LongCommand, Timeout(5000)), Result::Success);
    EXPECT_EQ(facade->executeProcedureCommandSync(CommandFailing, Timeout(5000)), -222);
    EXPECT_EQ(sync().getLastResult(), -222);
    EXPECT_EQ(sync().busyTaskBlockers(), 0u);
    EXPECT_EQ(channelDoneCount(), 0u);
}

TEST_F(BlockingCalls, ADisabledChannelAnswersAtOnce)
{
    facade->resetRequestQueue();
    Util::Trace::Capture trace(3, Util::Trace::Severity::error);
    std::uint32_t data = 0;
    EXPECT_EQ(facade->readDataSync(IDN::ActPos, Element::OperationData, reinterpret_cast<std::uint16_t*>(&data), 4),
              Result::RequestAbortedByPhaseDown);
    EXPECT_TRUE(trace.contains("Sync Read not accepted: -306"));
    trace.clear();
    EXPECT_EQ(facade->writeDataSync(Limited, Element::OperationData, reinterpret_cast<std::uint16_t*>(&data), 2),
              Result::RequestAbortedByPhaseDown);
    EXPECT_FALSE(trace.contains("not accepted")) << "a refused write is silent";
    EXPECT_EQ(facade->executeProcedureCommandSync(LongCommand, Timeout(100)), Result::RequestAbortedByPhaseDown);
}

TEST_F(BlockingCalls, ASlaveThatStopsAnsweringTimesTheReadOutAndNothingReachesTheBufferAfterwards)
{
    stallSlave(1000000);
    startCycling();
    auto* buffer = new ListBuffer<64>();
    const std::uint64_t start = ring.ring().timeNs();
    try {
        facade->readDataSync(IDN::DeviceName, Element::OperationData, buffer->words(), 0);
        FAIL() << "no time-out";
    } catch (const Sercos::Master::ServiceChannelException_Timeout& timeout) {
        EXPECT_STREQ(timeout.what(), "Timeout readDataSync");
    }
    EXPECT_GE(ringTimeSince(ring.ring(), start), std::chrono::milliseconds(ServiceChannelSync::ServiceChannelTimeout.getValue()));
    delete buffer; // the caller has left: a late write would be a use after free
    // Aborted at the hardware in the next cycle: a late write would come within these.
    letCyclesPass(30);
    stopCycling();
    EXPECT_EQ(bareChannel().queueForTest().getWorkingCount(), 0u) << "aborted at the hardware";
    EXPECT_EQ(bareChannel().queueForTest().getDoneCount(), 0u) << "and its node is free again";
    EXPECT_EQ(sync().busyTaskBlockers(), 0u);
    ring.ring().clearFaults(0, SercosSim::FaultKind::serviceChannelBusy);
    startCycling();
    std::uint32_t data = 0;
    EXPECT_EQ(facade->readDataSync(IDN::ActPos, Element::OperationData, reinterpret_cast<std::uint16_t*>(&data), 4),
              Result::Success)
        << "the channel works on";
}

TEST_F(BlockingCalls, ACommandThatDoesNotEndInTimeCarriesTheTopologicalAddressAndIsCleared)
{
    stallSlave(1000000);
    startCycling();
    try {
        facade->executeProcedureCommandSync(LongCommand, Timeout(50));
        FAIL() << "no time-out";
    } catch (const Sercos::Master::ServiceChannelException_Timeout_WithTopoAddr& timeout) {
        EXPECT_STREQ(timeout.what(), "Timeout executeProcedureCommandSync");
        EXPECT_EQ(timeout.getTopologicalAddress().getValue(), 1u);
    }
    ring.ring().clearFaults(0, SercosSim::FaultKind::serviceChannelBusy);
    (void)withinCycles(1000, [this] {
        const CommandQueue queue = commandQueue();
        return !queue.hasFreeItem || (queue.working == 0 && queue.done == 0);
    });
    stopCycling();
    EXPECT_EQ(bareManager().queueForTest().getWorkingCount(), 0u);
    EXPECT_EQ(bareManager().queueForTest().getDoneCount(), 0u) << "its node is free again";
}

TEST_F(BlockingCalls, TwentyCallersWaitAndATwentyFirstFindsNoBlockerAndLeavesNothingBehind)
{
    startCycling();
    std::int16_t before = 0;
    ASSERT_EQ(facade->readDataSync(Limited, Element::OperationData, reinterpret_cast<std::uint16_t*>(&before), 2),
              Result::Success);
    ASSERT_NE(before, 3);
    stopCycling();
    std::vector<std::thread> callers;
    std::atomic<int> succeeded{0};
    std::vector<std::uint32_t> data(20);
    for (int i = 0; i < 17; ++i) {
        callers.emplace_back([&, i] {
            if (facade->readDataSync(IDN::ActPos, Element::OperationData,
                                     reinterpret_cast<std::uint16_t*>(&data[static_cast<std::size_t>(i)]), 4) == 0) {
                ++succeeded;
            }
        });
    }
    for (int i = 0; i < 3; ++i) {
        callers.emplace_back([&] {
            if (facade->executeProcedureCommandSync(LongCommand, Timeout(20000)) == 0) {
                ++succeeded;
            }
        });
    }
    (void)TestCommon::waitUntil([this] { return sync().busyTaskBlockers() >= 20; });
    ASSERT_EQ(sync().busyTaskBlockers(), 20u);
    // The refused callers' words go as they leave: neither the write nor the read may reach them.
    auto* value = new std::int16_t(3);
    EXPECT_THROW(facade->writeDataSync(Limited, Element::OperationData, reinterpret_cast<std::uint16_t*>(value), 2),
                 Sercos::Master::ServiceChannelException_NoTaskblockerAvailable);
    delete value;
    auto* answer = new std::int16_t(0);
    EXPECT_THROW(facade->readDataSync(Limited, Element::OperationData, reinterpret_cast<std::uint16_t*>(answer), 2),
                 Sercos::Master::ServiceChannelException_NoTaskblockerAvailable);
    delete answer;
    startCycling();
    for (std::thread& caller : callers) {
        caller.join();
    }
    EXPECT_EQ(succeeded.load(), 20);
    std::int16_t back = 0;
    EXPECT_EQ(facade->readDataSync(Limited, Element::OperationData, reinterpret_cast<std::uint16_t*>(&back), 2),
              Result::Success);
    EXPECT_EQ(back, before) << "the refused caller's write was not made from its words";
    stopCycling();
    EXPECT_EQ(bareChannel().queueForTest().getDoneCount(), 0u) << "and freed when it ended";
    EXPECT_EQ(sync().busyTaskBlockers(), 0u);
}

// A blocking call whose request cannot be queued leaves with its failure, and gives its
// blocker back whatever the failure: a lock not taken (nothing queued), a lock taken but not
// given back (the request queued all the same, its id never handed to the caller), once or
// for every call while it lasts. Twenty reads and then twenty commands fail that way; with
// the locks healthy again a read and a command are served, and no blocker or queue place is
// left to a caller that has gone.
TEST_F(BlockingCalls, CallsWhoseQueueingFailsGiveTheirBlockersAndPlacesBack)
{
    using Os::testing::MutexOperation;
    const struct {
        const char* what;
        MutexOperation failing;
        unsigned int failures; // for each call; 0: for all of them
    } cases[] = {{"lock not taken, once a call", MutexOperation::lock, 1},
                 {"lock not taken, while it lasts", MutexOperation::lock, 0},
                 {"lock not given back, once a call", MutexOperation::unlock, 1},
                 {"lock not given back, while it lasts", MutexOperation::unlock, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> failures;
        const auto failing = [&](const std::function<void()>& call) {
            if (c.failures != 0) {
                Os::testing::injectMutexFailure("svcLock", c.failing, c.failures);
            }
            try {
                call();
                failures.emplace_back("none");
            } catch (const Sercos::Master::ServiceChannelException& failure) {
                failures.emplace_back(failure.what());
            }
            if (c.failures != 0) {
                Os::testing::clearMutexFailures();
            }
        };
        if (c.failures == 0) {
            Os::testing::injectMutexFailure("svcLock", c.failing, 1000000);
        }
        std::vector<std::uint32_t> data(20);
        for (std::uint32_t& words : data) {
            failing([&] {
                (void)facade->readDataSync(IDN::ActPos, Element::OperationData, reinterpret_cast<std::uint16_t*>(&words),
                                           4);
            });
        }
        for (int i = 0; i < 20; ++i) {
            failing([&] { (void)facade->executeProcedureCommandSync(LongCommand, Timeout(5000)); });
        }
        Os::testing::clearMutexFailures();
        const std::string expected = c.failing == MutexOperation::lock ? "lock svc" : "unlock svc";
        EXPECT_EQ(std::count(failures.begin(), failures.end(), expected), 40) << failures.front();

        // What the failed calls queued all the same ends as let go, and is freed then.
        for (int i = 0; i < 400; ++i) {
            step();
        }
        EXPECT_EQ(bareChannel().queueForTest().getFreeCount(), Sercos::Master::AtomicServiceChannel::QueueSize);
        EXPECT_EQ(commandQueue().working + commandQueue().done, 0u);
        startCycling();
        std::uint32_t words = 0;
        EXPECT_EQ(facade->readDataSync(IDN::ActPos, Element::OperationData, reinterpret_cast<std::uint16_t*>(&words), 4),
                  Result::Success);
        EXPECT_EQ(facade->executeProcedureCommandSync(LongCommand, Timeout(5000)), Result::Success);
        stopCycling();
        EXPECT_EQ(sync().busyTaskBlockers(), 0u);
        EXPECT_EQ(bareChannel().queueForTest().getFreeCount(), Sercos::Master::AtomicServiceChannel::QueueSize);
        EXPECT_TRUE(commandQueue().hasFreeItem);
        EXPECT_EQ(commandQueue().done, 0u);
    }
}

TEST_F(BlockingCalls, APhaseDownEndsWaitingCallersWithMinus306RatherThanATimeout)
{
    stallSlave(1000000);
    startCycling();
    std::vector<std::thread> callers;
    std::vector<Result::Type> results(3, Result::ResultNotSet);
    std::vector<std::uint32_t> data(3);
    for (std::size_t i = 0; i < 3; ++i) {
        callers.emplace_back([&, i] {
            results[i] = facade->readDataSync(IDN::ActPos, Element::OperationData,
                                              reinterpret_cast<std::uint16_t*>(&data[i]), 4);
        });
    }
    // All three queued and the first in the hardware, held there by the slave: with none
    // running a phase-down only switches the channel off and leaves the requests queued.
    const auto queuedAndRunning = [this] {
        const std::uint32_t queued =
            underLock(*channelDecorator().mutex(), [this] { return bareChannel().queueForTest().getWorkingCount(); });
        return queued == 3 && facade->isActive();
    };
    ASSERT_TRUE(TestCommon::waitUntil(queuedAndRunning));
    facade->initiatePhaseDown();
    const std::uint64_t start = ring.ring().timeNs();
    ring.ring().clearFaults(0, SercosSim::FaultKind::serviceChannelBusy);
    for (std::thread& caller : callers) {
        caller.join();
    }
    EXPECT_LT(ringTimeSince(ring.ring(), start), 1500ms) << "well within the callers' time-out";
    // The callers queue in whatever order their threads run: one of them is in the
    // hardware, the two behind it are dropped.
    EXPECT_EQ(std::count(results.begin(), results.end(), Result::Success), 1) << "the running one ends normally";
    EXPECT_EQ(std::count(results.begin(), results.end(), Result::RequestAbortedByPhaseDown), 2);
}

// The ids of a slave's requests and commands wrap; a blocking call that timed out left its
// request to end later. A later call handed the same id waits for its own request, however
// the earlier one ended, and answers its real result: never at once with "pending", never
// with its request still at work on a buffer its caller has freed. (The queues' counters
// are set to hand out the timed-out call's id next, as they would after 65,535 requests.)
TEST_F(BlockingCalls, ACallHandedTheIdOfOneThatTimedOutWaitsForItsOwnRequest)
{
    const auto tracedId = [](const Util::Trace::Capture& trace, const std::string& call) -> std::uint32_t {
        for (const auto& line : trace.lines()) {
            const std::size_t at = line.text.find(call);
            if (at != std::string::npos) {
                return static_cast<std::uint32_t>(std::stoul(line.text.substr(at + call.size())));
            }
        }
        ADD_FAILURE() << "no " << call;
        return 0;
    };
    const auto channelQuiet = [this] {
        return underLock(*channelDecorator().mutex(), [this] {
            const auto& queue = bareChannel().queueForTest();
            return queue.getWorkingCount() == 0 && queue.getDoneCount() == 0;
        });
    };
    const auto untilQuiet = [&] {
        return withinCycles(2000, [&] {
            const CommandQueue commands = commandQueue();
            return channelQuiet() && commands.working == 0 && commands.done == 0;
        });
    };
    struct Case {
        const char* what;
        const char* traced;
        std::function<Result::Type(std::uint16_t* words)> call;
        std::function<void(std::uint32_t id)> handOutNext;
        int rounds;
    };
    const auto nextRequestId = [this](std::uint32_t id) {
        underLock(*channelDecorator().mutex(), [&] {
            bareChannel().queueForTest().setLastId(id);
            return 0;
        });
    };
    const auto nextCommandId = [this](std::uint32_t id) {
        underLock(*managerDecorator().mutex(), [&] {
            bareManager().queueForTest().setLastId(id);
            return 0;
        });
    };
    const auto slaveValue = [this] {
        SercosSim::Ring::Lock held = ring.ring().lock();
        return ring.ring().slave(0).parameters().find(Limited)->asInteger();
    };
    // A command the manager never lets go of would leave none of the slave's three after
    // three rounds.
    const Case cases[] = {
        {"a read", "Sync Read id: ",
         [this](std::uint16_t* words) { return facade->readDataSync(Limited, Element::OperationData, words, 2); },
         nextRequestId, 1},
        {"a write", "Sync Write id: ",
         [this](std::uint16_t* words) { return facade->writeDataSync(Limited, Element::OperationData, words, 2); },
         nextRequestId, 1},
        {"a procedure command", "Sync ProcCmd id: ",
         [this](std::uint16_t*) { return facade->executeProcedureCommandSync(LongCommand, Timeout(100)); },
         nextCommandId, 3},
    };
    startCycling();
    for (const Case& c : cases) {
        for (int round = 0; round < c.rounds; ++round) {
            SCOPED_TRACE(::testing::Message() << c.what << ", round " << round);
            std::uint32_t id = 0;
            {
                Util::Trace::Capture trace(3, Util::Trace::Severity::info);
                stallSlave(1000000);
                auto* words = new std::uint16_t[2]{4, 0};
                EXPECT_THROW(c.call(words), Sercos::Master::ServiceChannelException_Timeout);
                delete[] words;
                id = tracedId(trace, c.traced);
            }
            ring.ring().clearFaults(0, SercosSim::FaultKind::serviceChannelBusy);
            ASSERT_TRUE(untilQuiet()) << "the timed-out request ended and was freed";
            c.handOutNext(id);

            Util::Trace::Capture trace(3, Util::Trace::Severity::info);
            const std::int64_t before = slaveValue();
            auto* words = new std::uint16_t[2]{5, 0};
            const Result::Type result = c.call(words);
            const std::uint16_t word = words[0];
            delete[] words;
            EXPECT_EQ(tracedId(trace, c.traced), id) << "handed the timed-out call's id";
            EXPECT_EQ(result, Result::Success);
            if (std::string(c.what) == "a read") {
                EXPECT_EQ(word, before) << "the slave's value";
            } else if (std::string(c.what) == "a write") {
                EXPECT_EQ(slaveValue(), 5) << "made from the caller's words";
            }
            // A request still at work would reach the freed words within these cycles.
            letCyclesPass(20);
            ASSERT_TRUE(untilQuiet()) << "nothing left behind";
        }
    }
    stopCycling();
    EXPECT_EQ(sync().busyTaskBlockers(), 0u);
    EXPECT_EQ(bareManager().queueForTest().getFreeCount(), Sercos::Master::ProcedureCommandManager::QueueSize);
}

// A 65 ms ring, its cycles run at their own pace, and a list that moves four bytes a cycle:
// its read lasts more cycles than the fixed wait of a read holds there (as the list of all
// IDNs does). The wait covers the cycles at the ring's cycle time: the read ends with the
// list, not with a time-out.
TEST(SlowRing, AListReadLastingLongerThanTheFixedWaitIsWaitedForToItsEnd)
{
    constexpr std::uint32_t CycleMs = 65;
    std::string text;
    for (int i = 0; i < 16; ++i) {
        text += "0123456789";
    }
    Ring slow("ring cycle=65ms clock=manual\ndrive address=1\nparam P-0-3920 attr=0x00440001 value=\"" + text +
              "\"\n");
    // From CP3 on the ring runs at its own cycle time.
    slow.master().configureDrives();
    slow.master().upToPhase4();
    ASSERT_EQ(slow.hardware().getCurrentCycleTime(), CycleMs * 1000000u);
    const ServiceChannelWaitsInRingTime ringTime(slow.ring());
    const std::unique_ptr<ServiceChannelFacade> facade(
        ServiceChannelFacade::createStack(0, slow.hardwarePointer(), Os::OsFacade::getOsInterface()));
    facade->enable();
    std::atomic<bool> running{true};
    std::thread motionTask([&] {
        auto next = std::chrono::steady_clock::now();
        while (running) {
            slow.step([&] { facade->processServiceChannel(); });
            next += std::chrono::milliseconds(CycleMs);
            std::this_thread::sleep_until(next);
        }
    });
    Util::Trace::Capture trace(3, Util::Trace::Severity::error);
    ListBuffer<256> list;
    const std::uint64_t firstCycle = slow.ring().cycle();
    Result::Type result = Result::ResultNotSet;
    try {
        result = facade->readDataSync(IDN::compose('P', 0, 3920, 0, 0), Element::OperationData, list.words(), 0);
    } catch (const Sercos::Master::ServiceChannelException_Timeout& timeout) {
        ADD_FAILURE() << timeout.what();
    }
    const std::uint64_t cycles = slow.ring().cycle() - firstCycle;
    running = false;
    motionTask.join();

    EXPECT_EQ(result, Result::Success);
    EXPECT_EQ(list.text(), text);
    EXPECT_TRUE(list.guardIntact());
    EXPECT_EQ(trace.count("ServiceChannel::wait timeOut"), 0u);
    // The list and its header at four bytes a cycle, after the channel opened: more cycles
    // than the fixed wait holds, fewer than it is stretched to.
    EXPECT_GE(cycles, (text.size() + 4) / 4);
    EXPECT_GT(cycles * CycleMs, ServiceChannelSync::ServiceChannelTimeout.getValue());
    EXPECT_LT(cycles, Sercos::Master::ProcedureCommandManager::CyclesOfACommand);
    // The list buffer's header and maximum, four bytes a cycle, and a command's cycles.
    const std::uint32_t bytes = ServiceChannelSync::bytesToMove(false, Element::OperationData, list.words(), 0);
    EXPECT_EQ(static_cast<ServiceChannelSync&>(*facade->getServiceChannelSync()).readOrWriteTimeoutMs(bytes),
              (Sercos::Master::ProcedureCommandManager::CyclesOfACommand + (4 + 256) / 4) * CycleMs);
}

// What a read or write may move, by the channel's length convention, and how long its
// caller waits for it at the ring's cycle time: a command's 64 cycles and a cycle for each
// four bytes, never less than the fixed 2000 ms.
TEST(ReadOrWriteWait, CoversTheCyclesOfACommandAndOfTheMostTheRequestCanMove)
{
    struct Case {
        const char* what;
        bool write;
        Element::Type element;
        bool withData;
        std::uint16_t current;
        std::uint16_t maximum;
        std::uint32_t length;
        std::uint32_t cycleTimeNs;
        std::uint32_t bytes;
        unsigned int ms;
    };
    const Case cases[] = {
        {"a list read up to its maximum", false, Element::OperationData, true, 0, 600, 0, 65000000, 604, 13975},
        {"a name", false, Element::Name, true, 0, 70, 0, 65000000, 74, 5395},
        {"a unit", false, Element::Unit, true, 0, 12, 0, 65000000, 16, 4420},
        {"an attribute, whatever its buffer holds", false, Element::Attribute, true, 0xFFFF, 0xFFFF, 0, 65000000, 8,
         4290},
        {"the limits", false, Element::Maximum, true, 0, 0xFFFF, 0, 65000000, 8, 4290},
        {"a written list: what it declares", true, Element::OperationData, true, 10, 600, 0, 65000000, 14, 4420},
        {"a written list declaring more than its maximum", true, Element::OperationData, true, 700, 600, 0,
         65000000, 604, 13975},
        {"a sized read", false, Element::OperationData, true, 0xFFFF, 0xFFFF, 12, 65000000, 12, 4355},
        {"no buffer", false, Element::OperationData, false, 0, 0, 0, 65000000, 0, 4160},
        {"more than the channel's buffer", true, Element::OperationData, true, 0, 0, 100000, 65000000, 65540,
         1069185},
        {"a list a fast ring moves within the fixed wait", false, Element::OperationData, true, 0, 600, 0, 1000000,
         604, 2000},
        {"the longest list on a fast ring", false, Element::OperationData, true, 0, 0xFFFF, 0, 250000, 65539, 4113},
    };
    Fakes::FakeCoSeMaFacade hardware;
    const std::unique_ptr<ServiceChannelFacade> facade(
        ServiceChannelFacade::createStack(0, &hardware, Os::OsFacade::getOsInterface()));
    const std::unique_ptr<ServiceChannelFacade> withoutRing(
        ServiceChannelFacade::createStack(0, nullptr, Os::OsFacade::getOsInterface()));
    const auto& sync = static_cast<ServiceChannelSync&>(*facade->getServiceChannelSync());
    const auto& syncWithoutRing = static_cast<ServiceChannelSync&>(*withoutRing->getServiceChannelSync());
    for (const Case& c : cases) {
        std::uint16_t buffer[4] = {c.current, c.maximum, 0, 0};
        const std::uint32_t bytes =
            ServiceChannelSync::bytesToMove(c.write, c.element, c.withData ? buffer : nullptr, c.length);
        EXPECT_EQ(bytes, c.bytes) << c.what;
        hardware.timing.currentCycleTime = c.cycleTimeNs;
        EXPECT_EQ(sync.readOrWriteTimeoutMs(bytes), c.ms) << c.what;
        EXPECT_EQ(syncWithoutRing.readOrWriteTimeoutMs(bytes), ServiceChannelSync::ServiceChannelTimeout.getValue())
            << c.what << ": without a ring the fixed wait";
    }
}

// A ring of slow cycles in CP4 with one drive, its service channel stack, and a motion task
// that runs the ring's cycles at their own pace (or as fast as a loaded host lets it: the
// blocking calls' time-outs count the ring's time).
class SlowRingMotionTask {
public:
    SlowRingMotionTask(std::uint32_t cycleMs, const std::string& parameterLines)
        : cycleMs_(cycleMs),
          ring_("ring cycle=" + std::to_string(cycleMs) + "ms clock=manual\ndrive address=1\n" + parameterLines)
    {
        // From CP3 on the ring runs at its own cycle time.
        ring_.master().configureDrives();
        ring_.master().upToPhase4();
        facade_.reset(ServiceChannelFacade::createStack(0, ring_.hardwarePointer(), Os::OsFacade::getOsInterface()));
        facade_->enable();
        motionTask_ = std::thread([this] {
            auto next = std::chrono::steady_clock::now();
            while (running_) {
                ring_.step([this] { facade_->processServiceChannel(); });
                next += std::chrono::milliseconds(cycleMs_);
                std::this_thread::sleep_until(next);
            }
        });
    }
    ~SlowRingMotionTask()
    {
        running_ = false;
        motionTask_.join();
    }
    SlowRingMotionTask(const SlowRingMotionTask&) = delete;
    SlowRingMotionTask& operator=(const SlowRingMotionTask&) = delete;

    ServiceChannelFacade& facade() { return *facade_; }
    ServiceChannelSync& sync() { return static_cast<ServiceChannelSync&>(*facade_->getServiceChannelSync()); }
    SercosSim::Ring& ring() { return ring_.ring(); }
    std::uint32_t cycleTimeNs() { return ring_.hardware().getCurrentCycleTime(); }

private:
    std::uint32_t cycleMs_;
    Ring ring_;
    ServiceChannelWaitsInRingTime ringTime_{ring_.ring()};
    std::unique_ptr<ServiceChannelFacade> facade_;
    std::atomic<bool> running_{true};
    std::thread motionTask_;
};

// A ring of 32 ms cycles: the shortest at which the cycles of a command outlast the fixed
// wait, so the cheapest on which a read outlasts them.
constexpr std::uint32_t SlowCycleMs = 32;

// A drive with `count` parameters beyond its own, from P-0-3000 on: each adds four bytes
// to its list of all IDNs (S-0-0017).
std::string extraParameters(int count)
{
    std::string lines;
    for (int i = 0; i < count; ++i) {
        lines += "param P-0-" + std::to_string(3000 + i) + " attr=0x00020000 value=0\n";
    }
    return lines;
}

// A real drive's list of all IDNs is longer than the cycles of a command can carry at four
// bytes a cycle. Its read lasts longer than a command's cycles and is waited for to its end.
TEST(SlowRingIdnList, AListLongerThanTheCyclesOfACommandCarryIsReadToItsEnd)
{
    constexpr int Extra = 30;
    SlowRingMotionTask slow(SlowCycleMs, extraParameters(Extra));
    ASSERT_EQ(slow.cycleTimeNs(), SlowCycleMs * 1000000u);
    Util::Trace::Capture trace(3, Util::Trace::Severity::error);
    ListBuffer<400> list;
    const std::uint64_t firstCycle = slow.ring().cycle();
    Result::Type result = Result::ResultNotSet;
    try {
        result = slow.facade().readDataSync(IDN::IDNListOfAllOperationData, Element::OperationData, list.words(), 0);
    } catch (const Sercos::Master::ServiceChannelException_Timeout& timeout) {
        ADD_FAILURE() << timeout.what();
    }
    const std::uint64_t cycles = slow.ring().cycle() - firstCycle;

    EXPECT_EQ(trace.count("ServiceChannel::wait timeOut"), 0u);
    EXPECT_GT(cycles, Sercos::Master::ProcedureCommandManager::CyclesOfACommand)
        << "the read outlasted the cycles of a command";
    ASSERT_EQ(result, Result::Success);
    EXPECT_TRUE(list.guardIntact());
    constexpr std::uint32_t CarriedByACommandsCycles =
        Sercos::Master::ProcedureCommandManager::CyclesOfACommand * ServiceChannelSync::BytesPerCycle;
    EXPECT_GT(list.current, CarriedByACommandsCycles);
    EXPECT_LE(list.current, 400u);
    std::vector<std::uint32_t> idns(list.current / 4);
    std::memcpy(idns.data(), list.data, idns.size() * 4);
    for (int i = 0; i < Extra; ++i) {
        const std::uint32_t idn = IDN::compose('P', 0, static_cast<std::uint16_t>(3000 + i), 0, 0).getIdnNumber();
        EXPECT_NE(std::find(idns.begin(), idns.end(), idn), idns.end()) << "P-0-" << 3000 + i;
    }
}

// A slave that stops in the middle of a read still times it out, with the exception of a
// fixed wait, once the cycles the read is given have passed, and the channel works on.
TEST(SlowRingIdnList, AReadWhoseSlaveStopsMidwayTimesOutOnceTheCyclesItIsGivenHavePassed)
{
    std::string text;
    for (int i = 0; i < 6; ++i) {
        text += "0123456789";
    }
    SlowRingMotionTask slow(SlowCycleMs,
                            "param P-0-3920 attr=0x00440001 value=\"" + text + "\"\n");
    Util::Trace::Capture trace(3, Util::Trace::Severity::error);
    ListBuffer<64> list;
    const unsigned int waitMs = slow.sync().readOrWriteTimeoutMs(
        ServiceChannelSync::bytesToMove(false, Element::OperationData, list.words(), 0));
    ASSERT_GT(waitMs, ServiceChannelSync::ServiceChannelTimeout.getValue()) << "a wait stretched by the cycles";
    // The read opens in two cycles and moves its 64 bytes in 16: it stops halfway.
    SercosSim::Fault busy;
    busy.kind = SercosSim::FaultKind::serviceChannelBusy;
    busy.fromCycle = slow.ring().cycle() + 10;
    busy.cycles = 0;
    slow.ring().injectFault(0, busy);
    const IDN idn = IDN::compose('P', 0, 3920, 0, 0);
    const std::uint64_t start = slow.ring().timeNs();
    try {
        slow.facade().readDataSync(idn, Element::OperationData, list.words(), 0);
        ADD_FAILURE() << "no time-out";
    } catch (const Sercos::Master::ServiceChannelException_Timeout& timeout) {
        EXPECT_STREQ(timeout.what(), "Timeout readDataSync");
    }
    const std::chrono::milliseconds waited = ringTimeSince(slow.ring(), start);
    EXPECT_GE(waited, std::chrono::milliseconds(waitMs));
    EXPECT_LT(waited, std::chrono::milliseconds(waitMs) + 1500ms);
    EXPECT_TRUE(trace.contains("ServiceChannel::wait timeOut: " + std::to_string(waitMs)));
    EXPECT_EQ(list.current, 0u) << "nothing reached the buffer";
    EXPECT_EQ(slow.sync().busyTaskBlockers(), 0u);

    slow.ring().clearFaults(0, SercosSim::FaultKind::serviceChannelBusy);
    EXPECT_EQ(slow.facade().readDataSync(idn, Element::OperationData, list.words(), 0), Result::Success);
    EXPECT_EQ(list.text(), text);
    EXPECT_TRUE(list.guardIntact());
}

} // namespace
