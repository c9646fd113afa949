// The cycle interrupt on the operating-system stand-in: its semaphores, timer and
// interrupt connection are real; the hardware manager is a fake whose timing answers the
// test sets, or the simulated ring.

#include "Sercos/Master/SercosInterrupt.hpp"

#include "Os/OsFacadeIf.hpp"
#include "Os/SimulatedInterrupt.hpp"
#include "Os/testing/OsTestHooks.hpp"
#include "SercosHw/testing/MiniMaster.hpp"
#include "SercosHw/testing/SercosHwTestHooks.hpp"
#include "SercosSim/Ring.hpp"
#include "SercosSim/Topology.hpp"
#include "Support/Exception.hpp"
#include "common/RingTime.hpp"
#include "fakes/FakeCoSeMaFacade.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <sstream>
#include <thread>

#include "common/TestFileScope.hpp"

namespace ZV_TEST_FILE_NAMESPACE {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using Sercos::Master::SercosInterrupt;
using Sercos::Master::SercosInterruptIf;

// A wait for an interrupt or a timer's edge that comes: it ends when that comes, however long
// a loaded host takes to run the thread that gives it.
constexpr auto LongWaitUs =
    static_cast<unsigned int>(std::chrono::duration_cast<std::chrono::microseconds>(TestCommon::StandingLimit).count());
// A wait that none ends: time for a stray give to show.
constexpr unsigned int NoneComesUs = 2000000;

Os::OsFacadeIf& os() { return Os::OsFacade::getOsInterface(); }

// Returns after the wait for the simulated interrupts, so a test can read the counters or change
// the hardware's answers straight afterwards.
void raiseCycleInterrupts(unsigned int count)
{
    for (unsigned int i = 0; i < count; ++i) {
        Os::raiseSimulatedInterrupt(os().getSercosInterruptNumber());
    }
    Os::waitForSimulatedInterrupts();
}

class SercosInterruptTest : public ::testing::Test {
protected:
    // Any value other than 0 would do: 0 is what the telegram end time reads before the first
    // cycle interrupt.
    SercosInterruptTest() { hardware.timing.timeInCycle = 123456; }

    // Declared before the interrupt object, which refers to it: members are destroyed in reverse
    // order, so the hardware outlives its user.
    Fakes::FakeCoSeMaFacade hardware;
    SercosInterrupt interrupt{os(), hardware};
};

// The cycle time comes in nanoseconds and the time-out goes out in microseconds, rounded down to
// an even number.
TEST(SercosInterruptTimeout, IsTwoCyclesEvenAndNeverZero)
{
    EXPECT_EQ(SercosInterruptIf::twoCycleTimeoutUs(1000000), 2000u);
    EXPECT_EQ(SercosInterruptIf::twoCycleTimeoutUs(250000), 500u);
    // Twice 31250 ns is 62.5 us; the fraction is dropped and 62 is even already.
    EXPECT_EQ(SercosInterruptIf::twoCycleTimeoutUs(31250), 62u);
    EXPECT_EQ(SercosInterruptIf::twoCycleTimeoutUs(1001000), 2002u);
    EXPECT_EQ(SercosInterruptIf::twoCycleTimeoutUs(1001500), 2002u) << "2003 rounded down to even";
    EXPECT_EQ(SercosInterruptIf::twoCycleTimeoutUs(0), 2000u) << "0 counts as 1 ms";
    // Twice 700 ns is 1.4 us, which would round down to 1 and then to the even 0; the result is
    // held at 2 instead.
    EXPECT_EQ(SercosInterruptIf::twoCycleTimeoutUs(700), 2u) << "a time-out of 0 would only poll";
}

TEST_F(SercosInterruptTest, WithoutInterruptsAWaitTimesOutWithoutASwitch)
{
    interrupt.attach();
    const auto start = Clock::now();
    EXPECT_FALSE(interrupt.waitForEndOfCycle(2000));
    // Just a lower bound is checked, since a loaded host may wake the thread much later than the 2
    // ms asked for.
    EXPECT_GE(Clock::now() - start, 2ms);
    EXPECT_FALSE(interrupt.timebaseSwitchedInCurrentCycle()) << "false before, false now";
    EXPECT_FALSE(interrupt.isSercosSimulated());
    EXPECT_EQ(interrupt.getSercosTelegramEndTime(), 0u) << "no cycle interrupt yet";
}

// A change of the wait's result counts as a switch, both ways.
TEST_F(SercosInterruptTest, TheFirstSuccessAfterTimeOutsAndTheFirstTimeOutAfterSuccessesSwitch)
{
    // The object starts as if the last wait had timed out, so these first time-outs are no change.
    interrupt.attach();
    EXPECT_FALSE(interrupt.waitForEndOfCycle(1000));
    EXPECT_FALSE(interrupt.waitForEndOfCycle(1000));
    EXPECT_FALSE(interrupt.timebaseSwitchedInCurrentCycle());

    raiseCycleInterrupts(1);
    EXPECT_TRUE(interrupt.waitForEndOfCycle(LongWaitUs));
    EXPECT_TRUE(interrupt.timebaseSwitchedInCurrentCycle());
    EXPECT_EQ(interrupt.getSercosTelegramEndTime(), 123456u) << "the time in the cycle at the interrupt";

    raiseCycleInterrupts(1);
    EXPECT_TRUE(interrupt.waitForEndOfCycle(LongWaitUs));
    EXPECT_FALSE(interrupt.timebaseSwitchedInCurrentCycle());

    // The waits above used up both interrupts, so nothing is left to end this one.
    EXPECT_FALSE(interrupt.waitForEndOfCycle(1000));
    EXPECT_TRUE(interrupt.timebaseSwitchedInCurrentCycle());
}

TEST_F(SercosInterruptTest, TheSimulatedTimeBaseComesOnlyOnASimulatedBus)
{
    // The two cycle times differ so that getSercosCycleTime shows which base is in use: 1 ms for
    // the hardware, 2 ms for the timer.
    hardware.timing.configuredCycleTime = 2000000;
    hardware.timing.currentCycleTime = 1000000;
    // This is a request; the wait that follows decides on it, and drops it when the bus is not
    // simulated.
    interrupt.switchToConfiguredSercosCycleTime();
    EXPECT_FALSE(interrupt.waitForEndOfCycle(1000));
    EXPECT_FALSE(interrupt.timebaseSwitchedInCurrentCycle()) << "not simulated: nothing changes";
    EXPECT_FALSE(interrupt.isSercosSimulated());
    EXPECT_EQ(interrupt.getSercosCycleTime(), 1000000u) << "the hardware's cycle";

    hardware.simulation = true;
    interrupt.switchToConfiguredSercosCycleTime();
    EXPECT_FALSE(interrupt.isSercosSimulated()) << "only inside the next wait";
    const auto start = Clock::now();
    // The wait on the old base timed out; the timer's first edge is waited for in the same
    // call, and the call reports the time-out.
    EXPECT_FALSE(interrupt.waitForEndOfCycle(1000));
    // The time-out alone would account for 1 ms. Lasting 2 ms or more shows that the call also
    // waited for the timer.
    EXPECT_GE(Clock::now() - start, 2ms) << "the first edge of a 2 ms timer";
    EXPECT_TRUE(interrupt.timebaseSwitchedInCurrentCycle());
    EXPECT_TRUE(interrupt.isSercosSimulated());
    EXPECT_EQ(interrupt.getSercosCycleTime(), 2000000u) << "the timer's period: the configured cycle";
    EXPECT_TRUE(interrupt.waitForEndOfCycle(LongWaitUs));
    EXPECT_TRUE(interrupt.timebaseSwitchedInCurrentCycle()) << "from a time-out to a success";
    EXPECT_TRUE(interrupt.waitForEndOfCycle(LongWaitUs));
    EXPECT_FALSE(interrupt.timebaseSwitchedInCurrentCycle());

    interrupt.switchToDefaultSercosCycleTime();
    // The switch back is again carried out inside the wait. The long time-out gives a timer that
    // was still running the chance to show itself by ending the wait.
    EXPECT_FALSE(interrupt.waitForEndOfCycle(NoneComesUs)) << "back on the Sercos interrupt, none comes";
    EXPECT_TRUE(interrupt.timebaseSwitchedInCurrentCycle());
    EXPECT_FALSE(interrupt.isSercosSimulated());
    EXPECT_EQ(interrupt.getSercosCycleTime(), 1000000u);
}

TEST_F(SercosInterruptTest, InterruptsAreCountedByCause)
{
    interrupt.attach();
    raiseCycleInterrupts(3);
    // Changed only after the first three interrupts have been handled; earlier, some of them could
    // be counted under the wrong cause.
    hardware.timing.cycleInterrupt = false;
    raiseCycleInterrupts(2);

    EXPECT_EQ(interrupt.getCycleInterruptCount(), 3u);
    EXPECT_EQ(interrupt.getOtherInterruptCount(), 2u);
    EXPECT_EQ(interrupt.getCounter(), 5u);
    EXPECT_EQ(hardware.timing.acknowledged.load(), 5u) << "each asked with 1";
    // A time-out of 0 does not block, so success means the semaphore had been given before the
    // call.
    EXPECT_TRUE(interrupt.waitForEndOfCycle(0)) << "the cycle interrupts gave the semaphore";

    std::ostringstream text;
    interrupt.show(text);
    std::ostringstream expected;
    expected << "SercosInterrupt::Show\n=====================\nSercosInterrupt#       = "
             << os().getSercosInterruptNumber()
             << "\nCounter                = 5\nS3Int0Count            = 3\nS3OtherInterrupts      = 2\n";
    // Compares the whole text, so a change to the labels or the layout of show() has to be made
    // here as well.
    EXPECT_EQ(text.str(), expected.str());
}

TEST_F(SercosInterruptTest, ForwardsTheTimingAndStartsAZeroPeriodAtOneMillisecond)
{
    hardware.simulation = true;
    interrupt.setAtEndStartTime();
    interrupt.setDefaultStartTime();
    EXPECT_EQ(hardware.timing.atEndStartTimeCalls.load(), 1u);
    EXPECT_EQ(hardware.timing.defaultStartTimeCalls.load(), 1u);
    EXPECT_EQ(interrupt.getSercosCurrentTimeInCycle(), 123456u);

    hardware.timing.configuredCycleTime = 0;
    interrupt.switchToConfiguredSercosCycleTime();
    // The result does not matter here: the call is needed to carry out the requested switch, after
    // which the timer runs.
    interrupt.waitForEndOfCycle(1000);
    EXPECT_TRUE(interrupt.isSercosSimulated());
    EXPECT_EQ(interrupt.getSercosCycleTime(), 1000000u) << "no busy timer at period 0";
    EXPECT_TRUE(interrupt.waitForEndOfCycle(LongWaitUs));
    // The direct start replaces a period of 0 in the same way as the switch through the configured
    // cycle time does.
    interrupt.startSimulatedSercosCycle(0);
    EXPECT_EQ(interrupt.getSercosCycleTime(), 1000000u);
    interrupt.stopSimulatedSercosCycle();
}

// The handler and the timer may be giving the semaphores right up to the destruction:
// neither runs once the object is gone.
TEST(SercosInterruptLifetime, DestructionWhileTheTimerRunsAndInterruptsComeLeavesNothing)
{
    // Lives outside the loop, so it outlasts the interrupt objects of all rounds and the thread
    // that raises interrupts.
    Fakes::FakeCoSeMaFacade hardware;
    hardware.simulation = true;
    hardware.timing.configuredCycleTime = 250000;
    // Taken before any interrupt object exists; the same count at the end shows that the
    // semaphores and timers of all rounds were released.
    const std::size_t before = Os::testing::liveSyncObjectCount();
    std::atomic<bool> raising{true};
    // Raises interrupts throughout the loop, and so also while an object is being built or
    // destroyed and between two rounds, when none exists.
    std::thread interrupts([&] {
        while (raising) {
            Os::raiseSimulatedInterrupt(os().getSercosInterruptNumber());
            std::this_thread::sleep_for(50us);
        }
    });
    for (int round = 0; round < 20; ++round) {
        auto interrupt = std::make_unique<SercosInterrupt>(os(), hardware);
        interrupt->attach();
        interrupt->switchToConfiguredSercosCycleTime();
        // Carries out the switch, so that the timer is running when the object is destroyed in the
        // next step.
        interrupt->waitForEndOfCycle(LongWaitUs);
        interrupt.reset();
    }
    // The order matters: stop the raising, join the thread, let the interrupts still pending
    // finish, and then count.
    raising = false;
    interrupts.join();
    Os::waitForSimulatedInterrupts();
    EXPECT_EQ(Os::testing::liveSyncObjectCount(), before);
}

TEST(SercosInterruptLifetime, RefusesAHardwareManagerWithoutTimingAndLeavesNothing)
{
    Fakes::FakeCoSeMaFacade hardware;
    hardware.withTiming = false;
    const std::size_t before = Os::testing::liveSyncObjectCount();
    // A constructor that throws gets no destructor call for its object, so whatever it made before
    // the refusal must be released on the way out.
    EXPECT_THROW({ SercosInterrupt refused(os(), hardware); }, Util::Exception);
    EXPECT_EQ(Os::testing::liveSyncObjectCount(), before);
}

// On the simulated ring: each cycle of a ring from CP0 on raises the cycle interrupt, and
// the wait ends with the ring's cycle.
TEST(SercosInterruptOnTheRing, EachRingCycleEndsAWait)
{
    // With a manual clock the ring advances just by step(), so the test decides when a cycle
    // interrupt comes.
    std::istringstream topology("ring cycle=1ms clock=manual\ndrive address=1\n");
    SercosSim::Ring& ring = Sercos::Master::CoSeMa::testing::installRing(SercosSim::Topology::parse(topology));
    Sercos::Master::CoSeMa::testing::MiniMaster master;
    auto& hardware = master.hardware();
    // The bus is brought to CP0 first, because below it the ring's cycles would not raise the
    // interrupt.
    hardware.initializeHardware();
    hardware.prepareCp0Switch();
    hardware.switchToPhase0(1);

    SercosInterrupt interrupt(os(), hardware);
    interrupt.attach();
    EXPECT_EQ(interrupt.getSercosCycleTime(), 1000000u);
    for (int cycle = 0; cycle < 3; ++cycle) {
        // An ASSERT, because without a cycle the wait below would sit out the whole of LongWaitUs.
        ASSERT_EQ(ring.step(1), 1u);
        EXPECT_TRUE(interrupt.waitForEndOfCycle(LongWaitUs)) << "cycle " << cycle;
    }
    // Lets the handler finish before its counter is read.
    Os::waitForSimulatedInterrupts();
    EXPECT_EQ(interrupt.getCycleInterruptCount(), 3u);
    EXPECT_FALSE(interrupt.waitForEndOfCycle(2000)) << "no cycle, no interrupt";
}

} // namespace
