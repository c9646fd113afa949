#include "CycleHonesty.hpp"

#include "RTMotionProcess/FacadeController.hpp"
#include "RTMotionProcess/RealTimeMotionEventManager.hpp"
#include "Sercos/Master/SercosInterruptIf.hpp"
#include "Sercos/Master/SercosMasterFacadeIf.hpp"
#include "Support/Exception.hpp"
#include "Util/EventDispatcher.hpp"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <iomanip>

namespace Host {

namespace {

using Clock = std::chrono::steady_clock;

// Runs on the motion task at the end of every cycle: a few atomics, nothing allocated.
// Only cycles at the same nominal period as the one before are timed, so the switch of the
// time base at CP3 is not counted as a late cycle.
class CycleTiming : public Util::EventDispatcher<RTMotionProcess::Event_RealTimeMotionCycleEnd>::Listener {
public:
    void attach(FacadeController& module)
    {
        module_.store(&module);
        module.getRealTimeMotionEventManager()->end.registerForEvent(*this, 101);
    }

    void onEvent(RTMotionProcess::Event_RealTimeMotionCycleEnd& /*event*/,
                 Util::EventDispatcher<RTMotionProcess::Event_RealTimeMotionCycleEnd>& /*dispatcher*/) override
    {
        FacadeController* const module = module_.load();
        if (module == nullptr) {
            return;
        }
        Sercos::Master::SercosInterruptIf* interrupt = module->getSercosMasterFacade()->getAttachedSercosInterupt();
        if (interrupt == nullptr) {
            return;
        }
        // Up to CP2 the cycle runs on a time base of its own: only CP3 and CP4 are timed.
        if (module->getSercosMasterFacade()->getActualPhase() < Sercos::Master::PhaseNumerical::Cp3) {
            previousEnd_.store(0);
            return;
        }
        const std::uint32_t nominal = interrupt->getSercosCycleTime();
        const std::int64_t now = std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
        const std::int64_t previous = previousEnd_.exchange(now);
        const std::uint32_t previousNominal = previousNominal_.exchange(nominal);
        if (previous == 0 || nominal == 0 || nominal != previousNominal) {
            return;
        }
        // Only the cycle time the bus runs in the end counts: a change starts the count anew.
        if (nominal != countedNominal_.load()) {
            countedNominal_.store(nominal);
            cycles_.store(0);
            late_.store(0);
            totalNs_.store(0);
        }
        const std::int64_t period = now - previous;
        cycles_.fetch_add(1);
        totalNs_.fetch_add(static_cast<std::uint64_t>(period));
        if (period > static_cast<std::int64_t>(nominal) * 3 / 2) {
            late_.fetch_add(1);
        }
    }

    std::uint32_t nominal() const { return countedNominal_.load(); }
    std::uint64_t cycles() const { return cycles_.load(); }
    std::uint64_t late() const { return late_.load(); }
    double meanNs() const
    {
        const std::uint64_t cycles = cycles_.load();
        return cycles != 0 ? static_cast<double>(totalNs_.load()) / static_cast<double>(cycles) : 0.0;
    }

private:
    std::atomic<FacadeController*> module_{nullptr};
    std::atomic<std::int64_t> previousEnd_{0};
    std::atomic<std::uint32_t> previousNominal_{0};
    std::atomic<std::uint32_t> countedNominal_{0};
    std::atomic<std::uint64_t> cycles_{0};
    std::atomic<std::uint64_t> late_{0};
    std::atomic<std::uint64_t> totalNs_{0};
};

// Registered before the motion task starts and never deregistered: it outlives the module.
CycleTiming timing;

} // namespace

void watchCycleTiming(FacadeController& module)
{
    try {
        timing.attach(module);
    } catch (const Util::Exception&) {
        // Without a place among the cycle's listeners the cycles go untimed and the figures
        // are not printed; the run itself does not depend on them.
    }
}

bool cycleTimeKept()
{
    // A few cycles after the switch of the time base say little about a host.
    constexpr std::uint64_t Judged = 200;
    const std::uint64_t cycles = timing.cycles();
    if (cycles < Judged) {
        return true;
    }
    const double nominal = static_cast<double>(timing.nominal());
    return timing.meanNs() <= nominal * 1.1 && timing.late() * 100 <= cycles;
}

void printCycleTiming(std::ostream& out)
{
    const std::uint64_t cycles = timing.cycles();
    if (cycles == 0) {
        return;
    }
    const double nominalUs = static_cast<double>(timing.nominal()) / 1000.0;
    const double meanUs = timing.meanNs() / 1000.0;
    out << std::fixed << std::setprecision(1) << "simulated cycle: " << cycles << " cycles of " << nominalUs
        << " us timed, mean period " << meanUs << " us, " << timing.late() << " late (by more than half a period)\n";
    if (!cycleTimeKept()) {
        out << "zv-host: this host did not keep the simulated " << nominalUs << " us cycle (it ran at " << meanUs
            << " us on average): the motion task's load and timing figures above assume the nominal period\n";
    }
    out << std::defaultfloat;
}

} // namespace Host
