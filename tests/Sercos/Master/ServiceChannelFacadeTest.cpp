// One slave's service channel stack behind its facade, its two locks, and the manager
// that drives the stacks of all slaves.

#include "Sercos/Master/ServiceChannelFacade.hpp"

#include "Os/OsFacadeIf.hpp"
#include "Os/testing/OsTestHooks.hpp"
#include "Sercos/Master/AtomicServiceChannel.hpp"
#include "Sercos/Master/AtomicServiceChannelThreadSafe.hpp"
#include "Sercos/Master/ProcedureCommandManagerThreadSafe.hpp"
#include "Sercos/Master/ServiceChannelException.hpp"
#include "Sercos/Master/ServiceChannelFacadeManager.hpp"
#include "ServiceChannelSlaveFakes.hpp"
#include "ServiceChannelTestSupport.hpp"
#include "SercosSim/Fault.hpp"
#include "Util/TraceCapture.hpp"
#include "common/RingTime.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>

#include "common/TestFileScope.hpp"

namespace ZV_TEST_FILE_NAMESPACE {

using namespace ServiceChannelTest;
using namespace std::chrono_literals;
using Sercos::Master::ServiceChannelFacade;
using Sercos::Master::ServiceChannelFacadeManager;
using Element = DeviceAPI::BusParameterElement;
using Result = DeviceAPI::DeviceApiResult;
using Requester = DeviceAPI::AsyncBusRequester;

Os::OsFacadeIf& os() { return Os::OsFacade::getOsInterface(); }

// One slave's stack on a simulated ring, driven by hand. No thread runs cycles here, so a queued
// request moves only when a test calls step() or processServiceChannel().
class Facade : public ::testing::Test {
protected:
    Facade() : facade(ServiceChannelFacade::createStack(0, ring.hardwarePointer(), os())) {}
    // Injected failures are kept by the hooks, not by the fixture. Clearing them here keeps a
    // failure that a test left armed away from the next test, and lets the stack, a member
    // destroyed after this body, go with working locks.
    ~Facade() override { Os::testing::clearMutexFailures(); }

    void step() { ring.step([this] { facade->processServiceChannel(); }); }
    // Reaches the channel beneath its locking decorator. The casts are unchecked and rely on
    // createStack building exactly these types. What is read through the result bypasses the lock,
    // so no other thread may be working on the channel meanwhile.
    Sercos::Master::AtomicServiceChannel& bareChannel()
    {
        auto& decorator = static_cast<Sercos::Master::AtomicServiceChannelThreadSafe&>(*facade->getAtomicServiceChannel());
        return static_cast<Sercos::Master::AtomicServiceChannel&>(decorator.inner());
    }

    // Declared before the facade, whose stack is given the ring's hardware pointer: members are
    // destroyed in reverse order, so the stack goes first.
    Ring ring;
    std::unique_ptr<ServiceChannelFacade> facade;
};

TEST_F(Facade, QueuedReadsAndWritesAnswerByIdAndOnlyWhileEnabled)
{
    std::uint32_t data = 0;
    auto* words = reinterpret_cast<std::uint16_t*>(&data);
    // Before enable() a request is refused at once, with id 0 since nothing was queued for it.
    EXPECT_EQ(facade->readDataAsync(IDN::ActPos, Element::OperationData, words, 4, Requester::module()),
              (DeviceAPI::AsyncBusCommunicationResult{Result::RequestAbortedByPhaseDown, 0u}));
    facade->enable();
    // Only two of the four bytes of `data` are asked for, so the 0x8000u expected below also shows
    // that the other word stayed zero.
    const auto read = facade->readDataAsync(IDN::DriveStatus, Element::OperationData, words, 2, Requester::module());
    EXPECT_EQ(read.first, Result::RequestPending);
    std::int16_t value = 4;
    const auto write =
        facade->writeDataAsync(Limited, Element::OperationData, reinterpret_cast<std::uint16_t*>(&value), 2, Requester::module());
    EXPECT_EQ(write.first, Result::RequestPending);
    // Asking too early does not remove the request: the same id still yields its result after the
    // cycles below.
    EXPECT_EQ(facade->readSVCResultAndRemoveFinishedElementFromQueue(read.second), Result::RequestPending);
    for (int i = 0; i < 10; ++i) {
        step();
    }
    EXPECT_EQ(facade->readSVCResultAndRemoveFinishedElementFromQueue(read.second), Result::Success);
    EXPECT_EQ(data, 0x8000u);
    EXPECT_EQ(facade->readSVCResultAndRemoveFinishedElementFromQueue(write.second), Result::Success);
    EXPECT_EQ(facade->getDeviceIndex(), 0u);
    // No command was ever started, and the status then reads Success rather than pending.
    EXPECT_EQ(facade->getCurrentProcedureCommandStatus(), Result::Success);
}

// A command is accepted by the command manager, and its single steps enter the channel's queue
// only as cycles run. A read requested after the command but before the first cycle is therefore
// served first.
TEST_F(Facade, AStepTheCommandQueuesStandsBehindTheReadsAlreadyQueued)
{
    facade->enable();
    std::uint32_t data[2]{};
    const auto command = facade->executeProcedureCommandAsync(LongCommand);
    ASSERT_EQ(command.first, Result::RequestPending);
    const auto first = facade->readDataAsync(IDN::ActPos, Element::OperationData,
                                             reinterpret_cast<std::uint16_t*>(&data[0]), 4, Requester::module());
    step(); // the command queues its attribute read behind the read
    auto& queue = bareChannel().queueForTest();
    // The head is still the read, and the count of 2 is that read plus the command's first step.
    EXPECT_EQ(queue.getWorkingHead().id, first.second);
    EXPECT_EQ(queue.getWorkingCount(), 2u);
    // The loop condition itself collects the command's result: the first answer other than pending
    // also removes the command, which is why its id is unknown in the last check. The limit of 300
    // keeps a command that hangs from hanging the test.
    for (int i = 0; i < 300 && facade->getProcedureCommandStatus(command.second) == Result::RequestPending; ++i) {
        step();
    }
    EXPECT_EQ(facade->readSVCResultAndRemoveFinishedElementFromQueue(first.second), Result::Success);
    EXPECT_EQ(facade->getProcedureCommandStatus(command.second), Result::RequestNotFound) << "read once above";
}

// Plays a PLC program that queues requests and never collects a result. It may fill the queue only
// up to the reserved nodes, which remain for the steps of a procedure command.
TEST_F(Facade, UnreadReadsAndWritesOfAPlcLeaveRoomForAProcedureCommand)
{
    facade->enable();
    std::uint32_t data = 0;
    auto* words = reinterpret_cast<std::uint16_t*>(&data);
    DeviceAPI::AsyncBusCommunicationResult refused{};
    std::uint32_t accepted = 0;
    for (std::uint32_t i = 0; i < Sercos::Master::AtomicServiceChannel::QueueSize; ++i) {
        // Reads and writes alternate to show that both draw on the same limit.
        refused = i % 2 == 0 ? facade->readDataAsync(IDN::ActPos, Element::OperationData, words, 4, Requester::plcProgram(DeviceAPI::UnknownPlcApplication))
                             : facade->writeDataAsync(IDN::ActPos, Element::OperationData, words, 4, Requester::plcProgram(DeviceAPI::UnknownPlcApplication));
        if (refused.first != Result::RequestPending) {
            break;
        }
        ++accepted;
    }
    // The loop has to end by a refusal. Had all QueueSize requests been accepted, `refused` would
    // still hold the last pending result and fail here.
    EXPECT_EQ(refused, (DeviceAPI::AsyncBusCommunicationResult{Result::ServiceChannelQueueFull, 0u}));
    EXPECT_EQ(accepted, Sercos::Master::AtomicServiceChannel::QueueSize - Sercos::Master::AtomicServiceChannel::ReservedNodes);

    const auto command = facade->executeProcedureCommandAsync(LongCommand);
    ASSERT_EQ(command.first, Result::RequestPending);
    Result::Type status = Result::RequestPending;
    // The steps of the command queue behind the PLC's accepted requests, so the limit leaves
    // cycles for working those off first.
    for (int i = 0; i < 1000 && status == Result::RequestPending; ++i) {
        step();
        status = facade->getProcedureCommandStatus(command.second);
    }
    EXPECT_EQ(status, Result::Success) << "every step of the command found a node";
}

// Each kind of call must report a lock it cannot take as an exception and change nothing, since
// going on without the lock would race with the motion cycle.
TEST_F(Facade, ALockThatCannotBeTakenFailsEveryCallAndLeavesTheChannelUntouched)
{
    facade->enable();
    std::uint32_t data = 0;
    const std::function<void()> calls[] = {
        [&] { facade->readDataAsync(IDN::ActPos, Element::OperationData, reinterpret_cast<std::uint16_t*>(&data), 4, Requester::module()); },
        [&] { facade->executeProcedureCommandAsync(LongCommand); },
        [&] { facade->readSVCResultAndRemoveFinishedElementFromQueue(1); },
        [&] { facade->initiateDisable(); },
    };
    for (const auto& call : calls) {
        // Armed for each call and cleared after it, so that a call that took no lock could not
        // hand its failure on to the next one.
        Os::testing::injectMutexFailure("svcLock", Os::testing::MutexOperation::lock);
        try {
            call();
            ADD_FAILURE() << "no exception";
        } catch (const Sercos::Master::ServiceChannelException& error) {
            EXPECT_STREQ(error.what(), "lock svc");
        }
        Os::testing::clearMutexFailures();
    }
    // The two checks cover different calls: the empty queue shows that the read was not queued,
    // and the channel still accepting requests shows that initiateDisable() did not take effect.
    EXPECT_EQ(bareChannel().queueForTest().getWorkingCount(), 0u);
    EXPECT_TRUE(bareChannel().isItAllowedToAcceptRequest());

    // A lock that cannot be given back has a message of its own, which tells it apart from one
    // that was never taken.
    Os::testing::injectMutexFailure("svcLock", Os::testing::MutexOperation::unlock);
    try {
        facade->enable();
        ADD_FAILURE() << "no exception";
    } catch (const Sercos::Master::ServiceChannelException& error) {
        EXPECT_STREQ(error.what(), "unlock svc");
    }
}

TEST_F(Facade, TheCycleTakesTheLockOfAChannelWithWorkOnlyAndFailsWhenItCannot)
{
    facade->enable();
    facade->processServiceChannel();
    Os::testing::injectMutexFailure("svcLock", Os::testing::MutexOperation::lock);
    EXPECT_NO_THROW(facade->processServiceChannel()) << "an idle channel takes no lock";
    // The failure is still armed here, so this call too would throw if it took the lock while
    // idle.
    EXPECT_FALSE(facade->isActive());
    Os::testing::clearMutexFailures();

    std::uint32_t data = 0;
    const auto queued =
        facade->readDataAsync(IDN::ActPos, Element::OperationData, reinterpret_cast<std::uint16_t*>(&data), 4, Requester::module());
    ASSERT_EQ(queued.first, Result::RequestPending);
    // With a request queued both calls need the lock, and both must pass the failure on rather
    // than report an idle channel or skip the cycle silently.
    const std::function<void()> cycleCalls[] = {
        [&] { facade->processServiceChannel(); },
        [&] { facade->isActive(); },
    };
    for (const auto& call : cycleCalls) {
        Os::testing::injectMutexFailure("svcLock", Os::testing::MutexOperation::lock);
        try {
            call();
            ADD_FAILURE() << "no exception";
        } catch (const Sercos::Master::ServiceChannelException& error) {
            EXPECT_STREQ(error.what(), "lock svc");
        }
        Os::testing::clearMutexFailures();
    }
    EXPECT_EQ(bareChannel().queueForTest().getWorkingCount(), 1u) << "the request is still queued";
}

// Another thread holds the channel's lock while the index is read. If the call needed that lock,
// the test would hang, because the lock is released only after the call has returned.
TEST_F(Facade, TheDeviceIndexNeedsNoLock)
{
    auto& channel = static_cast<Sercos::Master::AtomicServiceChannelThreadSafe&>(*facade->getAtomicServiceChannel());
    std::atomic<bool> held{false};
    std::atomic<bool> release{false};
    std::thread holder([&] {
        channel.mutex()->take(Os::WaitForever);
        held = true;
        while (!release) {
            std::this_thread::sleep_for(1ms);
        }
        channel.mutex()->give();
    });
    // Without this wait the index could be read before the lock is taken, and the test would prove
    // nothing.
    while (!held) {
        std::this_thread::sleep_for(1ms);
    }
    EXPECT_EQ(facade->getDeviceIndex(), 0u);
    release = true;
    holder.join();
}

TEST(ServiceChannelStack, DeletingTheFacadeDeletesTheWholeStackWithItsLocks)
{
    Ring ring;
    const std::size_t before = Os::testing::liveSyncObjectCount();
    // Kept as a plain pointer because the explicit delete below is what the test is about.
    auto* facade = ServiceChannelFacade::createStack(3, ring.hardwarePointer(), os());
    // Two "svcLock" mutexes, the blocking wrapper's lock and its 20 blockers.
    EXPECT_EQ(Os::testing::liveSyncObjectCount(), before + 23u);
    EXPECT_EQ(facade->getDeviceIndex(), 3u);
    delete facade;
    EXPECT_EQ(Os::testing::liveSyncObjectCount(), before);
}

// Two slaves and an empty slot under one manager. The container owns the slaves and each slave
// owns its facade. Cycles are run either by hand through ring.step() or by the thread of
// startCycling(), not by both at once.
class FacadeManager : public ::testing::Test {
protected:
    // The manager is built while the container is still empty and serves the slaves added
    // afterwards, so it has to look at the container when it is called, not when it is
    // constructed.
    FacadeManager() : manager(container, os())
    {
        for (std::uint32_t i = 0; i < 2; ++i) {
            auto* facade = ServiceChannelFacade::createStack(i, ring.hardwarePointer(), os());
            facades.push_back(facade);
            container.add(new ChannelOnlySlave(i, facade));
        }
        container.add(nullptr); // an empty slot
    }
    // The thread uses the ring and the manager, so it must end before the members go. Destroying a
    // std::thread that is still joinable would also terminate the program.
    ~FacadeManager() override { stopCycling(); }

    void startCycling()
    {
        // Set before the thread starts, which would otherwise find false and end at once.
        running = true;
        cycler = std::thread([this] {
            while (running) {
                ring.step([this] { manager.processServiceChannels(); });
                std::this_thread::sleep_for(1ms);
            }
        });
    }
    void stopCycling()
    {
        running = false;
        // Lets the destructor call this in tests that never started the thread.
        if (cycler.joinable()) {
            cycler.join();
        }
    }

    Ring ring;
    // The disable's wait for the cycle counts the ring's time.
    TestCommon::ServiceChannelWaitsInRingTime ringTime{ring.ring()};
    WalkOnlyContainer container;
    // Borrowed pointers for direct access; the slaves in the container delete the facades.
    std::vector<ServiceChannelFacade*> facades;
    ServiceChannelFacadeManager manager;
    std::atomic<bool> running{false};
    std::thread cycler;
};

TEST_F(FacadeManager, EnablesDrivesAndDisablesEveryChannel)
{
    EXPECT_FALSE(manager.isServiceChannelEnabled());
    std::uint32_t data = 0;
    manager.processServiceChannels(); // idle: no facade is called
    manager.enableServiceChannels();
    EXPECT_TRUE(manager.isServiceChannelEnabled());
    // The second slave is used, so the manager has to get past the first one to serve it.
    const auto queued =
        facades[1]->readDataAsync(IDN::ActPos, Element::OperationData, reinterpret_cast<std::uint16_t*>(&data), 4, Requester::module());
    ASSERT_EQ(queued.first, Result::RequestPending);
    for (int i = 0; i < 6; ++i) {
        ring.step([this] { manager.processServiceChannels(); });
    }
    EXPECT_EQ(facades[1]->readSVCResultAndRemoveFinishedElementFromQueue(queued.second), Result::Success);

    // A disable waits until the cycle has seen every channel inactive.
    SercosSim::Fault busy;
    busy.kind = SercosSim::FaultKind::serviceChannelBusy;
    // The stall starts with the next cycle: at cycle 10 it is set from 11 on, for 30 cycles. That
    // keeps the read below unfinished while the disable begins.
    busy.fromCycle = ring.ring().cycle() + 1;
    busy.cycles = 30;
    ring.ring().injectFault(0, busy);
    facades[0]->readDataAsync(IDN::ActPos, Element::OperationData, reinterpret_cast<std::uint16_t*>(&data), 4, Requester::module());
    // Stepped by hand so that the read is certainly running, and the channel active, before the
    // thread starts.
    ring.step([this] { manager.processServiceChannels(); });
    ASSERT_TRUE(facades[0]->isActive());
    // The disable blocks the test's own thread, so the cycles it waits for must come from another
    // one.
    startCycling();
    Util::Trace::Capture trace(3, Util::Trace::Severity::debug);
    manager.disableServiceChannelsAndWait();
    EXPECT_TRUE(trace.contains("Disable SVCs: Wait for SVCs to Finish"));
    EXPECT_TRUE(trace.contains("Disable SVCs: All finished"));
    EXPECT_FALSE(facades[0]->isActive());
    EXPECT_FALSE(manager.isServiceChannelEnabled());
    EXPECT_EQ(facades[0]->readDataAsync(IDN::ActPos, Element::OperationData, reinterpret_cast<std::uint16_t*>(&data), 4, Requester::module())
                  .first,
              Result::RequestAbortedByPhaseDown);

    // The next disable finds nothing active: it returns at once, and the signal its cycle
    // gives later is dropped by the disable after it.
    manager.enableServiceChannels();
    // Drops the messages of the first disable, whose "Wait for SVCs" line would fail the check
    // below.
    trace.clear();
    manager.disableServiceChannelsAndWait();
    EXPECT_FALSE(trace.contains("Wait for SVCs"));
    // The disable returns before the cycle has closed it; these cycles give the manager the chance
    // to do so.
    TestCommon::letRingCyclesPass(ring.ring(), 20);
    EXPECT_FALSE(manager.isDisabling());

    // Neither a phase-down nor a queue reset is final: after the next enable the channel accepts
    // requests again.
    manager.initiatePhaseDownForAllServiceChannels();
    manager.resetRequestQueue();
    manager.enableServiceChannels();
    EXPECT_EQ(facades[0]->readDataAsync(IDN::ActPos, Element::OperationData, reinterpret_cast<std::uint16_t*>(&data), 4, Requester::module())
                  .first,
              Result::RequestPending);
}

TEST_F(FacadeManager, OneSlavesFailureIsTracedAndTheOthersAreStillServed)
{
    manager.enableServiceChannels();
    std::uint32_t data = 0;
    // Slave 0 needs a request of its own: an idle channel takes no lock, and the injected failure
    // would then hit slave 1.
    std::uint32_t failing = 0;
    (void)facades[0]->readDataAsync(IDN::ActPos, Element::OperationData, reinterpret_cast<std::uint16_t*>(&failing), 4, Requester::module());
    const auto queued =
        facades[1]->readDataAsync(IDN::ActPos, Element::OperationData, reinterpret_cast<std::uint16_t*>(&data), 4, Requester::module());
    Util::Trace::Capture trace(3, Util::Trace::Severity::error);
    for (int i = 0; i < 6; ++i) {
        // The first lock taken in each cycle (slave 0's service channel: its command manager
        // is idle) fails.
        Os::testing::injectMutexFailure("svcLock", Os::testing::MutexOperation::lock);
        ring.step([this] { manager.processServiceChannels(); });
    }
    Os::testing::clearMutexFailures();
    EXPECT_TRUE(trace.contains("processServiceChannels: slave 0 failed (lock svc)"));
    // Slave 1's read is done within six cycles, as many as the undisturbed read in the test above
    // was given.
    EXPECT_EQ(facades[1]->readSVCResultAndRemoveFinishedElementFromQueue(queued.second), Result::Success);
}

TEST(ServiceChannelFacadeManagerAlone, WithoutSlavesADisableReturnsAtOnce)
{
    WalkOnlyContainer empty;
    ServiceChannelFacadeManager manager(empty, os());
    manager.enableServiceChannels();
    EXPECT_TRUE(manager.isServiceChannelEnabled());
    // A wait with a time-out reads the clock it counts, which then ends it at once.
    std::atomic<std::uint64_t> clockReads{0};
    // The clock grows by 3600000000000 with each read, so a wait started by mistake ends instead
    // of hanging the test, and the counter reveals it.
    Os::testing::countSemaphoreTimeoutsIn(TestCommon::ServiceChannelWaitsInRingTime::DisablingFinished,
                                          [&clockReads] { return ++clockReads * 3600000000000u; });
    manager.disableServiceChannelsAndWait();
    // The hook refers to the local counter, so it is replaced before that variable goes out of
    // scope.
    Os::testing::countSemaphoreTimeoutsIn(TestCommon::ServiceChannelWaitsInRingTime::DisablingFinished, {});
    EXPECT_EQ(clockReads.load(), 0u) << "the disable waited for the cycle";
    EXPECT_FALSE(manager.isServiceChannelEnabled());
    // A cycle without any slave to visit must not leave the disable open either.
    manager.processServiceChannels();
    EXPECT_FALSE(manager.isDisabling());
}

} // namespace
