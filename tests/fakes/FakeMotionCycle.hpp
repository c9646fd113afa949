#pragma once

#include "RTMotionProcess/MotionCycleIf.hpp"

#include <atomic>
#include <functional>

namespace Fakes {

// A motion cycle whose figures the test sets; it counts the cycles it is asked for and
// keeps the arguments of the last one. onProcess, when set, runs inside each cycle.
class FakeMotionCycle : public RTMotionProcess::MotionCycleIf {
public:
    void processCyclicData(bool missedCycle, bool timebaseSwitched) override;
    unsigned int getCycleCounter() const override { return processed.load(); }
    void setDeviceFacade(DeviceAPI::DeviceFacadeIf* facade) override { deviceFacade = facade; }
    bool runInEconomicModusDuringNonOperational() const override { return economic.load(); }
    unsigned int getMotionCycleTime() override { return cycleTimeNs; }
    unsigned int getMotionErrCntReadAtNoLinkAttached() override { return noLinkErrors.load(); }
    void activateCycleTime() override { ++activateCycleTimeCalls; }
    Sercos::Master::PhaseNumerical::Type getActualSercosPhase() override { return phase; }
    void show(std::ostream& os) const override;

    unsigned int cycleTimeNs = 1000000;
    std::atomic<bool> economic{false};
    std::atomic<unsigned int> noLinkErrors{0};
    Sercos::Master::PhaseNumerical::Type phase = Sercos::Master::PhaseNumerical::Nrt;
    DeviceAPI::DeviceFacadeIf* deviceFacade = nullptr;

    std::atomic<unsigned int> processed{0};
    std::atomic<unsigned int> missedCycles{0};
    std::atomic<bool> lastMissedCycle{false};
    std::atomic<bool> lastTimebaseSwitched{false};
    std::atomic<unsigned int> activateCycleTimeCalls{0};
    std::function<void(bool missedCycle, bool timebaseSwitched)> onProcess;
};

} // namespace Fakes
