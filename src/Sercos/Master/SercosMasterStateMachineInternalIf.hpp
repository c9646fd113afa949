#pragma once

// What the phase states ask of the phase state machine. The states reach their neighbours
// through the state getters and change the current state only with setActualState; Error
// is not reachable here: a state goes there only through setStateError.

#include "Sercos/Master/SercosStateIf.hpp"

#include <ctime>

namespace DeviceAPI {
class DeviceFacadeIf;
class IPlcPlatformWrapper;
} // namespace DeviceAPI
namespace Os {
class OsFacadeIf;
}
namespace Sercos {
class SercosEventManager;
}
namespace Sercos::Master::CoSeMa {
class CoSeMaFacadeIf;
}

namespace Sercos::Master {

class InitState;
class Phase0;
class Phase1;
class Phase2;
class Phase3;
class Phase4;
class PhaseNrt;
class SercosMasterFacadeIf;
class SercosMasterFactoryIf;
class SercosPhysicalSlaveContainerIf;
class ServiceChannelFacadeManagerIf;

class SercosMasterStateMachineInternalIf {
public:
    virtual void setActualState(SercosStateIf* state) = 0;
    virtual Phase0* getPhase0State() = 0;
    virtual Phase1* getPhase1State() = 0;
    virtual Phase2* getPhase2State() = 0;
    virtual Phase3* getPhase3State() = 0;
    virtual Phase4* getPhase4State() = 0;
    virtual PhaseNrt* getPhaseNrtState() = 0;
    virtual InitState* getInitState() = 0;
    virtual SercosPhysicalSlaveContainerIf* getPhysicalSlaveContainer() = 0;
    virtual SercosMasterFactoryIf* getSercosMasterFactory() = 0;
    virtual CoSeMa::CoSeMaFacadeIf& getCoSeMaFacadeWithSimulationSwitch() = 0;
    virtual Os::OsFacadeIf& getOsFacade() = 0;
    virtual ServiceChannelFacadeManagerIf& getServiceChannelManager() = 0;
    virtual DeviceAPI::DeviceFacadeIf* getDeviceFacade() = 0;
    virtual SercosEventManager& getSercosEventmanager() = 0;
    virtual DeviceAPI::IPlcPlatformWrapper& getIPlcPlatformWrapper() = 0;
    virtual SercosMasterFacadeIf& getSercosMasterFacade() = 0;
    virtual bool getConflictingSercosAddressesResolved() const = 0;
    virtual void setConflictingSercosAddressesResolved(bool resolved) = 0;
    // Walks down to CP0 and from there up again to the phase last asked for.
    virtual void restartPhaseUpFromZero() = 0;
    virtual void storePhaseChangeError(int error) = 0;
    virtual int getPhaseChangeErrorNumber() const = 0;
    virtual void setStartTimeCP2(const timespec& time) = 0;
    virtual void setStartTimeCP3(const timespec& time) = 0;
    virtual void setEconomicModusInNonOperational(bool on) = 0;
    // Records the code and the phase the current step began in, and makes Error current.
    virtual void setStateError(int error) = 0;

    virtual ~SercosMasterStateMachineInternalIf() = default;
};

} // namespace Sercos::Master
