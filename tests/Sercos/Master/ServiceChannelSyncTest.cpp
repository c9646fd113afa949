// Blocking service channel calls of one slave, completed by a motion cycle that runs on a
// thread of its own over the simulated ring.

#include "Sercos/Master/ServiceChannelSync.hpp"

#include "Os/OsFacadeIf.hpp"
#include "Sercos/Master/AtomicServiceChannel.hpp"
#include "Sercos/Master/AtomicServiceChannelThreadSafe.hpp"
#include "Sercos/Master/ProcedureCommandManager.hpp"
#include "Sercos/Master/ProcedureCommandManagerThreadSafe.hpp"
#include "Sercos/Master/ServiceChannelException.hpp"
#include "Sercos/Master/ServiceChannelFacade.hpp"
#include "ServiceChannelTestSupport.hpp"
#include "SercosSim/Fault.hpp"
#include "Util/TraceCapture.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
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

class BlockingCalls : public ::testing::Test {
protected:
    BlockingCalls() : facade(ServiceChannelFacade::createStack(0, ring.hardwarePointer(), Os::OsFacade::getOsInterface()))
    {
        facade->enable();
    }
    ~BlockingCalls() override { stopCycling(); }

    ServiceChannelSync& sync() { return static_cast<ServiceChannelSync&>(*facade->getServiceChannelSync()); }
    Sercos::Master::AtomicServiceChannel& bareChannel()
    {
        auto& decorator = static_cast<Sercos::Master::AtomicServiceChannelThreadSafe&>(*facade->getAtomicServiceChannel());
        return static_cast<Sercos::Master::AtomicServiceChannel&>(decorator.inner());
    }
    Sercos::Master::ProcedureCommandManager& bareManager()
    {
        auto& decorator =
            static_cast<Sercos::Master::ProcedureCommandManagerThreadSafe&>(*facade->getProcedureCommandManager());
        return static_cast<Sercos::Master::ProcedureCommandManager&>(decorator.inner());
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
    EXPECT_EQ(bareChannel().queueForTest().getDoneCount(), 0u);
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
    const auto start = std::chrono::steady_clock::now();
    try {
        facade->readDataSync(IDN::DeviceName, Element::OperationData, buffer->words(), 0);
        FAIL() << "no time-out";
    } catch (const Sercos::Master::ServiceChannelException_Timeout& timeout) {
        EXPECT_STREQ(timeout.what(), "Timeout readDataSync");
    }
    EXPECT_GE(std::chrono::steady_clock::now() - start, 1990ms);
    delete buffer; // the caller has left: a late write would be a use after free
    std::this_thread::sleep_for(30ms);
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
    for (int i = 0; i < 500 && bareManager().queueForTest().hasFreeItem() &&
                    (bareManager().queueForTest().getWorkingCount() != 0 ||
                     bareManager().queueForTest().getDoneCount() != 0);
         ++i) {
        std::this_thread::sleep_for(2ms);
    }
    stopCycling();
    EXPECT_EQ(bareManager().queueForTest().getWorkingCount(), 0u);
    EXPECT_EQ(bareManager().queueForTest().getDoneCount(), 0u) << "its node is free again";
}

TEST_F(BlockingCalls, TwentyCallersWaitAndATwentyFirstFindsNoBlockerWhileItsRequestRuns)
{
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
    for (int i = 0; i < 1000 && sync().busyTaskBlockers() < 20; ++i) {
        std::this_thread::sleep_for(1ms);
    }
    ASSERT_EQ(sync().busyTaskBlockers(), 20u);
    std::int16_t value = 3;
    EXPECT_THROW(facade->writeDataSync(Limited, Element::OperationData, reinterpret_cast<std::uint16_t*>(&value), 2),
                 Sercos::Master::ServiceChannelException_NoTaskblockerAvailable);
    startCycling();
    for (std::thread& caller : callers) {
        caller.join();
    }
    EXPECT_EQ(succeeded.load(), 20);
    std::int16_t back = 0;
    EXPECT_EQ(facade->readDataSync(Limited, Element::OperationData, reinterpret_cast<std::uint16_t*>(&back), 2),
              Result::Success);
    EXPECT_EQ(back, 3) << "the refused caller's write was still made";
    stopCycling();
    EXPECT_EQ(bareChannel().queueForTest().getDoneCount(), 0u) << "and freed when it ended";
    EXPECT_EQ(sync().busyTaskBlockers(), 0u);
}

TEST_F(BlockingCalls, APhaseDownEndsWaitingCallersWithMinus306RatherThanATimeout)
{
    stallSlave(100);
    startCycling();
    std::vector<std::thread> callers;
    std::vector<Result::Type> results(3, Result::ResultNotSet);
    std::vector<std::uint32_t> data(3);
    for (std::size_t i = 0; i < 3; ++i) {
        callers.emplace_back([&, i] {
            results[i] = facade->readDataSync(IDN::ActPos, Element::OperationData,
                                              reinterpret_cast<std::uint16_t*>(&data[i]), 4);
        });
        std::this_thread::sleep_for(5ms);
    }
    // The first request must be in the hardware: with none running a phase-down only
    // switches the channel off and leaves the requests queued.
    for (int i = 0; i < 2000 && !facade->isActive(); ++i) {
        std::this_thread::sleep_for(1ms);
    }
    facade->initiatePhaseDown();
    const auto start = std::chrono::steady_clock::now();
    for (std::thread& caller : callers) {
        caller.join();
    }
    EXPECT_LT(std::chrono::steady_clock::now() - start, 1500ms);
    // The callers queue in whatever order their threads run: one of them is in the
    // hardware, the two behind it are dropped.
    EXPECT_EQ(std::count(results.begin(), results.end(), Result::Success), 1) << "the running one ends normally";
    EXPECT_EQ(std::count(results.begin(), results.end(), Result::RequestAbortedByPhaseDown), 2);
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
    EXPECT_EQ(static_cast<ServiceChannelSync&>(*facade->getServiceChannelSync()).readOrWriteTimeoutMs(),
              Sercos::Master::ProcedureCommandManager::CyclesOfACommand * CycleMs);
}

} // namespace
