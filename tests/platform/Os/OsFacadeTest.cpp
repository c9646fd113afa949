#include "Os/Atomic.hpp"
#include "Os/OsFacadeIf.hpp"
#include "Os/SemaphoreDebug.hpp"
#include "Os/SimulatedInterrupt.hpp"
#include "Os/TaskAbstract.hpp"
#include "Os/TaskBlocker.hpp"
#include "Os/testing/OsTestHooks.hpp"
#include "common/TestFileScope.hpp"

#include "common/AllocationCounter.hpp"
#include "common/TestWaits.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <sstream>
#include <thread>
#include <vector>

namespace ZV_TEST_FILE_NAMESPACE {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

Os::OsFacadeIf& os() { return Os::OsFacade::getOsInterface(); }

// A time-out (microseconds) that no loaded host reaches: the wait ends when what it waits for
// comes.
constexpr auto LongWaitUs =
    static_cast<unsigned int>(std::chrono::duration_cast<std::chrono::microseconds>(TestCommon::StandingLimit).count());

// Deletes facade objects through the facade, as the module does.
template <typename T, void (Os::OsFacadeIf::*Delete)(T*)>
struct FacadeDeleter {
    void operator()(T* object) const { (os().*Delete)(object); }
};
using MutexPtr = std::unique_ptr<Os::MutexIf, FacadeDeleter<Os::MutexIf, &Os::OsFacadeIf::deleteMutex>>;
using SemaphorePtr =
    std::unique_ptr<Os::BinarySemaphoreIf, FacadeDeleter<Os::BinarySemaphoreIf, &Os::OsFacadeIf::deleteSemaphore>>;
using TimerPtr = std::unique_ptr<Os::TimerIf, FacadeDeleter<Os::TimerIf, &Os::OsFacadeIf::deleteTimer>>;

TEST(OsMutex, IsRecursiveAndNeedsAsManyUnlocks)
{
    MutexPtr mutex(os().createMutex("axis lock"));
    ASSERT_EQ(mutex->lock(), 0);
    ASSERT_EQ(mutex->lock(), 0);
    ASSERT_EQ(mutex->take(), 0);
    EXPECT_EQ(mutex->getName(), "axis lock");

    std::atomic<int> otherResult{-2};
    auto tryFromOtherThread = [&] {
        std::thread([&] { otherResult = mutex->take(0); }).join();
        return otherResult.load();
    };
    EXPECT_NE(tryFromOtherThread(), 0);

    EXPECT_EQ(mutex->unlock(), 0);
    EXPECT_EQ(mutex->give(), 0);
    EXPECT_NE(tryFromOtherThread(), 0) << "still held once";
    EXPECT_EQ(mutex->unlock(), 0);

    std::thread([&] {
        otherResult = mutex->take(0);
        if (otherResult == 0) {
            mutex->give();
        }
    }).join();
    EXPECT_EQ(otherResult.load(), 0);
}

TEST(OsMutex, UnlockByNonHolderFails)
{
    MutexPtr mutex(os().createMutex("DeviceLock"));
    EXPECT_NE(mutex->unlock(), 0);
    ASSERT_EQ(mutex->lock(), 0);
    std::atomic<int> result{0};
    std::thread([&] { result = mutex->unlock(); }).join();
    EXPECT_NE(result.load(), 0);
    EXPECT_EQ(mutex->unlock(), 0);
}

TEST(OsMutex, TimedTakeGivesUpWhileAnotherHolds)
{
    MutexPtr mutex(os().createMutex("svcLock"));
    std::atomic<bool> held{false};
    std::atomic<bool> release{false};
    std::thread holder([&] {
        mutex->lock();
        held = true;
        while (!release) {
            std::this_thread::sleep_for(1ms);
        }
        mutex->unlock();
    });
    while (!held) {
        std::this_thread::sleep_for(1ms);
    }
    const auto start = Clock::now();
    EXPECT_NE(mutex->take(20000), 0);
    EXPECT_GE(Clock::now() - start, 15ms);
    release = true;
    holder.join();
    EXPECT_EQ(mutex->take(20000), 0);
    mutex->give();
}

// Several threads fighting for one lock: each waits (forever, or with a time-out long
// enough) until it is given, and no two hold it at once.
TEST(OsMutex, ExcludesAndWakesContendingThreads)
{
    MutexPtr mutex(os().createMutex("axis lock"));
    constexpr int Threads = 4;
    constexpr int Rounds = 20000;
    long counter = 0; // guarded by the mutex only
    std::atomic<int> inside{0};
    std::atomic<int> overlaps{0};
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < Threads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < Rounds; ++i) {
                // Every other thread waits with a time-out, the rest forever.
                if (mutex->take(t % 2 == 0 ? Os::WaitForever : LongWaitUs) != 0) {
                    ++failures;
                    continue;
                }
                if (inside.fetch_add(1) != 0) {
                    ++overlaps;
                }
                ++counter;
                if (i % 1000 == 0) {
                    std::this_thread::yield(); // let the others queue up behind it
                }
                inside.fetch_sub(1);
                if (mutex->give() != 0) {
                    ++failures;
                }
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(overlaps.load(), 0);
    EXPECT_EQ(counter, long{Threads} * Rounds);
}

TEST(OsMutex, InjectedFailuresHitOnlyTheNamedMutex)
{
    MutexPtr target(os().createMutex("distributor lock"));
    MutexPtr bystander(os().createMutex("Parameter list lock"));
    Os::testing::injectMutexFailure("distributor lock", Os::testing::MutexOperation::lock);
    Os::testing::injectMutexFailure("distributor lock", Os::testing::MutexOperation::unlock);

    EXPECT_EQ(bystander->lock(), 0);
    EXPECT_EQ(bystander->unlock(), 0);
    EXPECT_EQ(target->lock(), -1);
    EXPECT_EQ(target->lock(), 0) << "one failure only";
    EXPECT_EQ(target->unlock(), -1);

    // The failed unlock still released it: another thread can take it.
    std::atomic<int> result{-2};
    std::thread([&] {
        result = target->take(0);
        if (result == 0) {
            target->give();
        }
    }).join();
    EXPECT_EQ(result.load(), 0);
    Os::testing::clearMutexFailures();
}

// A failure meant for one task: another task's takes and gives of the mutex go on as before,
// and allocate nothing while it is pending (the motion task must not).
TEST(OsMutex, AFailureInjectedForOneThreadHitsThatThreadAlone)
{
    MutexPtr target(os().createMutex("distributor lock"));
    Os::testing::injectMutexFailureOnThisThread("distributor lock", Os::testing::MutexOperation::lock, 2);
    std::atomic<int> other{-2};
    std::size_t allocations = 1;
    std::thread([&] {
        TestSupport::AllocationCounter counter;
        other = target->lock();
        if (other == 0) {
            target->unlock();
        }
        allocations = counter.count();
    }).join();
    EXPECT_EQ(other.load(), 0);
    EXPECT_EQ(allocations, 0u);
    EXPECT_EQ(target->lock(), -1);
    Os::testing::clearMutexFailuresOfThisThread();
    EXPECT_EQ(target->lock(), 0) << "cleared before its second failure";
    EXPECT_EQ(target->unlock(), 0);
}

// A test holds one task at a named lock while others act behind it: before the task takes
// it (the lock stays free meanwhile) or once it has given it (the object may even go), and
// only the arming task, only at its own pass of that name, after the passes it skips.
TEST(OsLockHold, HoldsTheArmingThreadAtItsPassOfTheNamedLockUntilReleased)
{
    MutexPtr mutex(os().createMutex("DeviceLock"));
    SemaphorePtr semaphore(os().createBinarySemaphore(1, "allSafeNodesLock"));
    SemaphorePtr other(os().createBinarySemaphore(1, "localSafeNodeLock"));

    // Before a take: the second take of the mutex; the mutex is free while it is held. A
    // take of the mutex held already, and a give that does not let it go, are no passes.
    std::atomic<int> steps{0};
    std::thread task([&] {
        Os::testing::holdThisThreadAt("DeviceLock", Os::testing::HoldPoint::beforeTake, 1);
        for (int i = 0; i < 3; ++i) {
            if (mutex->take(Os::WaitForever) == 0) {
                EXPECT_EQ(mutex->take(Os::WaitForever), 0);
                ++steps;
                mutex->give();
                mutex->give();
            }
        }
    });
    ASSERT_TRUE(Os::testing::waitUntilHeld(10000));
    EXPECT_EQ(steps.load(), 1);
    std::thread([&] {
        // Another task passes the same name unheld.
        EXPECT_EQ(mutex->take(0), 0);
        mutex->give();
    }).join();
    Os::testing::releaseHeldThread();
    task.join();
    EXPECT_EQ(steps.load(), 3);

    // After a give: the semaphore is given and may be deleted before the task goes on.
    std::atomic<bool> given{false};
    task = std::thread([&] {
        Os::testing::holdThisThreadAt("allSafeNodesLock", Os::testing::HoldPoint::afterGive);
        EXPECT_EQ(other->take(0), 0);
        other->give();
        EXPECT_EQ(semaphore->take(0), 0);
        semaphore->give();
        given = true;
    });
    ASSERT_TRUE(Os::testing::waitUntilHeld(10000));
    EXPECT_FALSE(given.load());
    EXPECT_EQ(semaphore->take(0), 0) << "given before the hold";
    semaphore.reset();
    Os::testing::releaseHeldThread();
    task.join();
    EXPECT_TRUE(given.load());

    // Released before it is reached: the task passes.
    task = std::thread([&] {
        Os::testing::holdThisThreadAt("localSafeNodeLock", Os::testing::HoldPoint::beforeTake);
        Os::testing::releaseHeldThread();
        EXPECT_EQ(other->take(0), 0);
        other->give();
    });
    task.join();
    EXPECT_FALSE(Os::testing::waitUntilHeld(0));
}

TEST(OsBinarySemaphore, TimeoutZeroOnlyTakesAPendingGive)
{
    SemaphorePtr semaphore(os().createBinarySemaphore(0, "endOfSercosCycleSemaphore"));
    EXPECT_NE(semaphore->take(0), 0);
    semaphore->give();
    semaphore->give(); // binary: a second give is not counted
    EXPECT_EQ(semaphore->take(0), 0);
    EXPECT_NE(semaphore->take(0), 0);

    SemaphorePtr initiallyGiven(os().createBinarySemaphore(1, "given"));
    EXPECT_EQ(initiallyGiven->take(0), 0);
}

TEST(OsBinarySemaphore, TakeTimesOutAndWakesOnGiveFromAnotherThread)
{
    SemaphorePtr semaphore(os().createBinarySemaphore(0, "waitForDisablingFinishedSemaphore"));
    const auto start = Clock::now();
    EXPECT_NE(semaphore->take(20000), 0);
    EXPECT_GE(Clock::now() - start, 15ms);

    std::thread giver([&] {
        std::this_thread::sleep_for(5ms);
        semaphore->give();
    });
    EXPECT_EQ(semaphore->take(Os::WaitForever), 0);
    giver.join();
}

// Several threads asleep on one semaphore: each give wakes one of them, none is left asleep
// once there have been as many gives as takers, and none takes a give twice.
TEST(OsBinarySemaphore, EachGiveWakesOneOfSeveralWaiters)
{
    SemaphorePtr semaphore(os().createBinarySemaphore(0, "taskDoneSemaphore"));
    constexpr int Waiters = 4;
    constexpr int Rounds = 2000;
    std::atomic<int> taken{0};
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < Waiters; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < Rounds; ++i) {
                // Every other thread waits with a time-out, the rest forever.
                if (semaphore->take(t % 2 == 0 ? Os::WaitForever : LongWaitUs) != 0) {
                    ++failures;
                }
                ++taken;
            }
        });
    }
    for (int give = 1; give <= Waiters * Rounds; ++give) {
        semaphore->give();
        // A binary semaphore holds one give: the next follows once this one was taken.
        while (taken.load() < give && failures.load() == 0) {
            std::this_thread::yield();
        }
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(taken.load(), Waiters * Rounds);
    EXPECT_NE(semaphore->take(0), 0);
}

// A give that meets a take timing out is not lost: the take has it or it stays given.
TEST(OsBinarySemaphore, AGiveAtTheTimeOutIsNotLost)
{
    SemaphorePtr semaphore(os().createBinarySemaphore(0, "endOfSimulatedCycleSemaphore"));
    int lostGives = 0;
    for (int round = 0; round < 500; ++round) {
        std::thread giver([&] {
            std::this_thread::sleep_for(std::chrono::microseconds(20 + round % 60));
            semaphore->give();
        });
        const bool took = semaphore->take(50) == 0;
        giver.join();
        if (!took && semaphore->take(0) != 0) {
            ++lostGives;
        }
    }
    EXPECT_EQ(lostGives, 0);
}

// The motion task ends by giving a semaphore whose taker deletes it at once: the give must
// be done with the semaphore by the time the take returns.
TEST(OsBinarySemaphore, TheTakerMayDeleteItAsSoonAsItIsTaken)
{
    for (int round = 0; round < 200; ++round) {
        Os::BinarySemaphoreIf* semaphore = os().createBinarySemaphore(0, "motionTaskEnded");
        std::thread giver([semaphore] { semaphore->give(); });
        EXPECT_EQ(semaphore->take(Os::WaitForever), 0);
        os().deleteSemaphore(semaphore);
        giver.join();
    }
}

TEST(OsNamedSemaphore, NeverBlocksASecondTaker)
{
    Os::NamedSemaphoreIf* guard = os().createNamedSemaphore("modificationAllowed");
    EXPECT_NE(guard->getState(), Os::NamedSemaphoreIf::StateGiven);
    guard->give();
    EXPECT_EQ(guard->getState(), 3);
    EXPECT_EQ(guard->take(), 0);
    EXPECT_NE(guard->take(), 0);
    EXPECT_NE(guard->getState(), 3);
    os().deleteNamedSemaphore(guard);
}

TEST(OsTimer, GivesItsSemaphoreEveryPeriod)
{
    SemaphorePtr semaphore(os().createBinarySemaphore(0, "endOfSimulatedCycleSemaphore"));
    TimerPtr timer(os().createTimer());
    EXPECT_NE(timer->start(0, semaphore.get()), 0);
    EXPECT_NE(timer->start(1000000, nullptr), 0);

    ASSERT_EQ(timer->start(2000000, semaphore.get()), 0);
    EXPECT_EQ(timer->getPeriod(), 2000000u);
    const auto start = Clock::now();
    int periods = 0;
    while (periods < 20 && semaphore->take(LongWaitUs) == 0) {
        ++periods;
    }
    const auto elapsed = Clock::now() - start;
    EXPECT_EQ(periods, 20);
    // 20 periods of 2 ms: never faster than the period allows; bounded above only against a
    // period a thousand times too long (40 s), which a loaded host does not stretch them to.
    EXPECT_GE(elapsed, 36ms);
    EXPECT_LT(elapsed, 20s);

    timer->stop();
    semaphore->take(0);
    EXPECT_NE(semaphore->take(10000), 0) << "a stopped timer gives nothing";
}

// The deadline is recorded before the give: whoever the give wakes finds the deadline
// that woke it, one period after the one before.
TEST(OsTimer, RecordsTheDeadlineOfEachGiveBeforeIt)
{
    SemaphorePtr semaphore(os().createBinarySemaphore(0, "endOfSimulatedCycleSemaphore"));
    TimerPtr timer(os().createTimer());
    EXPECT_EQ(Os::testing::lastTimerDeadlineNs(*timer), 0) << "no give yet";
    ASSERT_EQ(timer->start(1000000, semaphore.get()), 0);

    std::vector<std::int64_t> deadlines;
    for (int i = 0; i < 5; ++i) {
        ASSERT_EQ(semaphore->take(LongWaitUs), 0);
        // Read before the clock: on a loaded host the next give may already have come.
        const std::int64_t deadline = Os::testing::lastTimerDeadlineNs(*timer);
        const std::int64_t woken =
            std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
        EXPECT_GE(woken, deadline) << "woken after the deadline";
        EXPECT_GE(Os::testing::lastTimerDeadlineNs(), deadline) << "the latest of any timer";
        deadlines.push_back(deadline);
    }
    timer->stop();
    for (std::size_t i = 1; i < deadlines.size(); ++i) {
        // Consecutive gives are a period apart (more when a stall made it skip periods). A
        // give that came between a wake-up and its read wakes the next take at once, which
        // then reads the same deadline again.
        const std::int64_t apart = deadlines[i] - deadlines[i - 1];
        EXPECT_TRUE(apart == 0 || apart >= 1000000) << apart;
    }
    EXPECT_GE(deadlines.back() - deadlines.front(), 2000000) << "five gives span at least two periods";
}

TEST(OsSystemTime, CountsOnlyOnceStartedAndConvertsTicks)
{
    std::unique_ptr<Os::SystemTimeIf> time(os().createSystemTime());
    EXPECT_FALSE(time->isRunning());
    EXPECT_EQ(time->getTicks(), 0u);
    time->start();
    EXPECT_TRUE(time->isRunning());
    const std::uint32_t first = time->getTicks();
    std::this_thread::sleep_for(2ms);
    const std::uint32_t elapsedTicks = time->getTicks() - first; // wraps like the hardware counter
    EXPECT_GE(time->ticksToNanoseconds(elapsedTicks), 1500000u);
    EXPECT_EQ(time->ticksToNanoseconds(0xFFFFFFFFu), 0xFFFFFFFFull * time->ticksToNanoseconds(1));

    std::unique_ptr<Os::SystemTimeIf> source(os().createTimeSource());
    EXPECT_FALSE(source->isRunning());
}

class CountingTask : public Os::TaskAbstract {
public:
    CountingTask() : Os::TaskAbstract("CountingTask", 230, 20480) {}
    void taskMain(void*) override
    {
        while (isRunning()) {
            ++passes;
            std::this_thread::sleep_for(1ms);
        }
    }
    std::atomic<int> passes{0};
};

TEST(OsTask, StartsOnItsOwnThreadAndEndsAfterStop)
{
    CountingTask task;
    EXPECT_EQ(task.getPriority(), 230u);
    EXPECT_FALSE(task.isRunning());
    task.start();
    EXPECT_TRUE(task.isRunning());
    (void)TestCommon::waitUntil([&] { return task.passes >= 3; });
    EXPECT_GE(task.passes.load(), 3);
    EXPECT_NE(task.getIdentifier(), nullptr);
    task.stop();
    EXPECT_TRUE(Os::testing::waitForTaskExit(task, TestCommon::StandingLimitMs));

    // The same task object can be started again.
    task.start();
    task.stop();
    EXPECT_TRUE(Os::testing::waitForTaskExit(task, TestCommon::StandingLimitMs));
}

TEST(OsTask, DefaultsAndDescription)
{
    class Idle : public Os::TaskAbstract {
    public:
        Idle() : Os::TaskAbstract("SercosMasterStateMachine") {}
        void taskMain(void*) override {}
    } task;
    EXPECT_EQ(task.getPriority(), 240u);
    EXPECT_EQ(task.getStackSize(), 20480u);
    std::ostringstream text;
    text << task;
    std::ostringstream expected;
    expected << "SercosMasterStateMachine (TaskAbstract)\npriority = 240\nstackSize = 20480\nidentifier = "
             << static_cast<void*>(nullptr) << "\nisRunning = 0\n";
    EXPECT_EQ(text.str(), expected.str());
}

TEST(OsTaskBlocker, WakesEarlyOrTimesOut)
{
    Os::TaskBlocker blocker;
    blocker.initializeTaskDoneSemaphore(os());

    blocker.blockWithTimeoutMs(10);
    EXPECT_TRUE(blocker.hasTimedOut());

    std::thread waker([&] {
        std::this_thread::sleep_for(5ms);
        blocker.quitWaitingForTimeout();
    });
    blocker.blockWithTimeoutMs(TestCommon::StandingLimitMs);
    waker.join();
    EXPECT_FALSE(blocker.hasTimedOut()) << "woken";

    // A wake-up that comes before the wait is not lost.
    blocker.quitWaitingForTimeout();
    blocker.blockWithTimeoutMs(5000);
    EXPECT_FALSE(blocker.hasTimedOut());
}

// A test may have the semaphores of a name count a clock of its own (a simulated ring's time):
// a take then ends by its time-out once that clock has gone on by it, not the steady clock; a
// give still ends it at once, a time-out of 0 only takes a give already made, and the
// semaphores of other names keep the steady clock.
TEST(OsBinarySemaphore, TheTimeOutsOfANameCountTheTestsClockWhereOneIsSet)
{
    SemaphorePtr counted(os().createBinarySemaphore(0, "countedSemaphore"));
    SemaphorePtr other(os().createBinarySemaphore(0, "otherSemaphore"));
    std::atomic<std::uint64_t> nowNs{1000};
    Os::testing::countSemaphoreTimeoutsIn("countedSemaphore", [&nowNs] { return nowNs.load(); });

    std::atomic<bool> ended{false};
    int taken = 0;
    std::thread taker([&] {
        taken = counted->take(50000);
        ended = true;
    });
    EXPECT_EQ(other->take(10000), -1) << "on the steady clock";
    // Past its time-out on the steady clock, not on the test's.
    std::this_thread::sleep_for(100ms);
    EXPECT_FALSE(ended.load());
    nowNs += 49000000;
    std::this_thread::sleep_for(20ms);
    EXPECT_FALSE(ended.load());
    nowNs += 1000000;
    taker.join();
    EXPECT_EQ(taken, -1);

    std::thread giver([&] { counted->give(); });
    EXPECT_EQ(counted->take(50000), 0) << "given, the test's clock standing still";
    giver.join();
    EXPECT_EQ(counted->take(0), -1);

    // A task blocker's semaphore by its name.
    Os::TaskBlocker blocker;
    blocker.initializeTaskDoneSemaphore(os());
    Os::testing::countSemaphoreTimeoutsIn(Os::testing::TaskBlockerSemaphore, [&nowNs] { return nowNs.load(); });
    std::thread waiter([&] { blocker.blockWithTimeoutMs(5); });
    std::this_thread::sleep_for(20ms);
    nowNs += 5000000;
    waiter.join();
    EXPECT_TRUE(blocker.hasTimedOut());

    Os::testing::countSemaphoreTimeoutsIn("countedSemaphore", {});
    Os::testing::countSemaphoreTimeoutsIn(Os::testing::TaskBlockerSemaphore, {});
    EXPECT_EQ(counted->take(10000), -1) << "the steady clock again";
}

TEST(OsAtomic, PostIncrementReturnsThePreviousValue)
{
    Os::Atomic counter;
    counter.set(7);
    EXPECT_EQ(counter++, 7u);
    EXPECT_EQ(static_cast<unsigned int>(counter), 8u);
    counter.subtract(8);
    EXPECT_EQ(static_cast<unsigned int>(counter), 0u);

    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 10000; ++i) {
                counter++;
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(static_cast<unsigned int>(counter), 40000u);
}

class CountingInterrupt : public Os::InterruptIf {
public:
    void processInterrupt(void* argument) override { ++*static_cast<std::atomic<int>*>(argument); }
};

TEST(OsInterrupt, ConnectedHandlerRunsForItsNumberOnly)
{
    CountingInterrupt handler;
    std::atomic<int> count{0};
    const unsigned int number = os().getSercosInterruptNumber();
    ASSERT_EQ(os().connectInterrupt(number, &handler, &count), 0);
    EXPECT_EQ(os().routeInterruptToCore(number, Os::CpuIf::Core1), 0);
    Os::raiseSimulatedInterrupt(number);
    Os::raiseSimulatedInterrupt(number);
    Os::raiseSimulatedInterrupt(number + 1);
    Os::waitForSimulatedInterrupts();
    EXPECT_EQ(count.load(), 2);

    ASSERT_EQ(os().disconnectInterrupt(number), 0);
    Os::raiseSimulatedInterrupt(number);
    Os::waitForSimulatedInterrupts();
    EXPECT_EQ(count.load(), 2);
}

TEST(OsSemaphoreDebug, ListsLiveObjectsWithTheirHolders)
{
    MutexPtr mutex(os().createMutex("userTaskToRtpInteractionMutex"));
    SemaphorePtr semaphore(os().createBinarySemaphore(0, "taskDoneSemaphore"));
    mutex->lock();
    std::ostringstream listing;
    Os::SemaphoreDebug::showSemaphoreList(listing);
    mutex->unlock();
    const std::string text = listing.str();
    EXPECT_NE(text.find("\"userTaskToRtpInteractionMutex\" held by thread"), std::string::npos) << text;
    EXPECT_NE(text.find("\"taskDoneSemaphore\" empty"), std::string::npos) << text;

    const std::size_t before = Os::testing::liveSyncObjectCount();
    mutex.reset();
    EXPECT_EQ(Os::testing::liveSyncObjectCount(), before - 1);
}

} // namespace
