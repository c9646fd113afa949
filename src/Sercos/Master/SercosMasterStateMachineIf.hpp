#pragma once

// The phase state machine as the master facade and the axes see it.

#include "MotionBus/BusIf.hpp"
#include "Sercos/Master/PhaseNumerical.hpp"

#include <cstdint>
#include <ctime>
#include <string>

namespace DeviceAPI {
class DeviceFacadeIf;
}

namespace Sercos::Master {

class SercosMasterStateMachineIf : public MotionBus::BusIf {
public:
    ~SercosMasterStateMachineIf() override = default;

    virtual void setDesiredPhase(PhaseNumerical::Type phase) = 0;
    virtual PhaseNumerical::Type getActualPhase() const = 0;
    virtual PhaseNumerical::Type getDesiredPhase() const = 0;
    virtual PhaseNumerical::Type getHighestReachedPhase() const = 0;
    virtual PhaseNumerical::Type getPhaseBeforeError() const = 0;
    virtual bool runInEconomicModusDuringNonOperational() const = 0;
    // Always throws the C string "Not yet implemented".
    virtual void signalError() = 0;
    // At most one phase step; called only by the state machine's task.
    virtual void processTransitions() = 0;
    virtual void setDeviceFacade(DeviceAPI::DeviceFacadeIf* deviceFacade) = 0;
    // Empty before the first phase 2 with a safety logic controller.
    virtual std::string getNatRuleTCPAsString() const = 0;
    virtual std::string getNatRuleUDPAsString() const = 0;
    virtual void storePhaseChangeError(int error) = 0;
    virtual int getPhaseChangeErrorNumber() const = 0;
    // Throw while the current phase-up has not recorded them.
    virtual timespec getStartTimeCP2() const = 0;
    virtual timespec getStartTimeCP3() const = 0;
    virtual void checkForReadAtError() = 0;
    virtual void setMaxAllowedReadAtErrors(std::uint32_t noLinkAttached, std::uint32_t lineBreak,
                                           std::uint32_t doubleAtFail) = 0;
    // Stores the code, records the phase before the error and enters the error state at once.
    virtual void setStateError(int code) = 0;
};

} // namespace Sercos::Master
