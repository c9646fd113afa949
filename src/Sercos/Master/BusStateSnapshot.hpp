#pragma once

// The bus state as the motion task's pass over the devices and axes sees it: taken once,
// when the pass begins, and answered from there to every device and axis that asks the
// master, or the motion bus the axes follow, within the pass on that task. Other tasks, and the motion task outside the pass,
// ask the live state. A phase change during the pass is seen from the next cycle on.

#include "MotionBus/BusIf.hpp"
#include "Sercos/Master/PhaseNumerical.hpp"
#include "Sercos/Master/SercosMasterFacadeIf.hpp"

namespace Sercos::Master {

class BusStateSnapshot {
public:
    struct State {
        const SercosMasterFacadeIf* master;
        const MotionBus::BusIf* bus;
        PhaseNumerical::Type actualPhase;
        bool inOperation;
        bool aboutToTerminate;
    };

    // Reads the live state of the master and answers from it on this thread until the
    // snapshot is gone.
    explicit BusStateSnapshot(SercosMasterFacadeIf& master)
        : state_{&master, master.getMotionBus(), master.getActualPhase(), master.isBusCommunicationInOperational(),
                 master.isBusCommunicationAboutToTerminate()},
          previous_(current_)
    {
        current_ = &state_;
    }
    ~BusStateSnapshot() { current_ = previous_; }
    BusStateSnapshot(const BusStateSnapshot&) = delete;
    BusStateSnapshot& operator=(const BusStateSnapshot&) = delete;

    // The state this thread's pass took of that master; null outside a pass.
    static const State* of(const SercosMasterFacadeIf& master) noexcept
    {
        const State* const seen = current_;
        return seen != nullptr && seen->master == &master ? seen : nullptr;
    }
    // The same, asked by the master's motion bus.
    static const State* ofBus(const MotionBus::BusIf& bus) noexcept
    {
        const State* const seen = current_;
        return seen != nullptr && seen->bus == &bus ? seen : nullptr;
    }

private:
    State state_;
    const State* previous_;
    static inline thread_local const State* current_ = nullptr;
};

} // namespace Sercos::Master
