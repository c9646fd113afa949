/*
 * Gives the phase states their shared behaviour: refusing steps, reporting failed ones and
 * descending to CP0. A report first puts the error number into the state machine, then publishes a
 * diagnostic and writes a runtime log message, both picked by adding the target phase to a base.
 * The descent stops the users of the cycle before it switches the hardware.
 */
#include "Sercos/Master/StateAbstract.hpp"

#include "Cds/CdsLogger.hpp"
#include "DeviceAPI/DeviceFacadeIf.hpp"
#include "RTMotionProcess/MotionTaskIf.hpp"
#include "Sercos/Master/FailureText.hpp"
#include "Sercos/Master/Phase0.hpp"
#include "Sercos/Master/SercosInterruptIf.hpp"
#include "Sercos/Master/SercosMasterStateMachineInternalIf.hpp"
#include "Sercos/Master/SercosStateMachineError.hpp"
#include "Sercos/Master/ServiceChannelFacadeManagerIf.hpp"
#include "SercosHw/CoSeMaException.hpp"
#include "SercosHw/CoSeMaFacadeIf.hpp"

namespace Sercos::Master {

namespace {

// Diagnostics and runtime log messages of a failed step into phase N (0 to 4).
constexpr unsigned int SwitchFailedDiagnostic = 227;
// A failed step into phase 3 gives 186 + 3 = 189 here and 227 + 3 = 230 for a switch failure; for
// phases 0 to 4 the two ranges do not meet.
constexpr unsigned int TransitionFailedDiagnostic = 186;

// Relies on the dictionary holding the messages for phases 0 to 4 one after another in phase
// order; the cast checks nothing, so the phase must be in that range.
Cds::MessageDictionary::TypeForArgs2 switchFailedMessage(int targetPhase)
{
    return static_cast<Cds::MessageDictionary::TypeForArgs2>(Cds::MessageDictionary::SwitchToPhase0Failed +
                                                              static_cast<std::uint32_t>(targetPhase));
}

// These messages take the text alone, while the switch messages also take the error number.
Cds::MessageDictionary::TypeForArgs1 transitionFailedMessage(int targetPhase)
{
    return static_cast<Cds::MessageDictionary::TypeForArgs1>(Cds::MessageDictionary::TransitionToPhase0Failed +
                                                              static_cast<std::uint32_t>(targetPhase));
}

} // namespace

StateAbstract::StateAbstract(SercosMasterStateMachineInternalIf& stateMachine, CoSeMa::CoSeMaFacadeIf& coSeMa,
                             SercosEventManager& eventManager, PhaseNumerical::Type phase,
                             Diagnostic::DiagnosticLogger* logger)
    : logger(logger), stateMachine(stateMachine), coSeMa(coSeMa), eventManager(eventManager), phase(phase)
{
}

void StateAbstract::phaseUp() { throw SercosStateMachineError(-1); }

void StateAbstract::phaseDown() { throw SercosStateMachineError(-1); }

std::uint32_t StateAbstract::desiredActivatedBusDevices()
{
    DeviceAPI::DeviceFacadeIf* devices = stateMachine.getDeviceFacade();
    return devices != nullptr ? devices->getNumberOfDesiredActivatedBusDevices() : 0u;
}

void StateAbstract::reportSwitchFailure(int targetPhase, const char* text, int errorNumber)
{
    stateMachine.setStateError(errorNumber);
    publish(SwitchFailedDiagnostic + static_cast<unsigned int>(targetPhase), static_cast<const void*>(text),
            errorNumber);
    Cds::CdsLogger::getInst()->logFromDictionary(Cds::DiagnosticMessageUsage::Diagnostic,
                                                 switchFailedMessage(targetPhase), text, errorNumber);
}

// The failure in the user's words: its own text mostly names the operation that threw (the
// trace before keeps that).
void StateAbstract::reportTransitionFailure(int targetPhase, const Util::Exception& failure)
{
    stateMachine.setStateError(failure.getErrorNumber());
    // Kept in a local because the diagnostic and the log call both use its c_str(), which is valid
    // only while this string lives.
    const std::string text = describeFailure(failure);
    publish(TransitionFailedDiagnostic + static_cast<unsigned int>(targetPhase), static_cast<const void*>(text.c_str()));
    Cds::CdsLogger::getInst()->logFromDictionary(Cds::DiagnosticMessageUsage::Diagnostic,
                                                 transitionFailedMessage(targetPhase), text.c_str());
}

void StateAbstract::reportUnknownFailure(int targetPhase)
{
    // For phase 2 this publishes diagnostic 229 with code -99.
    reportSwitchFailure(targetPhase, UnknownFailureText, UnknownFailureCode);
}

void StateAbstract::goDownToPhase0(RTMotionProcess::MotionTaskIf* motionTask, SercosInterruptIf& sercosInterrupt)
{
    try {
        if (motionTask != nullptr) {
            motionTask->deactivateCycleTimeViolationLogger();
        }
        ServiceChannelFacadeManagerIf& channels = stateMachine.getServiceChannelManager();
        // The channels are told of the phase down and then waited for while the hardware is still
        // in its old phase; only afterwards does it go to CP0.
        channels.initiatePhaseDownForAllServiceChannels();
        channels.disableServiceChannelsAndWait();
        stateMachine.setEconomicModusInNonOperational(true);
        coSeMa.switchToPhase0(desiredActivatedBusDevices());
        sercosInterrupt.switchToDefaultSercosCycleTime();
        // Reached only when each step before it succeeded. A CoSeMaException skips the remaining
        // steps, so Phase0 is not made the actual state; other exception types pass through to the
        // caller.
        stateMachine.setActualState(stateMachine.getPhase0State());
    } catch (const CoSeMa::CoSeMaException& e) {
        stateMachine.setStateError(e.getErrorNumber());
    }
}

} // namespace Sercos::Master
