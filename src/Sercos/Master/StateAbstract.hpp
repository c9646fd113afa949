#pragma once

#include "Diagnostic/DiagnosticLogger.hpp"
#include "Sercos/Master/SercosStateIf.hpp"
#include "Support/Exception.hpp"

#include <cstdint>
namespace Sercos {
class SercosEventManager;
}
namespace Sercos::Master::CoSeMa {
class CoSeMaFacadeIf;
}
namespace RTMotionProcess {
class MotionTaskIf;
}

namespace Sercos::Master {

class SercosMasterStateMachineInternalIf;
class SercosInterruptIf;

// The common base of the phase states: the machine, the hardware manager, the phase
// events, the diagnostic logger and the phase the state stands for. Without an override a
// step in either direction is refused with SercosStateMachineError(-1), and arriving does
// nothing.
class StateAbstract : public SercosStateIf {
public:
    StateAbstract(SercosMasterStateMachineInternalIf& stateMachine, CoSeMa::CoSeMaFacadeIf& coSeMa,
                  SercosEventManager& eventManager, PhaseNumerical::Type phase, Diagnostic::DiagnosticLogger* logger);
    ~StateAbstract() override = default;
    StateAbstract(const StateAbstract&) = delete;
    StateAbstract& operator=(const StateAbstract&) = delete;

    void phaseUp() override;
    void phaseDown() override;
    void enter() override {}
    PhaseNumerical::Type getNumericalPhaseRepresentation() const override { return phase; }
    void setDeviceFacade(DeviceAPI::DeviceFacadeIf*) override {}

protected:
    // How a failed step into phase `targetPhase` (0 to 4) is reported: the machine goes
    // to Error with the code, a diagnostic and a runtime log message are written.
    // A hardware manager failure: diagnostic 227 + N and the "switch" message.
    void reportSwitchFailure(int targetPhase, const char* text, int errorNumber);
    // Another failure of the module: diagnostic 186 + N and the "transition" message, with
    // the failure in the user's words (describeFailure) and its error number as the code.
    void reportTransitionFailure(int targetPhase, const Util::Exception& failure);
    // Anything else: code -99, reported as a hardware manager failure.
    void reportUnknownFailure(int targetPhase);

    // Publishes a diagnostic when there is a logger.
    template <typename... Args>
    void publish(unsigned int index, Args... args)
    {
        if (logger != nullptr) {
            if constexpr (sizeof...(Args) == 0) {
                logger->publishMsg(index);
            } else {
                logger->publishMsg(index, args...);
            }
        }
    }

    // The device facade's count of bus devices whose activation is desired; 0 while the
    // machine has no device facade.
    std::uint32_t desiredActivatedBusDevices();

    // The way down from a cyclic phase (CP3, CP4) straight to CP0: the cycle-time supervision
    // of the motion task (if any) stops, the service channels are stopped, the hardware goes
    // to CP0 with the default cycle time. A hardware manager failure sends the machine to
    // Error with its code.
    void goDownToPhase0(RTMotionProcess::MotionTaskIf* motionTask, SercosInterruptIf& sercosInterrupt);

    // Developer trace of the phase control.
    static constexpr int TraceInstance = 3;
    static constexpr int UnknownFailureCode = -99;
    static constexpr const char* UnknownFailureText = "CoSeMa Error: ";

    Diagnostic::DiagnosticLogger* logger;
    SercosMasterStateMachineInternalIf& stateMachine;
    CoSeMa::CoSeMaFacadeIf& coSeMa;
    SercosEventManager& eventManager;
    const PhaseNumerical::Type phase;
};

} // namespace Sercos::Master
