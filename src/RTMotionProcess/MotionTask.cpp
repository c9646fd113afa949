/*
 * Runs the motion cycle in a task loop and works out afterwards how its work fitted into the
 * Sercos cycle. Each pass stores the cycle time, waits for the end of the cycle, times the
 * processing and turns the elapsed time into a load, an idle time and, on an overrun, a log entry
 * within a budget. The cycle time has to be stored first, as the wait's timeout and the later
 * divisions use it. The figures lie in atomics for readers on other tasks, and a semaphore tells
 * the stopping side that the loop has ended.
 */
#include "RTMotionProcess/MotionTask.hpp"

#include "Cds/CdsLogger.hpp"
#include "Os/OsFacadeIf.hpp"
#include "RTMotionProcess/MotionCycleIf.hpp"
#include "Sercos/Master/SercosInterruptIf.hpp"
#include "Support/Exception.hpp"
#include "Util/Trace.hpp"

#include <algorithm>
#include <limits>
#include <ostream>

namespace RTMotionProcess {

namespace {

constexpr int MotionTrace = 9;

// Tested in the order of the arguments; returns the name of the task.
const char* checkArguments(const Os::OsFacadeIf* os, const MotionCycleIf* motionCycle,
                           const Sercos::Master::SercosInterruptIf* interrupt)
{
    // Called from the base class initialiser, so a null pointer throws before os is dereferenced
    // for the system time and for os_.
    if (os == nullptr) {
        throw Util::Exception("osFacadeInst = NULL in MotionTask::MotionTask\n");
    }
    if (motionCycle == nullptr) {
        throw Util::Exception("motionCycleInst = NULL in MotionTask::MotionTask\n");
    }
    if (interrupt == nullptr) {
        throw Util::Exception("interruptInst = NULL in MotionTask::MotionTask\n");
    }
    return "MotionTask";
}

std::int32_t clampToInt32(std::int64_t value)
{
    // A plain narrowing would wrap: 3000000000 becomes 2147483647 here, not a negative number.
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(value, std::numeric_limits<std::int32_t>::min(),
                                                               std::numeric_limits<std::int32_t>::max()));
}

} // namespace

MotionTask::MotionTask(Os::OsFacadeIf* os, MotionCycleIf* motionCycle, Sercos::Master::SercosInterruptIf* interrupt)
    : MotionTaskAbstract(checkArguments(os, motionCycle, interrupt)), motionCycle_(motionCycle),
      interrupt_(interrupt), systemTime_(os->createSystemTime()), os_(*os)
{
    setPriority(TaskPriority);
    setStackSize(TaskStackSize);
    // Tested before the semaphore is created: when a constructor throws, the destructor that
    // deletes the semaphore does not run.
    if (!systemTime_) {
        throw Util::Exception("systemTime = NULL in MotionTask::MotionTask\n");
    }
    ended_ = os_.createBinarySemaphore(0, "motionTaskEnded");
    if (ended_ == nullptr) {
        throw Util::Exception("motionTaskEnded = NULL in MotionTask::MotionTask\n");
    }
}

MotionTask::~MotionTask()
{
    stopAndWait();
    // Only after the wait, because taskMain still gives this semaphore as its last step.
    os_.deleteSemaphore(ended_);
}

void MotionTask::start()
{
    // Stays true after a bare stop(); only stopAndWait clears it, so until then another start does
    // nothing.
    if (started_) {
        return;
    }
    started_ = true;
    Os::TaskAbstract::start();
    if (!isRunning()) {
        started_ = false; // not spawned: taskMain will not run
    }
}

void MotionTask::stopAndWait()
{
    stop();
    // Without a spawned task nobody gives the semaphore and the take would block forever. A second
    // call finds the flag cleared and returns at once.
    if (started_) {
        (void)ended_->take(Os::WaitForever);
        started_ = false;
    }
}

void MotionTask::taskMain(void* /*argument*/)
{
    if (!systemTime_->isRunning()) {
        systemTime_->start();
    }
    do {
        // Caught inside the loop, so that a failed cycle does not end the task. An exception
        // leaving taskMain would also skip the give that stopAndWait waits for.
        try {
            runCycle();
        } catch (const Util::Exception& e) {
            ZV_TRACE_FATAL(MotionTrace) << "MotionTask: exception not handled in the cycle " << e.what();
        } catch (...) {
            ZV_TRACE_FATAL(MotionTrace) << "MotionTask: foreign exception not handled in the cycle";
        }
    } while (isRunning());
    // The last touch of the object: the waiter may delete it at once.
    ended_->give();
}

void MotionTask::runCycle()
{
    const std::uint32_t reported = interrupt_->getSercosCycleTime();
    // A reported 0 is replaced by the default, because the load and the overrun are divided by
    // this value.
    cycleTime_.store(reported != 0 ? reported : Sercos::Master::SercosInterruptIf::DefaultCycleTimeNs,
                     std::memory_order_relaxed);
    waitForCommunicationCycleStart();
    // Taken after the wait, so the measured time holds the processing alone.
    const std::uint32_t start = systemTime_->getTicks();
    motionCycle_->processCyclicData(!lastWaitResult_.load(std::memory_order_relaxed),
                                    interrupt_->timebaseSwitchedInCurrentCycle());
    const std::uint64_t elapsed = systemTime_->ticksToNanoseconds(systemTime_->getTicks() - start);
    evaluateCycle(elapsed);
}

void MotionTask::waitForCommunicationCycleStart()
{
    const unsigned int timeout = Sercos::Master::SercosInterruptIf::twoCycleTimeoutUs(getCycleTime());
    lastWaitResult_.store(interrupt_->waitForEndOfCycle(timeout), std::memory_order_relaxed);
}

void MotionTask::evaluateCycle(std::uint64_t elapsedNs)
{
    // With the cable pulled nothing more is logged until the logger is switched on again.
    if (motionCycle_->getMotionErrCntReadAtNoLinkAttached() != 0) {
        // Done before the timings, so this cycle's overrun is already kept out of the log. It is
        // repeated in each cycle while the count is not 0, which also undoes an activation made
        // meanwhile.
        deactivateCycleTimeViolationLogger();
    }
    // A timed-out wait stands for two cycles.
    const double work = getLastWaitResult() ? static_cast<double>(elapsedNs) : static_cast<double>(elapsedNs) / 2.0;
    // With a cycle of 1000 us, 600 us of work give 60 percent, or 30 percent after a timed-out
    // wait.
    taskLoad_.store(work / static_cast<double>(getCycleTime()) * 100.0, std::memory_order_relaxed);
    calculateSercosTimings(elapsedNs);
}

void MotionTask::calculateSercosTimings(std::uint64_t elapsedNs)
{
    const std::uint32_t end = interrupt_->getSercosTelegramEndTime();
    // The idle time and its lowest value then keep what an earlier cycle stored.
    if (end == 0 || interrupt_->isSercosSimulated()) {
        return;
    }
    const std::uint32_t now = interrupt_->getSercosCurrentTimeInCycle();
    // 64 bits: a cycle that overran by seconds must not wrap.
    const std::int64_t cycle = getCycleTime();
    // Capped at half the 64-bit range, so that adding the time in the cycle below cannot overflow.
    const auto elapsed = static_cast<std::int64_t>(std::min<std::uint64_t>(
        elapsedNs, static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max() / 2)));
    const bool economic = motionCycle_->runInEconomicModusDuringNonOperational();

    std::int64_t idle = 0;
    if (now > end) {
        if (cycle > elapsed) {
            idle = cycle - now;
        } else {
            // Whole cycles beyond the first, plus the time already spent in the current one: a
            // cycle of 1000 us, 2300 us elapsed and now at 300 us give (2 - 1) * 1000 + 300 = 1300
            // us.
            const std::int64_t overrun = (elapsed / cycle - 1) * cycle + now;
            idle = -overrun;
            // In economic mode this overrun shows only as a negative idle time; it is neither
            // logged nor counted.
            if (!economic) {
                logCycleTimeViolation(overrun);
            }
        }
    } else if (economic) {
        // Here only the duration of the work counts, not the position in the cycle: 1200 us of
        // work in a 1000 us cycle are an overrun of 200 us.
        if (cycle > elapsed) {
            idle = cycle - elapsed;
        } else {
            const std::int64_t overrun = elapsed - cycle;
            logCycleTimeViolation(overrun);
            idle = -overrun;
        }
    } else {
        // The work ended in a later cycle than the telegrams.
        const std::int64_t overrun = (elapsed - elapsed % cycle) + now;
        // Reported even if the work was shorter than a cycle: 900 us elapsed and now at 50 us give
        // 0 + 50 = 50 us.
        logCycleTimeViolation(overrun);
        idle = -overrun;
    }

    // The division drops the fraction towards zero, so an overrun below 1 us ends up as idle time
    // 0.
    const std::int32_t idleUs = clampToInt32(idle / 1000);
    idleTime_.store(idleUs, std::memory_order_relaxed);
    if (idleUs < lowestIdleTime_.load(std::memory_order_relaxed)) {
        lowestIdleTime_.store(idleUs, std::memory_order_relaxed);
    }
}

void MotionTask::logCycleTimeViolation(std::int64_t overrunNs)
{
    if (!loggerActive_.load(std::memory_order_relaxed)) {
        return;
    }
    const std::int32_t overrunUs = clampToInt32(overrunNs / 1000);
    const bool simulated = interrupt_->isSercosSimulated();
    const std::uint32_t counter = violationCounter_.load(std::memory_order_relaxed);
    // The counter moves only together with a logged error, so it stops at the budget; later
    // overruns go to the verbose trace alone.
    if (counter < messageBudget_.load(std::memory_order_relaxed)) {
        ZV_TRACE_ERROR(MotionTrace) << "RTMP time exceeds the Sercos Cycle for " << overrunUs << " us"
                                    << " ---Simulated Sercos Present =  " << simulated;
        Cds::CdsLogger* logger = Cds::CdsLogger::getInst();
        logger->logFromDictionary(Cds::DiagnosticMessageUsage::NoDiagnostic,
                                  Cds::MessageDictionary::RtmpTimeExceedsSercosCycle, overrunUs);
        violationCounter_.store(counter + 1, std::memory_order_relaxed);
        // True just once per budget: the 20th message is followed by the notice that further ones
        // are blocked.
        if (counter + 1 == messageBudget_.load(std::memory_order_relaxed)) {
            logger->logFromDictionary(Cds::DiagnosticMessageUsage::NoDiagnostic,
                                      Cds::MessageDictionary::RtmpTimeExceededMessageBlocked);
        }
    } else {
        ZV_TRACE_VERBOSE(MotionTrace) << "RTMP time exceeds the Sercos Cycle for " << overrunUs << " us"
                                      << " ---Simulated Sercos Present =  " << simulated;
    }
}

double MotionTask::getMotionCycleTaskLoadOfLastCycle() const { return taskLoad_.load(std::memory_order_relaxed); }

std::int32_t MotionTask::getLowestIdleTimeOnSercosCycleEver()
{
    return lowestIdleTime_.load(std::memory_order_relaxed);
}

std::int32_t MotionTask::getIdleTimeOnSercosInLastCycle() { return idleTime_.load(std::memory_order_relaxed); }

std::uint32_t MotionTask::getCycleTimeViolationCounter() { return violationCounter_.load(std::memory_order_relaxed); }

void MotionTask::resetCycleTimeViolationCounter()
{
    ZV_TRACE_INFO(MotionTrace) << "RTMP cycle time violation counter reset";
    // Also frees the whole message budget again, as the counter is what is compared with it.
    violationCounter_.store(0, std::memory_order_relaxed);
}

void MotionTask::resetLowestIdleTimeOnSercosRecorded()
{
    // Back to the largest value, so that the next measured idle time becomes the lowest.
    lowestIdleTime_.store(NoIdleTimeRecorded, std::memory_order_relaxed);
}

void MotionTask::activateCycleTimeViolationLogger()
{
    loggerActive_.store(true, std::memory_order_relaxed);
    // The counter is kept: with 5 violations already counted, 15 more messages fit into the budget
    // of 20.
    messageBudget_.store(ViolationMessageBudget, std::memory_order_relaxed);
    motionCycle_->activateCycleTime();
}

void MotionTask::deactivateCycleTimeViolationLogger()
{
    loggerActive_.store(false, std::memory_order_relaxed);
    messageBudget_.store(0, std::memory_order_relaxed);
}

void MotionTask::show(std::ostream& os) const
{
    os << "MotionTask::Show\n"
       << "motionCycle = " << static_cast<const void*>(motionCycle_) << "\n"
       << "waitForCommunicationCycleStartResult = " << getLastWaitResult() << "\n";
    motionCycle_->show(os);
}

} // namespace RTMotionProcess
