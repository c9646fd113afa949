#pragma once

#include "DeviceAPI/ReadingSpan.hpp"
#include "RTMotionProcess/MotionCycleIf.hpp"
#include "RTMotionProcess/RealTimeMotionEvents.hpp"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

namespace Cds {
class CoDeSysFacade;
}
namespace Os {
class OsFacadeIf;
class SystemTimeIf;
} // namespace Os
namespace RefValueChain {
class RefValueChainFacadeIf;
}
namespace Sercos::Master {
class SercosMasterFacadeIf;
class ServiceChannelFacadeManagerIf;
} // namespace Sercos::Master
namespace Sercos::Master::CoSeMa {
class CoSeMaFacadeIf;
}

namespace RTMotionProcess {

class RealTimeMotionEventManager;

// The work of one real-time cycle, called by the motion task after every end-of-cycle
// wait: read the slaves' cyclic data, let the devices take in their feedback, run the
// motion kernel, let the devices write their set-points, send the cyclic data, serve the
// service channels and trigger the PLC task "AFTER_RTP". It fixes the kernel's time step:
// the cycle time, doubled for a missed cycle and again in economic mode, or the measured
// time since the last processed cycle when the time base changed. The devices are handed
// the bus's cycles instead, with their time: the bus cycles between this cycle's reading and
// the last one, which their feedback moved in whenever the motion task woke.
//
// A processed cycle allocates nothing. No exception leaves processCyclicData: one of the
// motion calculation is logged and the cycle goes on; any other ends the cycle (nothing
// is written, no PLC task triggered) and is logged.
class MotionCycle : public MotionCycleIf {
public:
    // Takes the hardware manager, the motion kernel and the service channel manager from
    // the master; the service channel manager may be null (no channels are served then).
    MotionCycle(Sercos::Master::SercosMasterFacadeIf& master, RealTimeMotionEventManager& events,
                Cds::CoDeSysFacade& plcTrigger, Os::OsFacadeIf& os);
    ~MotionCycle() override;
    MotionCycle(const MotionCycle&) = delete;
    MotionCycle& operator=(const MotionCycle&) = delete;

    void processCyclicData(bool missedCycle, bool timebaseSwitched) override;
    unsigned int getCycleCounter() const override;
    // Until it is set the cycle leaves the devices out.
    void setDeviceFacade(DeviceAPI::DeviceFacadeIf* deviceFacade) override;
    bool runInEconomicModusDuringNonOperational() const override;
    unsigned int getMotionCycleTime() override;
    unsigned int getMotionErrCntReadAtNoLinkAttached() override;
    void activateCycleTime() override;
    Sercos::Master::PhaseNumerical::Type getActualSercosPhase() override;
    void show(std::ostream& os) const override;

    // The steps of processCyclicData.
    // 1, 2 or 4 cycles.
    double getCurrentMultipleOfMotionCycle(bool missedCycle) const;
    // The switch flag of this call; a switch seen in a skipped call reaches the next one.
    bool correctTimebasedSwitchedFlagForEcconomicMode(bool timebaseSwitched);
    void readCyclicData();
    // Seconds.
    double getCorrectedDeltaTime(double multiple, bool timebaseSwitched);
    // The bus cycles between this cycle's reading and the last processed one's, with their
    // time; none when the same telegrams were read again. With no reading before, the cycles
    // of the kernel's step (`multiple`), as long as it.
    DeviceAPI::ReadingSpan getBusCyclesSinceLastReading(double multiple);
    // So many bus cycles and their time.
    DeviceAPI::ReadingSpan spanOfBusCycles(std::uint32_t cycles);
    // ofAPlcWrite: what one motion cycle stands for, for the devices the PLC feeds.
    void updateDeviceObjectsStatus(DeviceAPI::ReadingSpan sinceLastReading, unsigned int cycleNumber,
                                   DeviceAPI::ReadingSpan ofAPlcWrite);
    void calculateValues(double timeStep, unsigned int cycleNumber);
    void controlDeviceObjects(DeviceAPI::ReadingSpan sinceLastReading, unsigned int cycleNumber);
    void writeCyclicData();
    void processAcyclicData();
    // Nanoseconds.
    unsigned int getSercosCycleTime();

    // Calls of processCyclicData, processed or skipped.
    std::uint32_t getCallCounter() const { return callCounter_.load(std::memory_order_relaxed); }
    // The time step handed to the motion kernel in the last processed cycle, seconds.
    double getLastTimeStep() const { return lastTimeStep_.load(std::memory_order_relaxed); }

private:
    void processCycle(bool missedCycle, bool timebaseSwitched);

    std::atomic<std::uint32_t> callCounter_{0};
    std::atomic<std::uint32_t> cycleCounter_{0};
    bool economicSkip_ = false;
    std::uint32_t lastTimeStamp_ = 0;
    // No processed cycle yet: there is nothing to measure a time step from.
    bool haveTimeStamp_ = false;
    bool timebaseSwitchedLatch_ = false;
    // The hardware's cycle count of the data read in this cycle and in the last processed one.
    std::uint32_t receivedCycle_ = 0;
    std::uint32_t lastReceivedCycle_ = 0;
    bool haveReceivedCycle_ = false;
    std::unique_ptr<Os::SystemTimeIf> systemTime_;
    Sercos::Master::SercosMasterFacadeIf& master_;
    Sercos::Master::CoSeMa::CoSeMaFacadeIf* hardware_;
    RefValueChain::RefValueChainFacadeIf* kernel_;
    Sercos::Master::ServiceChannelFacadeManagerIf* serviceChannels_;
    RealTimeMotionEventManager& events_;
    Os::OsFacadeIf& os_;
    Event_RealTimeMotionCycleAfterRead afterRead_;
    Event_RealTimeMotionCycleBeforeWrite beforeWrite_;
    Event_RealTimeMotionCycleEnd end_;
    std::atomic<DeviceAPI::DeviceFacadeIf*> deviceFacade_{nullptr};
    Cds::CoDeSysFacade& plcTrigger_;
    const std::string plcTaskName_{"AFTER_RTP"};
    std::atomic<double> lastTimeStep_{0.0};
};

} // namespace RTMotionProcess
