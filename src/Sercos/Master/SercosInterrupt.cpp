/*
 * Gives the motion task its cycle edge from one of two sources, the Sercos interrupt or an
 * operating system timer. processInterrupt and the timer each give their own semaphore, and
 * waitForEndOfCycle takes the one of the active base. A request for the other base only sets a
 * flag; the wait compares it with the base in use and changes over itself, so the base changes in
 * one place. The constructor starts the timer, while the interrupt needs a later attach.
 */
#include "Sercos/Master/SercosInterrupt.hpp"

#include "SercosHw/CoSeMaFacadeIf.hpp"
#include "SercosHw/CoSeMaTimingIf.hpp"
#include "Support/Exception.hpp"
#include "Util/Trace.hpp"

#include <atomic>
#include <ostream>

namespace Sercos::Master {

namespace {

constexpr int InterruptTrace = 3;

std::uint32_t nonZeroCycle(std::uint32_t cycleTimeNs)
{
    return cycleTimeNs != 0 ? cycleTimeNs : SercosInterruptIf::DefaultCycleTimeNs;
}

} // namespace

std::atomic<std::uint32_t> SercosInterrupt::sercosInterruptNumber{0};

SercosInterrupt::SercosInterrupt(Os::OsFacadeIf& os, CoSeMa::CoSeMaFacadeIf& hardware)
    : os_(os), timing_(hardware.getTimingObject()), hardware_(hardware)
{
    if (timing_ == nullptr) {
        throw Util::Exception("timing object = NULL in SercosInterrupt::SercosInterrupt");
    }
    try {
        sercosSemaphore_ = os_.createBinarySemaphore(0, "endOfSercosCycleSemaphore");
        simulatedSemaphore_ = os_.createBinarySemaphore(0, "endOfSimulatedCycleSemaphore");
        timer_ = os_.createTimer();
        if (sercosSemaphore_ == nullptr || simulatedSemaphore_ == nullptr || timer_ == nullptr) {
            throw Util::Exception("semaphore or timer = NULL in SercosInterrupt::SercosInterrupt");
        }
        sercosInterruptNumber.store(os_.getSercosInterruptNumber());
        startSimulatedSercosTimer(DefaultCycleTimeNs);
    } catch (...) {
        // A constructor that throws gets no destructor call, so what exists so far is deleted
        // here; release skips the parts that are still null.
        release();
        throw;
    }
}

SercosInterrupt::~SercosInterrupt()
{
    // The handler and the timer give the semaphores: neither may run when they go.
    if (attached_.exchange(false)) {
        (void)os_.disconnectInterrupt(sercosInterruptNumber.load());
    }
    release();
}

void SercosInterrupt::release() noexcept
{
    // The timer goes before its semaphore, since it gives that one for as long as it runs. Each
    // pointer is cleared, so a second call finds nothing left to delete.
    if (timer_ != nullptr) {
        timer_->stop();
        os_.deleteTimer(timer_);
        timer_ = nullptr;
    }
    if (simulatedSemaphore_ != nullptr) {
        os_.deleteSemaphore(simulatedSemaphore_);
        simulatedSemaphore_ = nullptr;
    }
    if (sercosSemaphore_ != nullptr) {
        os_.deleteSemaphore(sercosSemaphore_);
        sercosSemaphore_ = nullptr;
    }
}

void SercosInterrupt::attach()
{
    // The flag is set only when the connection succeeds (0), so the destructor does not disconnect
    // a handler that was not connected. The address of counter_ comes back as the argument of
    // processInterrupt.
    if (os_.connectInterrupt(sercosInterruptNumber.load(), this, &counter_) == 0) {
        attached_.store(true);
    }
}

void SercosInterrupt::rerouteInterrupt(Os::CpuIf::Core core)
{
    (void)os_.routeInterruptToCore(sercosInterruptNumber.load(), core);
}

void SercosInterrupt::processInterrupt(void* argument)
{
    if (argument != nullptr) {
        std::atomic_ref<std::uint32_t>(*static_cast<std::uint32_t*>(argument)).fetch_add(1);
    }
    if (timing_->isCycleInterrupt(1)) {
        s3Int0Count_.fetch_add(1);
        // Stored before the give, so that the task it wakes finds the time of this cycle and not
        // of the one before.
        telegramEndTime_.store(timing_->getTimeInCycle());
        sercosSemaphore_->give();
    } else {
        s3OtherInterrupts_.fetch_add(1);
    }
}

void SercosInterrupt::startSimulatedSercosTimer(std::uint32_t periodNs)
{
    ZV_TRACE_INFO(InterruptTrace) << "===============================================";
    ZV_TRACE_INFO(InterruptTrace) << "Start simulated sercos with " << timing_->getConfiguredCycleTime() / 1000
                                  << " microsec";
    ZV_TRACE_INFO(InterruptTrace) << "===============================================";
    timer_->stop();
    (void)timer_->start(nonZeroCycle(periodNs), simulatedSemaphore_);
}

bool SercosInterrupt::waitForEndOfCycle(unsigned int timeoutUs)
{
    bool switched = false;
    const bool simulated = simulatedActive_.load();
    int status = (simulated ? simulatedSemaphore_ : sercosSemaphore_)->take(timeoutUs);

    // Read after the wait, so a request made while the task was blocked is still served in this
    // call.
    const bool requested = simulatedRequested_.load();
    if (requested != simulated) {
        // The first edge of the new time base is waited for in this call.
        switched = true;
        simulatedActive_.store(requested);
        if (requested) {
            const std::uint32_t period = nonZeroCycle(hardware_.getConfiguredCycleTime());
            // The take with 0 drops an edge left over from the earlier period, so the wait after
            // it ends on a new one. With a period of 1000000 ns that wait may last 2000
            // microseconds. A time-out of the first or the last wait makes the call return false.
            startSimulatedSercosTimer(period);
            (void)simulatedSemaphore_->take(0);
            status |= simulatedSemaphore_->take(twoCycleTimeoutUs(period));
        } else {
            // The timer falls back to its default period and keeps running. An interrupt edge
            // given while the simulated base was active is dropped before a fresh one is waited
            // for.
            startSimulatedSercosTimer(DefaultCycleTimeNs);
            (void)sercosSemaphore_->take(0);
            status |= sercosSemaphore_->take(twoCycleTimeoutUs(timing_->getCurrentCycleTime()));
        }
    }

    const bool ok = status == 0;
    // lastWaitOk_ starts as false, so the first successful wait also reports a switch. Later the
    // first time-out after good cycles does so, and the recovery from it once more.
    if (ok != lastWaitOk_.load()) {
        switched = true;
    }
    lastWaitOk_.store(ok);
    switched_.store(switched);
    return ok;
}

std::uint32_t SercosInterrupt::getSercosCurrentTimeInCycle() { return timing_->getTimeInCycle(); }

std::uint32_t SercosInterrupt::getSercosTelegramEndTime() { return telegramEndTime_.load(); }

std::uint32_t SercosInterrupt::getSercosCycleTime()
{
    if (simulatedActive_.load()) {
        return static_cast<std::uint32_t>(timer_->getPeriod());
    }
    return timing_->getCurrentCycleTime();
}

void SercosInterrupt::setDefaultStartTime() { timing_->setDefaultStartTime(); }

void SercosInterrupt::setAtEndStartTime() { timing_->setAtEndStartTime(); }

std::uint32_t SercosInterrupt::getStartTime() { return timing_->getStartTime(); }

void SercosInterrupt::switchToConfiguredSercosCycleTime()
{
    // Without a simulated bus the request flag stays as it was.
    if (hardware_.isSimulation()) {
        simulatedRequested_.store(true);
    }
}

void SercosInterrupt::switchToDefaultSercosCycleTime() { simulatedRequested_.store(false); }

bool SercosInterrupt::isSercosSimulated() { return simulatedActive_.load(); }

void SercosInterrupt::startSimulatedSercosCycle(std::uint32_t periodNs) { startSimulatedSercosTimer(periodNs); }

// While the simulated base is active, waits run into their time-out until the timer is started
// again.
void SercosInterrupt::stopSimulatedSercosCycle() { timer_->stop(); }

bool SercosInterrupt::timebaseSwitchedInCurrentCycle() { return switched_.load(); }

std::uint32_t SercosInterrupt::getCounter() const
{
    // atomic_ref needs a non-const object. The cast serves a load only, which pairs with the
    // atomic increment in processInterrupt.
    return std::atomic_ref<std::uint32_t>(const_cast<std::uint32_t&>(counter_)).load();
}

void SercosInterrupt::show(std::ostream& os) const
{
    os << "SercosInterrupt::Show\n"
       << "=====================\n"
       << "SercosInterrupt#       = " << sercosInterruptNumber.load() << "\n"
       << "Counter                = " << getCounter() << "\n"
       << "S3Int0Count            = " << s3Int0Count_.load() << "\n"
       << "S3OtherInterrupts      = " << s3OtherInterrupts_.load() << "\n";
}

} // namespace Sercos::Master
