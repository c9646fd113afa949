#include "SercosHwTestSupport.hpp"

#include "Os/OsFacadeIf.hpp"
#include "Os/SimulatedInterrupt.hpp"
#include "Os/TaskAbstract.hpp"
#include "Os/testing/OsTestHooks.hpp"
#include "SercosSim/ConnectionControlWord.hpp"
#include "SercosSim/Ring.hpp"
#include "common/TestWaits.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>
#include "common/TestFileScope.hpp"

namespace ZV_TEST_FILE_NAMESPACE {

using namespace SercosHwTest;
using namespace std::chrono_literals;
using Sercos::IDN;

constexpr const char* FreeRing = "ring cycle=1ms clock=free\ndrive address=1\ndrive address=2\n";

// The cycle interrupt's handler as the module's has it: count, ask the timing object,
// give the end-of-cycle semaphore.
class CycleInterrupt : public Os::InterruptIf {
public:
    explicit CycleInterrupt(Sercos::Master::CoSeMa::CoSeMaTimingIf& timing)
        : timing_(timing), os_(Os::OsFacade::getOsInterface()),
          endOfCycle_(os_.createBinarySemaphore(0, "endOfSercosCycleSemaphore"))
    {
        os_.connectInterrupt(os_.getSercosInterruptNumber(), this, nullptr);
        Os::waitForSimulatedInterrupts();
        count.store(0);
    }
    ~CycleInterrupt() override
    {
        os_.disconnectInterrupt(os_.getSercosInterruptNumber());
        os_.deleteSemaphore(endOfCycle_);
    }

    void processInterrupt(void*) override
    {
        count.fetch_add(1);
        if (timing_.isCycleInterrupt(1)) {
            cycleInterrupts.fetch_add(1);
            endOfCycle_->give();
        }
    }

    bool waitForEndOfCycle(unsigned timeoutUs) { return endOfCycle_->take(timeoutUs) == 0; }

    std::atomic<int> count{0};
    std::atomic<int> cycleInterrupts{0};

private:
    Sercos::Master::CoSeMa::CoSeMaTimingIf& timing_;
    Os::OsFacadeIf& os_;
    Os::BinarySemaphoreIf* endOfCycle_;
};

// The ring's cycles as the count of what ran: a loaded host gives the ring's thread fewer of
// them in a given time (it skips what it lost), never more than its deadlines allow.
TEST(FreeRunningRing, RaisesTheCycleInterruptAtTheCycleTimeFromCp0On)
{
    SercosSim::Ring& ring = install(FreeRing);
    MiniMaster master;
    auto& hw = master.hardware();
    CycleInterrupt interrupt(*hw.getTimingObject());
    hw.initializeHardware();
    // Waits until the ring has run that many cycles more; the bound only ends a hung run.
    const auto waitForCycles = [&ring](std::uint64_t cycles) {
        const std::uint64_t until = ring.cycle() + cycles;
        const auto deadline = std::chrono::steady_clock::now() + TestCommon::StandingLimit;
        while (ring.cycle() < until && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(5ms);
        }
        return ring.cycle() >= until;
    };
    EXPECT_TRUE(waitForCycles(6)) << "the clock runs from the initialisation";
    Os::waitForSimulatedInterrupts();
    EXPECT_EQ(interrupt.count.load(), 0) << "no interrupt in NRT";

    hw.prepareCp0Switch();
    hw.switchToPhase0(2);
    // One interrupt for every cycle the ring ran from CP0 on. Both are read with the ring's
    // cycles held back by its lock; the interrupt of the cycle just before may still come
    // after the count, at either end of the span.
    const auto heldBack = [&ring, &interrupt](std::uint64_t& cycles, int& interrupts) {
        const SercosSim::Ring::Lock held = ring.lock();
        Os::waitForSimulatedInterrupts();
        cycles = ring.cycle();
        interrupts = interrupt.count.load();
    };
    const auto began = std::chrono::steady_clock::now();
    std::uint64_t first = 0;
    int start = 0;
    heldBack(first, start);
    ASSERT_TRUE(waitForCycles(200));
    std::uint64_t last = 0;
    int end = 0;
    heldBack(last, end);
    const double elapsedMs =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - began).count();
    const auto ran = static_cast<double>(last - first);
    EXPECT_NEAR(static_cast<double>(end - start), ran, 1.0) << end - start << " interrupts in " << ran << " cycles";
    // On its deadlines 1 ms apart: after a stall it catches up on two cycles at most.
    EXPECT_LE(ran, elapsedMs + 3.0) << ran << " cycles in " << elapsedMs << " ms";
    EXPECT_GT(interrupt.cycleInterrupts.load(), 0);
    EXPECT_EQ(hw.getTimingObject()->getCurrentCycleTime(), 1000000u);
    EXPECT_LE(hw.getTimingObject()->getTimeInCycle(), 1000000u);

    hw.releaseMaster();
    Os::waitForSimulatedInterrupts();
    const int atRelease = interrupt.count.load();
    std::this_thread::sleep_for(20ms);
    Os::waitForSimulatedInterrupts();
    EXPECT_EQ(interrupt.count.load(), atRelease) << "no interrupt after the release";
    EXPECT_FALSE(ring.isClockRunning());
}

// A fault from the next cycle hits the cycle the ring runs next, however long its caller was
// held up after it last looked at the ring: here for one to four of the ring's cycles, which
// would have passed by a fault given the number read before.
TEST(FreeRunningRing, AFaultFromTheNextCycleHitsTheCycleThatRunsNextHoweverLongItsCallerWaited)
{
    SercosSim::Ring& ring = install("ring cycle=250us clock=free\ndrive address=1\n");
    MiniMaster master;
    master.hardware().initializeHardware();
    const auto waitForCycle = [&ring](std::uint64_t cycle) {
        const auto deadline = std::chrono::steady_clock::now() + TestCommon::StandingLimit;
        while (ring.cycle() < cycle && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(1ms);
        }
    };
    waitForCycle(1);
    SercosSim::Fault warning;
    warning.kind = SercosSim::FaultKind::class2Diagnosis;
    warning.cycles = 1;
    for (int i = 0; i < 10; ++i) {
        // Held up until the cycle read as the next one has run.
        const std::uint64_t readBefore = ring.cycle() + 1;
        waitForCycle(readBefore + i % 4);
        const std::uint64_t from = ring.injectFaultFromNextCycle(0, warning);
        EXPECT_GT(from, readBefore + i % 4);
        waitForCycle(from);
        const std::vector<SercosSim::FaultLogEntry> log = ring.faultLog();
        EXPECT_NE(std::find(log.begin(), log.end(), SercosSim::FaultLogEntry{from, 0, warning.kind}), log.end())
            << "the fault from cycle " << from << " did not hit it";
    }
}

// A task that runs as the motion task does, on the cycle interrupt: read the cyclic data,
// command the drive, write the cyclic data, end the cycle, serve the service channel.
class MotionLikeTask : public Os::TaskAbstract {
public:
    MotionLikeTask(MiniMaster& master, CycleInterrupt& interrupt)
        : Os::TaskAbstract("MotionTask", 30, 65536), master_(master), interrupt_(interrupt)
    {
    }

    void taskMain(void*) override
    {
        auto& hw = master_.hardware();
        MiniMaster::Drive& drive = master_.drive(0);
        drive.setControl(0xE000);
        std::uint32_t readValue = 0;
        bool reading = false;
        while (isRunning()) {
            interrupt_.waitForEndOfCycle(2000);
            hw.receiveCyclicData();
            if ((drive.status() & 0xC008u) == 0xC008u) {
                lastFeedback.store(drive.position());
                drive.setPosition(static_cast<std::int32_t>(cycles.load() * 100));
            }
            for (auto& each : master_.drives()) {
                std::uint16_t* control = each->mdt.connectionControl();
                *control = SercosSim::nextConnectionControl(*control);
            }
            hw.sendCyclicData();
            hw.processEndOfCycle();
            if (!reading) {
                reading = hw.svcStart(1, ServiceChannelOperation::Read, IDN::ActPos.getIdnNumber(), 7,
                                      reinterpret_cast<std::uint16_t*>(&readValue), 4) == 0;
            } else if (const std::int32_t result = hw.svcPoll(1); result != CoSeMaResult::Busy) {
                reading = false;
                (result == 0 ? readsDone : readsFailed).fetch_add(1);
            }
            cycles.fetch_add(1);
        }
    }

    std::atomic<std::uint32_t> cycles{0};
    std::atomic<std::int32_t> lastFeedback{0};
    std::atomic<int> readsDone{0};
    std::atomic<int> readsFailed{0};

private:
    MiniMaster& master_;
    CycleInterrupt& interrupt_;
};

TEST(FreeRunningRing, RunsBesideAMotionTaskAndATestThread)
{
    SercosSim::Ring& ring = install(FreeRing);
    MiniMaster master;
    auto& hw = master.hardware();
    CycleInterrupt interrupt(*hw.getTimingObject());
    // This host gives the task no real-time guarantee: a missed cycle must not fail the drive.
    master.allowedDataLosses = 1000;
    master.bringUp();
    MotionLikeTask task(master, interrupt);
    task.start();
    ASSERT_TRUE(task.isRunning());

    // Meanwhile another task injects faults and reads what the hardware reports: for 300 ms,
    // and on until the task has run the cycles and reads checked below (a loaded host gives
    // the task fewer of its cycles in a given time).
    const auto until = std::chrono::steady_clock::now() + 300ms;
    const auto deadline = std::chrono::steady_clock::now() + TestCommon::StandingLimit;
    const auto enough = [&task] { return task.cycles.load() > 60u && task.readsDone.load() > 5; };
    std::uint32_t observations = 0;
    while (std::chrono::steady_clock::now() < until ||
           (!enough() && std::chrono::steady_clock::now() < deadline)) {
        SercosSim::Fault warning;
        warning.kind = SercosSim::FaultKind::class2Diagnosis;
        warning.fromCycle = ring.cycle() + 1;
        warning.cycles = 3;
        ring.injectFault(1, warning);
        observations += hw.getDeviceStatusWord(1) & 0x0040u ? 1u : 0u;
        (void)hw.getReadAtErrorsDoubleAtFail();
        (void)hw.getRejectedSlaves();
        (void)hw.checkAndClearInterrupt(1);
        (void)hw.getTimingObject()->getTimeInCycle();
        (void)ring.faultLog().size();
        std::this_thread::sleep_for(5ms);
        ring.clearFaults(1, SercosSim::FaultKind::class2Diagnosis);
    }
    task.stop();
    ASSERT_TRUE(Os::testing::waitForTaskExit(task, TestCommon::StandingLimitMs));
    EXPECT_GT(task.cycles.load(), 60u);
    EXPECT_GT(task.lastFeedback.load(), 0) << "the drive followed; status " << std::hex << master.drive(0).status() << " cycles " << std::dec << task.cycles.load() << " ring " << ring.cycle();
    EXPECT_EQ(task.lastFeedback.load() % 100, 0);
    EXPECT_GT(task.readsDone.load(), 5);
    EXPECT_EQ(task.readsFailed.load(), 0);
    (void)observations;
}

} // namespace
