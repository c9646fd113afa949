/*
 * Moves the Sercos bus through its phases. Callers leave a desired phase in atomics, and each
 * processTransitions call compares it with the current state object, lets that object go up or
 * down and enters the state that results. The state reached is published at the end of the pass,
 * so readers do not see a transition half done. A read error seen by checkForReadAtError takes
 * precedence: phases requested meanwhile are parked and applied once the machine is in Error. The
 * machine owns its state objects and the IP address helpers.
 */
#include "Sercos/Master/SercosMasterStateMachine.hpp"
#include "Sercos/Master/BusStateSnapshot.hpp"

#include "Cds/CdsLogger.hpp"
#include "DeviceAPI/DeviceFacadeIf.hpp"
#include "Diagnostic/DiagnosticLogger.hpp"
#include "Os/TaskAbstract.hpp"
#include "RTMotionProcess/MotionTaskIf.hpp"
#include "Sercos/Master/ErrorState.hpp"
#include "Sercos/IpAddressProvider.hpp"
#include "Sercos/Master/InitState.hpp"
#include "Sercos/Master/IpAddressAssigner.hpp"
#include "Sercos/Master/Phase0.hpp"
#include "Sercos/Master/Phase1.hpp"
#include "Sercos/Master/Phase2.hpp"
#include "Sercos/Master/Phase3.hpp"
#include "Sercos/Master/Phase4.hpp"
#include "Sercos/Master/PhaseNrt.hpp"
#include "Sercos/Master/SercosMasterFacadeIf.hpp"
#include "Sercos/Master/SercosStateLed.hpp"
#include "Sercos/Master/SercosStateMachineError.hpp"
#include "Sercos/Master/VXWorksIfLibAdapter.hpp"
#include "SercosHw/CoSeMaFacadeIf.hpp"

namespace Sercos::Master {

namespace {

// Called from the initialiser list, where the result is bound to a reference member: a missing
// hardware manager ends the construction with an exception instead of a null dereference.
CoSeMa::CoSeMaFacadeIf& requireHardware(SercosMasterFacadeIf& master)
{
    CoSeMa::CoSeMaFacadeIf* hardware = master.getCoSeMaFacade();
    if (hardware == nullptr) {
        throw Util::Exception("the phase state machine needs the master's hardware manager");
    }
    return *hardware;
}

SercosInterruptIf& requireInterrupt(SercosMasterFacadeIf& master)
{
    SercosInterruptIf* interrupt = master.getAttachedSercosInterupt();
    if (interrupt == nullptr) {
        throw Util::Exception("the phase state machine needs the master's cycle interrupt");
    }
    return *interrupt;
}

std::int64_t toNanoseconds(const timespec& time)
{
    // Widened to 64 bits before the multiplication, so the product does not depend on the width of
    // time_t. A single integer also lets a start time be stored and loaded as one value.
    return static_cast<std::int64_t>(time.tv_sec) * 1000000000LL + time.tv_nsec;
}

timespec fromNanoseconds(std::int64_t ns)
{
    // Splits the count again: 1500000000 ns becomes 1 s and 500000000 ns.
    timespec time{};
    time.tv_sec = static_cast<time_t>(ns / 1000000000LL);
    time.tv_nsec = static_cast<long>(ns % 1000000000LL);
    return time;
}

// Read error counters: diagnostics 219 to 221, messages 31 to 33, phase-change errors -6
// to -8.
constexpr std::array<unsigned int, 3> ReadErrorDiagnostics{219, 220, 221};
constexpr std::array<Cds::MessageDictionary::TypeForArgs1, 3> ReadErrorMessages{
    Cds::MessageDictionary::NoLinkAttached, Cds::MessageDictionary::LineBreak, Cds::MessageDictionary::DoubleAtFail};
// One index selects the counter, its limit, its latch and its entry in these three tables, so all
// of them keep the order no link, line break, double AT fail.
constexpr std::array<int, 3> ReadErrorCodes{-6, -7, -8};

} // namespace

SercosMasterStateMachine::SercosMasterStateMachine(Os::OsFacadeIf& osFacade, SercosMasterFacadeIf& sercosMasterFacade,
                                                   ServiceChannelFacadeManagerIf& serviceChannelManager,
                                                   SercosEventManager& eventManager,
                                                   DeviceAPI::IPlcPlatformWrapper& plcPlatform,
                                                   Diagnostic::DiagnosticLogger* logger)
    : logger(logger),
      coSeMaFacade(requireHardware(sercosMasterFacade)),
      osFacade(osFacade),
      sercosMasterFacade(sercosMasterFacade),
      serviceChannelManager(serviceChannelManager),
      eventManager(eventManager),
      stateLed(sercosMasterFacade.getSercosStateLed()),
      plcPlatform(plcPlatform)
{
    // The motion task may be null and is handed on as it is. The interrupt is mandatory, and its
    // check throws before the first state object is built.
    RTMotionProcess::MotionTaskIf* motionTask = sercosMasterFacade.getMotionTaskUserApi();
    SercosInterruptIf& interrupt = requireInterrupt(sercosMasterFacade);

    phase0State = std::make_unique<Phase0>(*this, coSeMaFacade, eventManager, sercosMasterFacade,
                                           serviceChannelManager, interrupt, logger);
    phase1State = std::make_unique<Phase1>(*this, coSeMaFacade, eventManager, logger);
    ifLibAdapter = std::make_unique<VXWorksIfLibAdapter>();
    ipAddressProvider = std::make_unique<IpAddressProvider>(*ifLibAdapter);
    ipAddressAssigner = std::make_unique<IpAddressAssigner>(coSeMaFacade, sercosMasterFacade, serviceChannelManager,
                                                            *ipAddressProvider, logger);
    phase2State = std::make_unique<Phase2>(*this, coSeMaFacade, sercosMasterFacade, serviceChannelManager,
                                           eventManager, logger);
    // Phase 2 receives a plain pointer and the machine stays the owner, so the assigner must live
    // as long as phase 2 may use it.
    phase2State->addPhaseElement(ipAddressAssigner.get());
    phase3State = std::make_unique<Phase3>(*this, coSeMaFacade, eventManager, interrupt, motionTask, logger);
    phase4State = std::make_unique<Phase4>(*this, coSeMaFacade, eventManager, motionTask, interrupt, logger);
    phaseNrtState = std::make_unique<PhaseNrt>(*this, coSeMaFacade, eventManager, logger);
    errorState = std::make_unique<ErrorState>(*this, coSeMaFacade, eventManager, sercosMasterFacade, interrupt,
                                              logger);
    // The cast gives null both without a motion task and when the task object is not an
    // Os::TaskAbstract.
    initState = std::make_unique<InitState>(*this, coSeMaFacade, eventManager,
                                            dynamic_cast<Os::TaskAbstract*>(motionTask), logger);

    // Stored directly rather than through setActualState, so the LED is left as it is. Both
    // pointers must be set before anyone asks for the phase, because getActualPhase dereferences
    // publishedState unchecked.
    actualState.store(initState.get());
    publishedState.store(initState.get());
    const PhaseNumerical::Type start = initState->getNumericalPhaseRepresentation();
    lastRequestedPhase.store(start);
    desiredPhase.store(start);
    highestReachedPhase.store(start);
    phaseBeforeError.store(start);
    maxAllowedReadAtErrors[0].store(DefaultMaxNoLinkAttached);
    maxAllowedReadAtErrors[1].store(DefaultMaxLineBreak);
    maxAllowedReadAtErrors[2].store(DefaultMaxDoubleAtFail);
}

SercosMasterStateMachine::~SercosMasterStateMachine()
{
    // Users go before what they were built on: phase 2 before the assigner registered with it, the
    // assigner before its address provider, the provider before the adapter.
    phase0State.reset();
    phase1State.reset();
    phase2State.reset();
    ipAddressAssigner.reset();
    ipAddressProvider.reset();
    ifLibAdapter.reset();
    phase3State.reset();
    phase4State.reset();
    phaseNrtState.reset();
    errorState.reset();
    initState.reset();
}

SercosPhysicalSlaveContainerIf* SercosMasterStateMachine::getPhysicalSlaveContainer()
{
    return sercosMasterFacade.getPhysicalSlaveContainer();
}

SercosMasterFactoryIf* SercosMasterStateMachine::getSercosMasterFactory()
{
    return sercosMasterFacade.getSercosMasterFactory();
}

// --- Phases ----------------------------------------------------------------------------------

void SercosMasterStateMachine::setDesiredPhase(PhaseNumerical::Type phase)
{
    // While a read error's request for Error is pending, another phase must not overwrite
    // desiredPhase, or the machine could miss the fault. The phase is parked in requestAfterError
    // instead; a request for Error itself passes straight through.
    if (phase != PhaseNumerical::Error && errorPhasePending.load()) {
        requestAfterError.store(phase);
        // Still pending: the machine hands the request on once in Error. Otherwise it either
        // took the request already or had settled before it was left: then it goes on here.
        if (errorPhasePending.load() || requestAfterError.exchange(NoRequestAfterError) == NoRequestAfterError) {
            return;
        }
    }
    applyDesiredPhase(phase);
}

void SercosMasterStateMachine::applyDesiredPhase(PhaseNumerical::Type phase)
{
    // The flag is raised only when the value really changes; processTransitions then holds back a
    // step down for one pass. Repeating the same request does not delay it again.
    if (desiredPhase.exchange(phase) != phase) {
        desiredPhaseChanged.store(true);
    }
    // Kept apart from desiredPhase, which a restart sets to CP0, so that the restart knows where
    // to go back to. A new request also cancels a restart that is still waiting.
    lastRequestedPhase.store(phase);
    conflictingSercosAddressesResolved.store(false);
    restartFromZero.store(false);
}

PhaseNumerical::Type SercosMasterStateMachine::getActualPhase() const
{
    // During a transition this is still the phase the pass began with, because publishedState
    // follows actualState only at the end of processTransitions.
    return publishedState.load()->getNumericalPhaseRepresentation();
}

// Within the motion task's pass, the state the pass took when it began: an axis must see the
// bus as its drive does, which asks the master.
bool SercosMasterStateMachine::isInOperationState() const
{
    if (const BusStateSnapshot::State* const seen = BusStateSnapshot::ofBus(*this)) {
        return seen->inOperation;
    }
    // Both must be CP4. After a request for CP2 in CP4 this turns false at once and
    // isAboutToEndOperation true, until another phase is published and both are false.
    return desiredPhase.load() == PhaseNumerical::Cp4 && getActualPhase() == PhaseNumerical::Cp4;
}

bool SercosMasterStateMachine::isAboutToEndOperation() const
{
    if (const BusStateSnapshot::State* const seen = BusStateSnapshot::ofBus(*this)) {
        return seen->aboutToTerminate;
    }
    return desiredPhase.load() != PhaseNumerical::Cp4 && getActualPhase() == PhaseNumerical::Cp4;
}

void SercosMasterStateMachine::signalError() { throw "Not yet implemented"; }

// Loads the state afresh, so after phaseUp or phaseDown it enters whatever state that step has
// set, Error included.
void SercosMasterStateMachine::enterCurrentState() { actualState.load()->enter(); }

void SercosMasterStateMachine::processTransitions()
{
    SercosStateIf* current = actualState.load();
    const PhaseNumerical::Type cur = current->getNumericalPhaseRepresentation();
    PhaseNumerical::Type des = desiredPhase.load();
    bool restarting = false;
    // End of a restart's way down. With CP4 last requested, restartPhaseUpFromZero had set the
    // desired phase to CP0; here it becomes CP4 again, and the same pass already takes the first
    // step up.
    if (cur == PhaseNumerical::Cp0 && restartFromZero.load()) {
        restartFromZero.store(false);
        des = lastRequestedPhase.load();
        desiredPhase.store(des);
        restarting = true;
    }

    if (!restarting && cur == PhaseNumerical::Error) {
        // Only a request for NRT leads out of Error; with any other desired phase the machine
        // stays. A waiting restart is dropped, so a later arrival in CP0 does not act on it.
        if (des == PhaseNumerical::Nrt) {
            current->phaseUp();
            enterCurrentState();
        }
        restartFromZero.store(false);
    } else if (des == PhaseNumerical::Error) {
        // Straight into Error, without the phase's way down: the phase it left is kept for
        // the PLC as on every other way into Error.
        setPhaseBeforeError(publishedState.load()->getNumericalPhaseRepresentation());
        setActualState(errorState.get());
    } else if (cur < des) {
        current->phaseUp();
        enterCurrentState();
    } else if (cur > des && !desiredPhaseChanged.load()) {
        // Going down waits one pass after a changed request. In CP4 with CP2 newly requested, the
        // first pass only clears the flag, while isAboutToEndOperation already answers true; the
        // next pass calls phaseDown. A restart does not raise the flag and so adds no such delay.
        current->phaseDown();
        enterCurrentState();
    }

    desiredPhaseChanged.store(false);
    // Settled before the state is published, so that a task reading Error as the actual phase
    // finds the parked request already handed on.
    settlePendingErrorPhase();
    publishedState.store(actualState.load());
}

// In Error, a phase asked for while the fault's request was pending is the desired phase,
// as if asked for now: NRT leaves the error phase, any other keeps the machine in it.
void SercosMasterStateMachine::settlePendingErrorPhase()
{
    if (!errorPhasePending.load() || actualState.load() != errorState.get()) {
        return;
    }
    // The flag must be cleared before the parked request is taken. setDesiredPhase stores its
    // request first and then looks at the flag again: if it still sees it set, the exchange below
    // is certain to find the request; if not, exactly one of the two exchanges gets it. The other
    // way round, a request stored between the two steps would stay parked.
    errorPhasePending.store(false);
    const int request = requestAfterError.exchange(NoRequestAfterError);
    if (request != NoRequestAfterError) {
        applyDesiredPhase(static_cast<PhaseNumerical::Type>(request));
    }
}

void SercosMasterStateMachine::restartPhaseUpFromZero()
{
    // A fault's request for the error phase comes first.
    if (errorPhasePending.load()) {
        return;
    }
    // Does not go through applyDesiredPhase, which would overwrite lastRequestedPhase with CP0 and
    // clear the restart flag.
    restartFromZero.store(true);
    desiredPhase.store(PhaseNumerical::Cp0);
}

void SercosMasterStateMachine::setActualState(SercosStateIf* state)
{
    actualState.store(state);
    const PhaseNumerical::Type phase = state->getNumericalPhaseRepresentation();
    DeviceAPI::DeviceFacadeIf* devices = deviceFacade.load();
    // Without a device facade, as before setDeviceFacade is called, there are no working modes to
    // reset and only the bus side changes.
    if (phase == PhaseNumerical::Error && devices != nullptr) {
        devices->resetCurrentWorkingModeForAllDevices();
    }
    if (stateLed != nullptr) {
        switch (phase) {
        case PhaseNumerical::Error:
            stateLed->setErrorState();
            break;
        case PhaseNumerical::Init:
        case PhaseNumerical::Nrt:
            stateLed->setNotRunningState();
            break;
        case PhaseNumerical::Cp0:
        case PhaseNumerical::Cp1:
        case PhaseNumerical::Cp2:
        case PhaseNumerical::Cp3:
            stateLed->setProcessingState();
            break;
        case PhaseNumerical::Cp4:
            stateLed->setRunningState();
            break;
        }
    }
    PhaseNumerical::Type highest = highestReachedPhase.load();
    // Raises the maximum and does not lower it: after CP3, a return to CP1 leaves CP3. A failed
    // exchange reloads highest, so the loop ends as soon as the stored value is no longer below
    // phase.
    while (phase > highest && !highestReachedPhase.compare_exchange_weak(highest, phase)) {
    }
    // Reaching NRT arms the read error reports again; a counter still above its limit is then
    // reported anew at the next check.
    if (phase == PhaseNumerical::Nrt) {
        for (std::atomic<bool>& latch : readAtErrorReported) {
            latch.store(false);
        }
    }
}

void SercosMasterStateMachine::setStateError(int error)
{
    // The error number is stored before the state changes. The phase left is taken from
    // publishedState, which still holds the phase from before the running transition even if
    // actualState has moved on.
    storePhaseChangeError(error);
    setPhaseBeforeError(publishedState.load()->getNumericalPhaseRepresentation());
    setActualState(errorState.get());
}

// --- Devices and NAT ---------------------------------------------------------------------------

void SercosMasterStateMachine::setDeviceFacade(DeviceAPI::DeviceFacadeIf* facade)
{
    deviceFacade.store(facade);
    ipAddressAssigner->setDeviceFacade(facade);
}

std::string SercosMasterStateMachine::getNatRuleTCPAsString() const { return ipAddressAssigner->getNatRuleTCPAsString(); }

std::string SercosMasterStateMachine::getNatRuleUDPAsString() const { return ipAddressAssigner->getNatRuleUDPAsString(); }

// --- Start times ---------------------------------------------------------------------------------

void SercosMasterStateMachine::setStartTimeCP2(const timespec& time) { startTimeCP2.store(toNanoseconds(time)); }

void SercosMasterStateMachine::setStartTimeCP3(const timespec& time) { startTimeCP3.store(toNanoseconds(time)); }

timespec SercosMasterStateMachine::getStartTimeCP2() const
{
    // The desired phase decides, not the actual one: with CP1 desired the call throws, even if an
    // earlier phase-up has left a time stored.
    if (desiredPhase.load() > PhaseNumerical::Cp1) {
        return fromNanoseconds(startTimeCP2.load());
    }
    throw SercosStateMachine_TimeNotRecorded("In current phase up start of CP2 not recorded yet");
}

timespec SercosMasterStateMachine::getStartTimeCP3() const
{
    // One phase later than for CP2: with CP2 desired, the CP2 time is available and this call
    // throws.
    if (desiredPhase.load() > PhaseNumerical::Cp2) {
        return fromNanoseconds(startTimeCP3.load());
    }
    throw SercosStateMachine_TimeNotRecorded("In current phase up start of CP3 not recorded yet");
}

// --- Read error supervision ------------------------------------------------------------------------

void SercosMasterStateMachine::checkForReadAtError()
{
    // All three counters are read before any is compared, so a failing read leaves the whole check
    // without effect for this cycle.
    std::array<std::uint32_t, 3> counters{};
    try {
        counters[0] = coSeMaFacade.getReadAtErrorsNoLink();
        counters[1] = coSeMaFacade.getReadAtErrorsLineBreak();
        counters[2] = coSeMaFacade.getReadAtErrorsDoubleAtFail();
    } catch (...) {
        // The motion task must go on: a counter that cannot be read is checked next cycle.
        return;
    }
    for (std::size_t i = 0; i < counters.size(); ++i) {
        // The limit itself is still tolerated: with a limit of 10, the count 10 passes and 11
        // triggers. The latch keeps a counter that stays high from being reported every cycle.
        if (counters[i] > maxAllowedReadAtErrors[i].load() && !readAtErrorReported[i].load()) {
            // Raised before Error is requested. From here on setDesiredPhase parks other phases
            // and restartPhaseUpFromZero returns early, so neither replaces the request for Error
            // made below.
            errorPhasePending.store(true);
            // The code before the phase: whoever sees the error phase reads why.
            storePhaseChangeError(ReadErrorCodes[i]);
            applyDesiredPhase(PhaseNumerical::Error);
            readAtErrorReported[i].store(true);
            if (logger != nullptr) {
                logger->publishMsg(ReadErrorDiagnostics[i], counters[i]);
            }
            Cds::CdsLogger::getInst()->logFromDictionary(Cds::DiagnosticMessageUsage::Diagnostic,
                                                         ReadErrorMessages[i], counters[i]);
        }
    }
}

void SercosMasterStateMachine::setMaxAllowedReadAtErrors(std::uint32_t noLinkAttached, std::uint32_t lineBreak,
                                                         std::uint32_t doubleAtFail)
{
    // Same index order as the counters. A limit of 0 makes the first counted error trigger. New
    // limits do not clear a latch: an error already reported stays silent until NRT.
    maxAllowedReadAtErrors[0].store(noLinkAttached);
    maxAllowedReadAtErrors[1].store(lineBreak);
    maxAllowedReadAtErrors[2].store(doubleAtFail);
}

} // namespace Sercos::Master
