/*
 * Simulates the Sercos master for code that talks to it: phases, cycle counter, slaves, snapshot
 * and service channel requests. A test fills the public members first, the code under test then
 * calls the interface, and the test reads the counters and records afterwards. Many operations
 * pass through hit, which lets fault throw before they answer or change state; IDN requests go
 * through idnRequest instead. The atomic members may be used across threads, but the pointers,
 * containers and callbacks have to be set before other threads start.
 */
#pragma once

#include "RTMotionProcess/MotionCycleIf.hpp"
#include "Sercos/Master/SercosMasterFacadeIf.hpp"
#include "fakes/StepLog.hpp"

#include <atomic>
#include <cstdint>
#include <ctime>
#include <functional>
#include <map>
#include <string_view>
#include <vector>

namespace Fakes {

// A bus master whose parts and answers the test sets, in plain C++ (usable from
// benchmarks). The cycle counter and the phase figures are readable from any thread;
// checkForReadAtError is counted and recorded in the step log (readErrorThrows makes it
// throw). The cycle counter is the motion cycle's when one is set, else the test's. The
// slaves are the test's once it sets slavesFaked (an address without one throws
// SercosPhysicalSlaveException_NoSlaveAtIndex), the IDN requests answer through onIdn, and
// the snapshot is the test's; otherwise they throw. fault, when set, is called with the
// operation's name at the start of the operations the PLC's Sercos externals use, so that
// a test can make any of them throw.
class FakeSercosMasterFacade : public Sercos::Master::SercosMasterFacadeIf {
public:
    using PhaseNumerical = Sercos::Master::PhaseNumerical;

    // Reads actualPhase directly, without hit, so fault cannot make this call throw.
    bool isBusOffline() override { return actualPhase.load() == PhaseNumerical::Nrt; }
    void printLogMessagesForPhysicalSlaveswithSameBusAddress(std::uint16_t) override {}
    void setDeviceFacade(DeviceAPI::DeviceFacadeIf* facade) override { deviceFacade = facade; }
    void createStateMachineTask() override {}
    Sercos::Master::CoSeMa::CoSeMaFacadeIf* getCoSeMaFacade() override { return hardware; }
    Sercos::Master::ConnectionManagerIf* getConnectionManager() override { return connectionManager; }
    Sercos::Master::SercosInterruptIf* getAttachedSercosInterupt() override { return interrupt; }
    // Null whatever the test does: this part and the factory below have no member to set.
    Sercos::Master::SercosPhysicalSlaveContainerIf* getPhysicalSlaveContainer() override { return nullptr; }
    Sercos::Master::SercosMasterFactoryIf* getSercosMasterFactory() override { return nullptr; }
    RefValueChain::RefValueChainFacadeIf* getRefValueChainFacade() override { return kernel; }
    Sercos::Master::ServiceChannelFacadeManagerIf* getServiceChannelFacadeManager() override
    {
        return serviceChannels;
    }
    void setDesiredPhase(PhaseNumerical::Type phase) override
    {
        // Runs before the assignment, so a throwing fault leaves the old phase in place. Only
        // desiredPhase changes afterwards; the test moves actualPhase itself.
        hit("setDesiredPhase");
        desiredPhase = phase;
    }
    bool isBusCommunicationInOperational() override { return actualPhase.load() == PhaseNumerical::Cp4; }
    bool isBusCommunicationAboutToTerminate() override { return false; }
    PhaseNumerical::Type getActualPhase() const override
    {
        hit("getActualPhase");
        return actualPhase.load();
    }
    PhaseNumerical::Type getDesiredPhase() const override
    {
        hit("getDesiredPhase");
        return desiredPhase.load();
    }
    bool runInEconomicModusDuringNonOperational() const override
    {
        hit("runInEconomicModusDuringNonOperational");
        return economic.load();
    }
    MotionBus::BusIf* getMotionBus() override { return motionBus; }
    // The actual phase unless the test sets highestReachedPhase.
    PhaseNumerical::Type getHighestReachedPhase() const override;
    PhaseNumerical::Type getPhaseBeforeError() const override
    {
        hit("getPhaseBeforeError");
        return phaseBeforeError.load();
    }
    Sercos::Master::SercosPhysicalSlaveCompleteIf* getPhysicalSlave(Sercos::TopologicalAddress address) override;
    Sercos::Master::SercosPhysicalSlaveCompleteIf* getPhysicalSlaveBySercosAddress(Sercos::SercosAddress) override
    {
        notFaked();
    }
    std::vector<Sercos::Master::SercosPhysicalSlaveCompleteIf*>
    getPhysicalSlavesWithSameSercosAddress(Sercos::SercosAddress) override
    {
        // Tells the caller that no slave has this address, even if slaves holds some.
        return {};
    }
    void startStateMachineTask() override { ++stateMachineStarts; }
    void stopStateMachineTask() override {}
    Sercos::Master::PhysicalDeviceInfoSnapshotIf* getPhysicalDeviceInfoSnapshotInPhase2() override
    {
        hit("getPhysicalDeviceInfoSnapshotInPhase2");
        return snapshot;
    }
    void createPhysicalDeviceInfoSnapshotInPhase2() override { notFaked(); }
    void holdPhysicalDeviceInfoSnapshot() override
    {
        // Comes before the count, so a hold that throws is not counted and needs no release.
        hit("holdPhysicalDeviceInfoSnapshot");
        ++snapshotHolds;
    }
    // Does not call hit: the method is noexcept, so a throwing fault would terminate the program.
    // A count below zero shows a release without a hold.
    void releasePhysicalDeviceInfoSnapshot() noexcept override { --snapshotHolds; }
    Sercos::ConnectionConfigurationIDNList* createConnectionConfigurationList() override { notFaked(); }
    Sercos::Master::ConnectionEstablisher* getMasterConnectionEstablisher() override { return nullptr; }
    RTMotionProcess::MotionTaskIf* getMotionTaskUserApi() override
    {
        hit("getMotionTaskUserApi");
        return motionTask;
    }
    SercosStateLed* getSercosStateLed() override { return stateLed; }
    DeviceAPI::DeviceApiResult::Type writeIdnData(Sercos::TopologicalAddress address, const Sercos::IDN& idn,
                                                  DeviceAPI::BusParameterElement::Type element, std::uint16_t* data,
                                                  std::uint32_t length) override;
    DeviceAPI::AsyncBusCommunicationResult executeWriteIdnDataAsync(Sercos::TopologicalAddress address,
                                                                    const Sercos::IDN& idn,
                                                                    DeviceAPI::BusParameterElement::Type element,
                                                                    std::uint16_t* data, std::uint32_t length,
                                                                    DeviceAPI::PlcApplicationId application) override;
    DeviceAPI::DeviceApiResult::Type readIdnData(Sercos::TopologicalAddress address, const Sercos::IDN& idn,
                                                 DeviceAPI::BusParameterElement::Type element, std::uint16_t* data,
                                                 std::uint32_t length) override;
    DeviceAPI::AsyncBusCommunicationResult executeReadIdnDataAsync(Sercos::TopologicalAddress address,
                                                                   const Sercos::IDN& idn,
                                                                   DeviceAPI::BusParameterElement::Type element,
                                                                   std::uint16_t* data, std::uint32_t length,
                                                                   DeviceAPI::PlcApplicationId application) override;
    DeviceAPI::DeviceApiResult::Type readSVCResult(Sercos::TopologicalAddress address, std::uint32_t requestId) override;
    DeviceAPI::DeviceApiResult::Type abortServiceChannelRequestCauseOfTimeout(Sercos::TopologicalAddress address,
                                                                              std::uint32_t requestId) override;
    void letGoOfThePlcsRequests(DeviceAPI::PlcApplicationId endedApplication) override
    {
        // The count and the list grow together; the recorded idnRequests are kept and no abort is
        // issued.
        ++plcRequestsLetGo;
        endedApplications.push_back(endedApplication);
    }
    std::uint32_t getCycleCounter() const override;
    std::string getNatRuleTCPAsString() const override { return {}; }
    std::string getNatRuleUDPAsString() const override { return {}; }
    void setPhaseChangeError() override
    {
        hit("setPhaseChangeError");
        ++phaseChangeErrors;
        // getPhaseBeforeError does not follow this change, so the test sets phaseBeforeError
        // itself. While highestReachedPhase is FollowActual, getHighestReachedPhase reports Error
        // as well.
        actualPhase = PhaseNumerical::Error;
    }
    int getPhaseChangeErrorNumber() const override
    {
        hit("getPhaseChangeErrorNumber");
        return phaseChangeErrorNumber.load();
    }
    // Each ask is counted.
    timespec getStartTimeCP2() const override;
    timespec getStartTimeCP3() const override;
    void checkForReadAtError() override;
    void setMaxAllowedReadAtErrors(std::uint32_t noLink, std::uint32_t lineBreak, std::uint32_t doubleAtFail) override
    {
        hit("setMaxAllowedReadAtErrors");
        // Replaces earlier limits, so after a call the vector holds exactly these three in
        // argument order: (5, 6, 7) gives {5, 6, 7}. It is empty before the first call.
        readAtLimits = {noLink, lineBreak, doubleAtFail};
    }
    void setSercosMasterDiagnosticComponentId(std::uint32_t id) override
    {
        hit("setSercosMasterDiagnosticComponentId");
        diagnosticComponentId = id;
    }
    Diagnostic::DiagnosticLogger* getDiagLogger() override
    {
        hit("getDiagLogger");
        return logger;
    }
    void show(std::ostream& os) const override;

    // May be called while other threads read the counter. The relaxed store publishes this value
    // only, so other data shared with those threads needs its own synchronisation.
    void setCycleCounter(std::uint32_t value) { cycleCounter_.store(value, std::memory_order_relaxed); }

    // The pointers below are borrowed: nothing here deletes them, and what they point to has to
    // outlive its use through this object.
    Sercos::Master::CoSeMa::CoSeMaFacadeIf* hardware = nullptr;
    Sercos::Master::ConnectionManagerIf* connectionManager = nullptr;
    RefValueChain::RefValueChainFacadeIf* kernel = nullptr;
    Sercos::Master::ServiceChannelFacadeManagerIf* serviceChannels = nullptr;
    Sercos::Master::SercosInterruptIf* interrupt = nullptr;
    RTMotionProcess::MotionTaskIf* motionTask = nullptr;
    // When set, the cycle counter is the cycle's, as the real master forwards it.
    RTMotionProcess::MotionCycleIf* motionCycle = nullptr;
    MotionBus::BusIf* motionBus = nullptr;
    Diagnostic::DiagnosticLogger* logger = nullptr;
    SercosStateLed* stateLed = nullptr;
    DeviceAPI::DeviceFacadeIf* deviceFacade = nullptr;
    StepLog* log = nullptr;

    // Starts in Nrt, so isBusOffline is true until the test sets another phase; Cp4 makes
    // isBusCommunicationInOperational true.
    std::atomic<PhaseNumerical::Type> actualPhase{PhaseNumerical::Nrt};
    std::atomic<PhaseNumerical::Type> desiredPhase{PhaseNumerical::Nrt};
    std::atomic<bool> economic{false};
    std::atomic<bool> readErrorThrows{false};
    std::atomic<unsigned int> readErrorChecks{0};
    std::atomic<unsigned int> stateMachineStarts{0};

    // What the PLC's Sercos externals reach.
    std::function<void(std::string_view operation)> fault;
    // Marks that no highest phase was set. highestReachedPhase is an int so that it can hold this
    // number as well as a phase. Storing a phase ends the following: with Cp4 stored and
    // actualPhase at Nrt, the answer is Cp4.
    static constexpr int FollowActual = 100;
    std::atomic<int> highestReachedPhase{FollowActual};
    std::atomic<PhaseNumerical::Type> phaseBeforeError{PhaseNumerical::Init};
    std::atomic<int> phaseChangeErrorNumber{0};
    std::atomic<unsigned int> phaseChangeErrors{0};
    timespec startTimeCp2{};
    timespec startTimeCp3{};
    // Mutable because the const getters count in it; asks for CP2 and CP3 share this one counter.
    mutable std::atomic<unsigned int> startTimeAsks{0};
    std::vector<std::uint32_t> readAtLimits;
    std::uint32_t diagnosticComponentId = 0;
    Sercos::Master::PhysicalDeviceInfoSnapshotIf* snapshot = nullptr;
    // The snapshot's holds not yet released.
    std::atomic<int> snapshotHolds{0};
    // Tells slaves that were not set up from an address without a slave: false gives the general
    // "not faked" exception, true with a missing address gives the NoSlaveAtIndex one.
    bool slavesFaked = false;
    // Keyed by the numeric topological address; the slaves are not owned. A null entry counts as
    // found and is returned as null.
    std::map<std::uint32_t, Sercos::Master::SercosPhysicalSlaveCompleteIf*> slaves;

    // One service channel call as data. The member order matters, because the requests are built
    // with positional braces: a new member belongs at the end with a default, or the places that
    // build a request have to change too.
    struct IdnRequest {
        enum Kind { Read, Write, ReadAsync, WriteAsync, Result, Abort } kind;
        std::uint32_t address;
        std::uint32_t idn;
        DeviceAPI::BusParameterElement::Type element;
        // The caller's own buffer, not a copy: a handler fills it to answer a read. The recorded
        // pointer may dangle after the call, so look at the contents inside onIdn.
        std::uint16_t* data;
        std::uint32_t length;
        // Set for Result and Abort. The other kinds hold zero, also the asynchronous starts, whose
        // id is in the returned result instead.
        std::uint32_t requestId;
        // The PLC application an asynchronous start was made for.
        DeviceAPI::PlcApplicationId application = DeviceAPI::UnknownPlcApplication;
    };
    // Answers every IDN and service channel request after it was recorded; unset, they
    // throw. The asynchronous starts hand out request id 77.
    std::function<DeviceAPI::DeviceApiResult::Type(const IdnRequest&)> onIdn;
    // Appended without a lock, so requests must not come from several threads at once.
    std::vector<IdnRequest> idnRequests;
    // How often the PLC's requests were let go, and for which ended application each time.
    int plcRequestsLetGo = 0;
    std::vector<DeviceAPI::PlcApplicationId> endedApplications;

private:
    // Declared noreturn so that methods with a return type can end in this call without a return
    // statement.
    [[noreturn]] static void notFaked();
    // Const so that the const getters can use it; does nothing while fault is unset. The name
    // passed is that of the calling method, so a test compares it to choose which call fails, for
    // example "getActualPhase".
    void hit(std::string_view operation) const
    {
        if (fault) {
            fault(operation);
        }
    }
    // Takes the request by value: a copy goes into idnRequests and the handler gets the local one,
    // so its reference stays valid even if the vector grows while the handler runs.
    DeviceAPI::DeviceApiResult::Type idnRequest(IdnRequest request);

    std::atomic<std::uint32_t> cycleCounter_{0};
};

} // namespace Fakes
