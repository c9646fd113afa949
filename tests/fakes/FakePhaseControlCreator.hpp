/*
 * Puts a master core's phase control under the test's hand, without a state machine thread or
 * queued requests. The core obtains its objects from the creator, while the test steers them
 * through the creator's public fields: which step fails, what a bus cycle does, and the state
 * machine it last handed out. Asynchronous channel calls finish before they return, so the calls
 * that would drive, abort or collect a request have nothing left to do.
 */
#pragma once

// The phase control as the master core's tests want it: a state machine whose phase the
// test sets, and per slave a synchronous service channel over the Sercos hardware manager
// stand-in that runs one bus cycle (the test's, by default the ring's manual step) per poll,
// with a type plate that reads the slave's Sercos address through it.

#include "DeviceAPI/TypePlate.hpp"
#include "Os/TaskAbstract.hpp"
#include "Sercos/Master/PhaseControlCreatorIf.hpp"
#include "Sercos/Master/PhysicalDeviceInfoSnapshotIf.hpp"
#include "Sercos/Master/SercosDeviceTypePlateIf.hpp"
#include "Sercos/Master/SercosMasterStateMachineIf.hpp"
#include "Sercos/Master/ServiceChannelFacadeIf.hpp"

#include <atomic>
#include <functional>
#include <string>

namespace Fakes {

// Holds phases and errors as plain values with no transitions of its own. The phase changes only
// when the test writes actual or when setStateError is called.
class FakeStateMachine : public Sercos::Master::SercosMasterStateMachineIf {
public:
    using Phase = Sercos::Master::PhaseNumerical::Type;
    // True in Cp4 alone, judged by the actual phase: after setDesiredPhase(Cp4) it stays false
    // until the test stores Cp4 in actual.
    bool isInOperationState() const override { return actual.load() == Sercos::Master::PhaseNumerical::Cp4; }
    bool isAboutToEndOperation() const override { return false; }
    void setDesiredPhase(Phase phase) override { desired.store(phase); }
    Phase getActualPhase() const override { return actual.load(); }
    Phase getDesiredPhase() const override { return desired.load(); }
    // No maximum is kept: when the test lowers actual, this value falls with it.
    Phase getHighestReachedPhase() const override { return actual.load(); }
    Phase getPhaseBeforeError() const override { return beforeError.load(); }
    bool runInEconomicModusDuringNonOperational() const override { return false; }
    void signalError() override {}
    // Counts the call and does not move actual towards desired.
    void processTransitions() override { ++transitionCalls; }
    void setDeviceFacade(DeviceAPI::DeviceFacadeIf* facade) override { deviceFacade = facade; }
    std::string getNatRuleTCPAsString() const override { return "tcp rule"; }
    std::string getNatRuleUDPAsString() const override { return "udp rule"; }
    // Stores the code but leaves the phase alone, unlike setStateError.
    void storePhaseChangeError(int code) override { error.store(code); }
    int getPhaseChangeErrorNumber() const override { return error.load(); }
    // Fixed at 2 s, and CP3 at 3 s, so the two starts are in order and exactly 1 s apart.
    timespec getStartTimeCP2() const override { return timespec{2, 0}; }
    timespec getStartTimeCP3() const override { return timespec{3, 0}; }
    void checkForReadAtError() override { ++readErrorChecks; }
    void setMaxAllowedReadAtErrors(std::uint32_t a, std::uint32_t b, std::uint32_t c) override
    {
        limits[0] = a;
        limits[1] = b;
        limits[2] = c;
    }
    void setStateError(int code) override
    {
        error.store(code);
        // Has to be saved before actual is overwritten. From Cp4 this leaves beforeError at Cp4
        // and actual at Error; a second call while in Error sets beforeError to Error too.
        beforeError.store(actual.load());
        actual.store(Sercos::Master::PhaseNumerical::Error);
    }

    // Atomic, so that a test may change the phase while another thread reads it. Each field is
    // atomic by itself; together they are not one consistent snapshot.
    std::atomic<Phase> actual{Sercos::Master::PhaseNumerical::Init};
    std::atomic<Phase> desired{Sercos::Master::PhaseNumerical::Init};
    std::atomic<Phase> beforeError{Sercos::Master::PhaseNumerical::Init};
    std::atomic<int> error{0};
    std::atomic<unsigned int> readErrorChecks{0};
    std::atomic<unsigned int> transitionCalls{0};
    // Kept in the order of the arguments. Unlike the fields above it is not atomic, so read it
    // only when no other thread can be setting it.
    std::uint32_t limits[3]{};
    DeviceAPI::DeviceFacadeIf* deviceFacade = nullptr;
};

// One slave's service channel, run to its end on the caller's thread.
class RingServiceChannel : public Sercos::Master::ServiceChannelFacadeIf {
public:
    using Result = DeviceAPI::DeviceApiResult::Type;
    // Keeps a reference to the hardware manager, which has to outlive the channel, and takes over
    // its own cycle function.
    RingServiceChannel(std::uint32_t deviceIndex, Sercos::Master::CoSeMa::CoSeMaFacadeIf& hardware,
                       std::function<void()> cycle)
        : deviceIndex_(deviceIndex), hardware_(hardware), cycle_(std::move(cycle))
    {
    }

    // Blocks until the request ends, running bus cycles meanwhile; the returned code is the
    // translated one.
    Result readDataSync(const Sercos::IDN& idn, DeviceAPI::BusParameterElement::Type element, unsigned short* data,
                        unsigned int length) override;
    Result writeDataSync(const Sercos::IDN& idn, DeviceAPI::BusParameterElement::Type element, unsigned short* data,
                         unsigned int length) override;
    // Clear, set, status until it ends, clear; 0 when it executed.
    Result executeProcedureCommandSync(const Sercos::IDN& idn, Util::Timeout<unsigned int> timeout) override;
    // Runs the synchronous read and returns its final result, so data is already filled on return
    // and is not used later. The requester is ignored.
    DeviceAPI::AsyncBusCommunicationResult readDataAsync(const Sercos::IDN& idn, DeviceAPI::BusParameterElement::Type element,
                                                         unsigned short* data, unsigned int length,
                                                         DeviceAPI::AsyncBusRequester) override
    {
        return {readDataSync(idn, element, data, length), 0};
    }
    // The data is written to the slave before this returns, so the caller may reuse the buffer at
    // once.
    DeviceAPI::AsyncBusCommunicationResult writeDataAsync(const Sercos::IDN& idn, DeviceAPI::BusParameterElement::Type element,
                                                          unsigned short* data, unsigned int length,
                                                          DeviceAPI::AsyncBusRequester) override
    {
        return {writeDataSync(idn, element, data, length), 0};
    }
    DeviceAPI::AsyncBusCommunicationResult executeProcedureCommandAsync(const Sercos::IDN& idn) override
    {
        // The 1000 has no effect, as the synchronous version ignores its timeout and counts cycles
        // instead.
        return {executeProcedureCommandSync(idn, Util::Timeout<unsigned int>(1000)), 0};
    }
    DeviceAPI::AsyncBusCommunicationResult executeProcedureCommandAsyncUnfetched(const Sercos::IDN& idn) override
    {
        return executeProcedureCommandAsync(idn);
    }
    void abortProcedureCommandAsync(unsigned int) override {}
    // Always 0, even after a failed command: the outcome is only in what the execute call
    // returned.
    Result getProcedureCommandStatus(unsigned int) override { return static_cast<Result>(0); }
    Result getCurrentProcedureCommandStatus() override { return static_cast<Result>(0); }
    void abortServiceChannelRequestCauseOfTimeout(unsigned int) override {}
    void abandonServiceChannelRequest(unsigned int) override {}
    void abandonProcedureCommandAsync(unsigned int) override {}
    Result readSVCResultAndRemoveFinishedElementFromQueue(unsigned int) override { return static_cast<Result>(0); }
    // Every request has ended by the time it returns: none is kept to reach by its id.
    Result readPlcRequestResult(unsigned int) override { return DeviceAPI::DeviceApiResult::RequestNotFound; }
    void abortPlcRequest(unsigned int) override {}
    // Answers as readPlcRequestResult does, since there is no request left to fetch or drop.
    Result fetchOrDropPlcRequest(unsigned int) override { return DeviceAPI::DeviceApiResult::RequestNotFound; }
    void letGoOfPlcRequests(DeviceAPI::PlcRequestsLetGo) noexcept override {}
    std::uint32_t getDeviceIndex() const override { return deviceIndex_; }
    Sercos::Master::ServiceChannelIds nextIds() override { return {}; }
    void handOutIdsFrom(const Sercos::Master::ServiceChannelIds&) override {}
    // True regardless of enable and initiateDisable, so requests are never held back by the
    // channel's state.
    bool isActive() override { return true; }
    void enable() override {}
    void initiateDisable() override {}
    void resetRequestQueue() override {}
    void initiatePhaseDown() override {}
    // Empty because run() does all the work inside the request; calling it every cycle changes
    // nothing.
    void processServiceChannel() override {}

    // One request run to its end: the hardware manager's result (0 or its error code).
    std::int32_t run(std::uint32_t operation, const Sercos::IDN& idn, std::uint16_t element, void* data,
                     std::uint32_t length);

private:
    // Selects the slave in each call to the hardware manager.
    std::uint32_t deviceIndex_;
    Sercos::Master::CoSeMa::CoSeMaFacadeIf& hardware_;
    // May be empty; run() then steps the ring itself.
    std::function<void()> cycle_;
};

// Reads the slave's Sercos address (and nothing else) through its service channel.
class RingTypePlate : public DeviceAPI::TypePlate, public Sercos::Master::SercosDeviceTypePlateIf {
public:
    // Keeps only a reference, so the channel has to stay alive for as long as readFromSercos() may
    // be called.
    explicit RingTypePlate(Sercos::Master::ServiceChannelFacadeIf& channel) : channel_(channel) {}
    // A failed read throws ServiceChannelException_Timeout.
    void readFromSercos() override;

private:
    Sercos::Master::ServiceChannelFacadeIf& channel_;
};

// Set failAt and cycle before the master core is built, since the create methods look at them when
// they are called. Several failure names cannot be combined: failAt is compared as a whole, and a
// name that matches no step makes none throw.
class FakePhaseControlCreator : public Sercos::Master::PhaseControlCreatorIf {
public:
    Sercos::Master::ServiceChannelFacadeManagerIf* createServiceChannelFacadeManager(
        Sercos::Master::SercosPhysicalSlaveContainerIf&, Os::OsFacadeIf&) override;
    Sercos::Master::SercosMasterStateMachineIf* createStateMachine(Os::OsFacadeIf&, Sercos::Master::SercosMasterFacadeIf&,
                                                                   Sercos::Master::ServiceChannelFacadeManagerIf&,
                                                                   Sercos::SercosEventManager&,
                                                                   DeviceAPI::IPlcPlatformWrapper&,
                                                                   Diagnostic::DiagnosticLogger*) override;
    Os::TaskAbstract* createStateMachineTask(Sercos::Master::SercosMasterStateMachineIf&, Os::OsFacadeIf&) override;
    void stopAndWaitStateMachineTask(Os::TaskAbstract& task) override;
    Sercos::Master::PhysicalDeviceInfoSnapshotIf* createPhysicalDeviceInfoSnapshot(Sercos::Master::SercosMasterFacadeIf&) override;
    // Creates a new channel on each call, even for the same device index; the creator keeps no
    // list of them.
    Sercos::Master::ServiceChannelFacadeIf* createServiceChannelFacade(std::uint32_t deviceIndex,
                                                                       Sercos::Master::CoSeMa::CoSeMaFacadeIf* coSeMa,
                                                                       Os::OsFacadeIf&) override;
    Sercos::Master::SercosDeviceTypePlateIf* createSercosDeviceTypePlate(Sercos::Master::ServiceChannelFacadeIf& channel) override;

    // One bus cycle while a request runs; the ring's manual step when not set.
    std::function<void()> cycle;
    // The step that throws (by its name: "stateMachine", "snapshot", "task"), for a failed construction.
    std::string failAt;
    // The machine created last, null before that. It is not owned here, so the pointer must not be
    // used once the receiver has deleted the machine.
    FakeStateMachine* stateMachine = nullptr;
    // Snapshots hold a reference to this counter, so the creator has to outlive them. Back at 0,
    // all of them have been deleted.
    std::atomic<unsigned int> snapshotsAlive{0};
    // Counts stops, not distinct tasks: stopping one task twice gives 2.
    std::atomic<unsigned int> tasksStopped{0};
};

} // namespace Fakes
