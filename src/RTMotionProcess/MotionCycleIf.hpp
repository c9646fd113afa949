#pragma once

#include "Sercos/Master/PhaseNumerical.hpp"
#include "Support/OutStreamable.hpp"

namespace DeviceAPI {
class DeviceFacadeIf;
}

namespace RTMotionProcess {

// The work of one real-time motion cycle: read the bus, update the devices, calculate,
// control the devices, write the bus, serve the service channels, trigger the PLC.
class MotionCycleIf : public virtual AdaptionLayer::OutStreamable {
public:
    ~MotionCycleIf() override = default;

    // One cycle. missedCycle: the wait for the end of the cycle timed out;
    // timebaseSwitched: the time base or the wait result changed in this cycle.
    virtual void processCyclicData(bool missedCycle, bool timebaseSwitched) = 0;
    // Processed cycles so far.
    virtual unsigned int getCycleCounter() const = 0;
    virtual void setDeviceFacade(DeviceAPI::DeviceFacadeIf* deviceFacade) = 0;
    // Only every second call is processed, with a doubled time step.
    virtual bool runInEconomicModusDuringNonOperational() const = 0;
    // The current motion cycle time in nanoseconds.
    virtual unsigned int getMotionCycleTime() = 0;
    virtual unsigned int getMotionErrCntReadAtNoLinkAttached() = 0;
    // The motion kernel takes over the current cycle time.
    virtual void activateCycleTime() = 0;
    virtual Sercos::Master::PhaseNumerical::Type getActualSercosPhase() = 0;
};

} // namespace RTMotionProcess
