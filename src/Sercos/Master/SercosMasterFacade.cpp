/*
 * Builds the Sercos master from its parts, takes them down again in a fixed order, and is the
 * entry through which the PLC and other tasks reach them. Phase questions go to the state machine,
 * or to the state the motion task took for its pass. Parameter access by topological address first
 * holds the slave list, then looks up the slave, and then goes through the connected device or
 * straight to the service channel. A construction that broke off leaves a partial master: calls
 * that need a lacking part throw through need, and the plain getters hand out the pointer as it
 * is.
 */
#include "Sercos/Master/SercosMasterFacade.hpp"

#include "Cds/CdsLogger.hpp"
#include "DeviceAPI/BusAspectIf.hpp"
#include "DeviceAPI/DeviceFacadeIf.hpp"
#include "DeviceAPI/IPlcPlatformWrapper.hpp"
#include "Diagnostic/DiagnosticLogger.hpp"
#include "Diagnostic/DiagnosticPublisher.hpp"
#include "Os/OsFacadeIf.hpp"
#include "Os/TaskAbstract.hpp"
#include "RTMotionProcess/MotionCycle.hpp"
#include "RTMotionProcess/MotionTask.hpp"
#include "RefValueChain/RefValueChainFacadeIf.hpp"
#include "Sercos/IDN.hpp"
#include "Sercos/Master/BusStateSnapshot.hpp"
#include "Sercos/Master/ConnectionEstablisher.hpp"
#include "Sercos/Master/ConnectionManager.hpp"
#include "Sercos/Master/PhaseControlCreatorIf.hpp"
#include "Sercos/Master/PhysicalDeviceInfoSnapshotIf.hpp"
#include "Sercos/Master/PhysicalSlaveHold.hpp"
#include "Sercos/Master/SercosInterrupt.hpp"
#include "Sercos/Master/SercosMasterFactory.hpp"
#include "Sercos/Master/SercosMasterStateMachineIf.hpp"
#include "Sercos/Master/SercosPhysicalSlaveCompleteIf.hpp"
#include "Sercos/Master/SercosPhysicalSlaveContainer.hpp"
#include "Sercos/Master/SercosPhysicalSlaveException.hpp"
#include "Sercos/Master/SercosStateLed.hpp"
#include "Sercos/Master/ServiceChannelFacadeIf.hpp"
#include "Sercos/Master/ServiceChannelFacadeManagerIf.hpp"
#include "Sercos/SercosFactory.hpp"
#include "SercosHw/SercosHWManagerFacade.hpp"
#include "Util/Trace.hpp"

#include <iostream>
#include <memory>

namespace Sercos::Master {

namespace {

constexpr int SercosTrace = 3;
constexpr unsigned int DuplicateAddressMessage = 201;

// Turns a lacking part into an exception that names it, for instance "Sercos master has no motion
// cycle", where a plain dereference would be undefined. The text is cut off at 95 characters.
template <typename T>
T& need(T* part, const char* name)
{
    if (part == nullptr) {
        char text[96];
        std::snprintf(text, sizeof(text), "Sercos master has no %s", name);
        throw Util::Exception(text);
    }
    return *part;
}

// Clearing matters as much as deleting: the destructor tests several of these pointers again after
// other parts have gone. A null pointer is fine here, as delete ignores it.
template <typename T>
void deleteAndClear(T*& part) noexcept
{
    delete part;
    part = nullptr;
}

} // namespace

SercosMasterFacade::SercosMasterFacade(RefValueChain::RefValueChainFacadeIf& kernel,
                                       Sercos::SercosEventManager& sercosEvents,
                                       RTMotionProcess::RealTimeMotionEventManager& realTimeEvents,
                                       Cds::CoDeSysFacade& plcTrigger)
    : SercosMasterFacade(kernel, sercosEvents, realTimeEvents, plcTrigger, defaultPhaseControlCreator())
{
}

// The creator is kept by reference and is used beyond construction, for the snapshots, the state
// machine task and its stop in the destructor, so it must outlive this object.
SercosMasterFacade::SercosMasterFacade(RefValueChain::RefValueChainFacadeIf& kernel,
                                       Sercos::SercosEventManager& sercosEvents,
                                       RTMotionProcess::RealTimeMotionEventManager& realTimeEvents,
                                       Cds::CoDeSysFacade& plcTrigger, PhaseControlCreatorIf& creator)
    : creator_(creator), kernel_(kernel), sercosEvents_(sercosEvents)
{
    try {
        construct(realTimeEvents, plcTrigger);
    } catch (const Util::Exception& e) {
        // The master stays as far as it was built; what it lacks is refused when asked for.
        e.show(std::cout);
        std::cout << std::endl;
    }
}

void SercosMasterFacade::construct(RTMotionProcess::RealTimeMotionEventManager& realTimeEvents,
                                   Cds::CoDeSysFacade& plcTrigger)
{
    // The order follows the dependencies: a part is built after those whose references it takes,
    // such as the interrupt after the hardware facade and the motion task after the cycle and the
    // interrupt. When one step throws, the steps after it do not run, so a new part belongs behind
    // everything it uses and needs its place in the destructor.
    motionBus_ = nullptr;
    os_ = &Os::OsFacade::getOsInterface();
    publisher_ = new Diagnostic::DiagnosticPublisher();
    logger_ = new Diagnostic::DiagnosticLogger(publisher_);
    container_ = new SercosPhysicalSlaveContainer(*os_);
    serviceChannels_ = creator_.createServiceChannelFacadeManager(*container_, *os_);
    sercosFactory_ = new Sercos::SercosFactory(*os_);
    masterFactory_ = new SercosMasterFactory(creator_);
    auto& hardwareManager = CoSeMa::SercosHWManagerFacade::Instance();
    hardware_ = hardwareManager.createMaster();
    coSeMa_ = hardwareManager.getCoSeMaFacade();
    masterEstablisher_ = new ConnectionEstablisher();
    connectionManager_ = new ConnectionManager(*os_, *coSeMa_, *masterEstablisher_);
    interrupt_ = new SercosInterrupt(*os_, *coSeMa_);
    // Connected only after the constructor has returned, when both semaphores exist: the handler
    // gives one of them without a check.
    interrupt_->attach();
    interrupt_->rerouteInterrupt(Os::CpuIf::Core1);
    led_ = new SercosStateLed();
    // Gets this facade while it is still being built, with the state machine not there yet. A
    // phase question asked now would throw in stateMachine().
    motionCycle_ = new RTMotionProcess::MotionCycle(*this, realTimeEvents, plcTrigger, *os_);
    kernel_.setMotionCycle(motionCycle_);
    // The interrupt object is the time base on which the motion task waits for its cycles.
    motionTask_ = new RTMotionProcess::MotionTask(os_, motionCycle_, interrupt_);
    platform_ = new DeviceAPI::IPlcPlatformWrapper();
    stateMachine_ = creator_.createStateMachine(*os_, *this, need(serviceChannels_, "service channel manager"),
                                                sercosEvents_, *platform_, logger_);
    // A second pointer to the same object, not a second owner: the destructor clears it and
    // deletes the state machine through stateMachine_ only.
    motionBus_ = stateMachine_;
    snapshotLock_ = os_->createMutex("Device info snapshot lock");
    // Comes last because the creator gets the whole facade to take the snapshot of. No lock is
    // taken for this first one, unlike the renewal in createPhysicalDeviceInfoSnapshotInPhase2.
    snapshot_.store(creator_.createPhysicalDeviceInfoSnapshot(*this));
}

SercosMasterFacade::~SercosMasterFacade()
{
    // Neither task may run into what goes below.
    stopStateMachineTask();
    if (motionTask_ != nullptr) {
        motionTask_->stopAndWait();
    }
    // Taken out of the atomic pointer before it is deleted, so the member does not point at a
    // deleted snapshot.
    delete snapshot_.exchange(nullptr);
    if (snapshotLock_ != nullptr && os_ != nullptr) {
        os_->deleteMutex(snapshotLock_);
        snapshotLock_ = nullptr;
    }
    // The task goes before the state machine it was created with, and the motion task before the
    // motion cycle it was given.
    deleteAndClear(stateMachineTask_);
    motionBus_ = nullptr;
    deleteAndClear(stateMachine_);
    deleteAndClear(motionTask_);
    deleteAndClear(motionCycle_);
    deleteAndClear(container_);
    if (masterEstablisher_ != nullptr) {
        try {
            // The connection manager is needed to delete the master's connection ends, so this
            // runs while both still exist. An exception is caught and traced here, since one that
            // left the destructor would end the program and skip the deletions below.
            if (connectionManager_ != nullptr) {
                // Leaving the bus active must not stop the master's ends from going.
                connectionManager_->allowModification();
                masterEstablisher_->deleteAllConnectionPartners(*connectionManager_);
            }
        } catch (const Util::Exception& e) {
            ZV_TRACE_ERROR(SercosTrace) << "Deleting the master's connections failed: " << e.what();
        } catch (...) {
            ZV_TRACE_ERROR(SercosTrace) << "Deleting the master's connections failed";
        }
    }
    // The manager was built with a reference to the establisher, so it goes first.
    deleteAndClear(connectionManager_);
    deleteAndClear(masterEstablisher_);
    // The interrupt disconnects its handler, which reads the hardware's timing object, so it must
    // go before the hardware is released below.
    deleteAndClear(interrupt_);
    if (hardware_ != nullptr && coSeMa_ != nullptr) {
        // Released through the facade while the master object from createMaster still exists.
        // coSeMa_ itself is not deleted here, and neither is os_: both were only obtained, not
        // created.
        try {
            coSeMa_->releaseMaster();
        } catch (...) {
            ZV_TRACE_ERROR(SercosTrace) << "Releasing the Sercos hardware failed";
        }
    }
    deleteAndClear(hardware_);
    deleteAndClear(masterFactory_);
    deleteAndClear(sercosFactory_);
    deleteAndClear(serviceChannels_);
    deleteAndClear(led_);
    deleteAndClear(platform_);
    deleteAndClear(publisher_);
    deleteAndClear(logger_);
}

// The way to the state machine for the calls below. After a construction that broke off too early
// they throw here instead of using a null pointer.
SercosMasterStateMachineIf& SercosMasterFacade::stateMachine() const
{
    return need(stateMachine_, "phase state machine");
}

bool SercosMasterFacade::isBusOffline() { return getActualPhase() == PhaseNumerical::Nrt; }

void SercosMasterFacade::beginCyclicDataWalk()
{
    // The old walk is ended before the new one is begun, so a walk that was left open does not
    // overlap with its successor.
    cyclicDataWalk_.reset();
    cyclicDataWalk_.emplace(connectionManager_);
}

void SercosMasterFacade::endCyclicDataWalk() noexcept { cyclicDataWalk_.reset(); }

void SercosMasterFacade::printLogMessagesForPhysicalSlaveswithSameBusAddress(std::uint16_t busAddress)
{
    const Sercos::SercosAddress address(busAddress);
    const std::vector<SercosPhysicalSlaveCompleteIf*> slaves = getPhysicalSlavesWithSameSercosAddress(address);
    ZV_TRACE_DEBUG(SercosTrace) << "number of physical slaves with conflict" << slaves.size();
    for (SercosPhysicalSlaveCompleteIf* slave : slaves) {
        // Topological addresses count from 1, device indices from 0: index 0 is reported as 1, and
        // index 255 as 256, the highest value the range allows.
        const Util::DataType<std::uint32_t, 1u, 256u, Util::DataTypeException_OutOfBounds_Min,
                             Util::DataTypeException_OutOfBounds_Max>
            topological(slave->getDeviceIndex() + 1u);
        ZV_TRACE_ERROR(SercosTrace) << "Physical Slave with duplicate Sercos address " << busAddress
                                    << " found at topo " << topological.getValue();
        // A master without its logger still reports the conflict through the trace and the CDS
        // logger.
        if (logger_ != nullptr) {
            logger_->publishMsg(DuplicateAddressMessage, topological.getValue(), busAddress);
        }
        Cds::CdsLogger::getInst()->logFromDictionary(Cds::DiagnosticMessageUsage::Diagnostic,
                                                     Cds::MessageDictionary::DuplicateSercosAddressOnPhase2,
                                                     topological.getValue(), busAddress, 0u);
    }
}

void SercosMasterFacade::setDeviceFacade(DeviceAPI::DeviceFacadeIf* deviceFacade)
{
    // Stored before the two parts are looked up: if one of them is lacking, the call throws, but
    // claimConnectedDevice already uses the new facade. A null pointer here makes parameter access
    // go to the service channels.
    deviceFacade_.store(deviceFacade);
    stateMachine().setDeviceFacade(deviceFacade);
    need(motionCycle_, "motion cycle").setDeviceFacade(deviceFacade);
}

void SercosMasterFacade::createStateMachineTask()
{
    try {
        // A second call keeps the existing task. A failure is only printed, and the pointer stays
        // null, so the caller learns of it when startStateMachineTask throws.
        if (stateMachineTask_ == nullptr) {
            stateMachineTask_ = creator_.createStateMachineTask(stateMachine(), need(os_, "OS facade"));
        }
    } catch (const Util::Exception& e) {
        e.show(std::cout);
        std::cout << std::endl;
    }
}

// These getters return the pointer unchecked, so after a construction that broke off the caller
// may get null where other calls throw. The facade keeps the ownership.
ConnectionManagerIf* SercosMasterFacade::getConnectionManager() { return connectionManager_; }
SercosInterruptIf* SercosMasterFacade::getAttachedSercosInterupt() { return interrupt_; }
SercosPhysicalSlaveContainerIf* SercosMasterFacade::getPhysicalSlaveContainer() { return container_; }
SercosMasterFactoryIf* SercosMasterFacade::getSercosMasterFactory() { return masterFactory_; }

void SercosMasterFacade::setDesiredPhase(PhaseNumerical::Type phase) { stateMachine().setDesiredPhase(phase); }
// Within the motion task's pass, the state the pass took when it began.
bool SercosMasterFacade::isBusCommunicationInOperational()
{
    // The look-up gives null for a caller that has no state of a pass, and only then is the state
    // machine asked. The three queries that do this thus agree with each other during one pass,
    // even if the phase changes meanwhile.
    const BusStateSnapshot::State* const seen = BusStateSnapshot::of(*this);
    return seen != nullptr ? seen->inOperation : stateMachine().isInOperationState();
}
bool SercosMasterFacade::isBusCommunicationAboutToTerminate()
{
    const BusStateSnapshot::State* const seen = BusStateSnapshot::of(*this);
    return seen != nullptr ? seen->aboutToTerminate : stateMachine().isAboutToEndOperation();
}
PhaseNumerical::Type SercosMasterFacade::getActualPhase() const
{
    const BusStateSnapshot::State* const seen = BusStateSnapshot::of(*this);
    return seen != nullptr ? seen->actualPhase : stateMachine().getActualPhase();
}
// Not part of the state taken for a pass: this is the live value, even inside the motion task, and
// it may be newer than what getActualPhase returns there.
PhaseNumerical::Type SercosMasterFacade::getDesiredPhase() const { return stateMachine().getDesiredPhase(); }
bool SercosMasterFacade::runInEconomicModusDuringNonOperational() const
{
    return stateMachine().runInEconomicModusDuringNonOperational();
}
PhaseNumerical::Type SercosMasterFacade::getHighestReachedPhase() const
{
    return stateMachine().getHighestReachedPhase();
}
PhaseNumerical::Type SercosMasterFacade::getPhaseBeforeError() const { return stateMachine().getPhaseBeforeError(); }

SercosPhysicalSlaveCompleteIf* SercosMasterFacade::getPhysicalSlave(Sercos::TopologicalAddress address)
{
    // Address 1 becomes index 0 and address 256 index 255. An address of 0 wraps round to
    // 4294967295, so the single upper limit below refuses it as well.
    const std::uint32_t deviceIndex = address.getValue() - 1u;
    if (deviceIndex >= 256u) {
        throw Util::DataTypeException_OutOfBounds_Max();
    }
    return need(container_, "physical slave container").getPhysicalSlaveByDeviceIndex(deviceIndex);
}

SercosPhysicalSlaveCompleteIf* SercosMasterFacade::getPhysicalSlaveBySercosAddress(Sercos::SercosAddress address)
{
    return need(container_, "physical slave container").getPhysicalSlaveBySercosAddress(address);
}

std::vector<SercosPhysicalSlaveCompleteIf*>
SercosMasterFacade::getPhysicalSlavesWithSameSercosAddress(Sercos::SercosAddress address)
{
    return need(container_, "physical slave container").getPhysicalSlavesWithSameSercosAddress(address);
}

// Needs a successful createStateMachineTask first and throws without it.
void SercosMasterFacade::startStateMachineTask() { need(stateMachineTask_, "state machine task").start(); }

void SercosMasterFacade::stopStateMachineTask()
{
    // A task that was not created is no error here, since the destructor calls this for a partly
    // built master too. The task object stays and is deleted only by the destructor.
    if (stateMachineTask_ != nullptr) {
        creator_.stopAndWaitStateMachineTask(*stateMachineTask_);
    }
}

// The slaves the snapshot is taken of are the phase control's own (this task's), and a task
// that reads the snapshot holds it: the slave list stays with the other tasks meanwhile, so
// that none of their calls finds no slave for the renewal.
void SercosMasterFacade::createPhysicalDeviceInfoSnapshotInPhase2()
{
    Os::MutexIf& lock = need(snapshotLock_, "device info snapshot lock");
    // Built before the lock is taken, so readers are kept waiting for the exchange of the pointer
    // only. If the lock cannot be taken, the unique_ptr deletes the new snapshot and the old one
    // stays in use.
    std::unique_ptr<PhysicalDeviceInfoSnapshotIf> fresh(creator_.createPhysicalDeviceInfoSnapshot(*this));
    if (lock.take() != 0) {
        throw Util::Exception("take device info snapshot lock");
    }
    PhysicalDeviceInfoSnapshotIf* const previous = snapshot_.exchange(fresh.release());
    (void)lock.give();
    // Deleted after the lock is given back. A reader that held the old snapshot had to release it
    // before the exchange, and one that takes the lock now finds the new pointer. This holds as
    // long as readers use the snapshot only between hold and release.
    delete previous;
}

void SercosMasterFacade::holdPhysicalDeviceInfoSnapshot()
{
    // Each successful call needs one releasePhysicalDeviceInfoSnapshot, or the next renewal cannot
    // take the lock. After an exception nothing is held, and nothing may be released.
    if (need(snapshotLock_, "device info snapshot lock").take() != 0) {
        throw Util::Exception("take device info snapshot lock");
    }
}

void SercosMasterFacade::releasePhysicalDeviceInfoSnapshot() noexcept
{
    if (snapshotLock_ != nullptr) {
        (void)snapshotLock_->give();
    }
}

SercosPhysicalSlaveCompleteIf* SercosMasterFacade::heldSlave(const PhysicalSlaveHold& hold,
                                                             Sercos::TopologicalAddress address)
{
    // The hold is a parameter so that no caller can look up a slave this way without one. The
    // returned pointer may be used only while that hold exists, which is why the callers declare
    // it first and keep it to their end.
    if (!hold.isHeld()) {
        throw SercosPhysicalSlaveException_NoSlaveAtIndex("getPhysicalSlaveByTopologicalAddress");
    }
    return getPhysicalSlave(address);
}

Sercos::ConnectionConfigurationIDNList* SercosMasterFacade::createConnectionConfigurationList()
{
    return need(sercosFactory_, "Sercos factory").createConnectionConfigurationList();
}

RTMotionProcess::MotionTaskIf* SercosMasterFacade::getMotionTaskUserApi() { return motionTask_; }

DeviceAPI::DeviceUseGuard<DeviceAPI::BusAspectIf>
SercosMasterFacade::claimConnectedDevice(SercosPhysicalSlaveCompleteIf& slave)
{
    // Loaded once, so the test and the call use the same facade even if setDeviceFacade runs in
    // between. Without a facade the guard is empty, and the callers fall back to the service
    // channel.
    DeviceAPI::DeviceFacadeIf* const devices = deviceFacade_.load();
    if (devices == nullptr) {
        return {};
    }
    // The look-up is handed over as a function, which leaves it to the device facade when to read
    // the slave's connected device. It refers to the slave by reference, so the slave has to stay
    // held meanwhile.
    return devices->claimBoundBusAspect([&slave] { return slave.getConnectedDevice(); });
}

DeviceAPI::DeviceApiResult::Type SercosMasterFacade::writeIdnData(Sercos::TopologicalAddress address,
                                                                  const Sercos::IDN& idn,
                                                                  DeviceAPI::BusParameterElement::Type element,
                                                                  std::uint16_t* data, std::uint32_t length)
{
    // Does not ask to wait for a withdrawn slave list, unlike the abort below: if the list is not
    // held, heldSlave throws.
    const PhysicalSlaveHold hold(container_);
    SercosPhysicalSlaveCompleteIf* slave = heldSlave(hold, address);
    // Only the operation data can take the way through a connected device. The other elements go
    // to the service channel, as does operation data when no device is claimed.
    if (element == DeviceAPI::BusParameterElement::OperationData) {
        // The guard lives until the end of this if, so the device stays claimed throughout the
        // blocking call and is let go after its result is there.
        if (const auto device = claimConnectedDevice(*slave)) {
            return device->writeAsyncDataBlocking(idn.getIdnNumber(), element, data, length);
        }
    }
    return slave->getServiceChannelFacade().writeDataSync(idn, element, data, length);
}

DeviceAPI::AsyncBusCommunicationResult
SercosMasterFacade::executeWriteIdnDataAsync(Sercos::TopologicalAddress address, const Sercos::IDN& idn,
                                             DeviceAPI::BusParameterElement::Type element, std::uint16_t* data,
                                             std::uint32_t length, DeviceAPI::PlcApplicationId application)
{
    const PhysicalSlaveHold hold(container_);
    SercosPhysicalSlaveCompleteIf* slave = heldSlave(hold, address);
    // Same choice of route as in writeIdnData, but the call does not wait for the transfer. Both
    // routes carry the application's id, which tells whose request it is; letGoOfThePlcsRequests
    // picks the requests of an ended application by such an id.
    if (element == DeviceAPI::BusParameterElement::OperationData) {
        if (const auto device = claimConnectedDevice(*slave)) {
            return device->writeAsyncDataNonBlockingForPlc(idn.getIdnNumber(), element, data, length,
                                                           DeviceAPI::PlcRequestRoute::hardMasterExternals, application);
        }
    }
    return slave->getServiceChannelFacade().writeDataAsync(idn, element, data, length,
                                                           DeviceAPI::AsyncBusRequester::plcProgram(application));
}

DeviceAPI::DeviceApiResult::Type SercosMasterFacade::readIdnData(Sercos::TopologicalAddress address,
                                                                 const Sercos::IDN& idn,
                                                                 DeviceAPI::BusParameterElement::Type element,
                                                                 std::uint16_t* data, std::uint32_t length)
{
    const PhysicalSlaveHold hold(container_);
    SercosPhysicalSlaveCompleteIf* slave = heldSlave(hold, address);
    // The reading counterpart of writeIdnData: a connected device is preferred for operation data,
    // and the service channel serves everything else.
    if (element == DeviceAPI::BusParameterElement::OperationData) {
        if (const auto device = claimConnectedDevice(*slave)) {
            return device->readAsyncDataBlocking(idn.getIdnNumber(), element, data, length);
        }
    }
    return slave->getServiceChannelFacade().readDataSync(idn, element, data, length);
}

DeviceAPI::AsyncBusCommunicationResult
SercosMasterFacade::executeReadIdnDataAsync(Sercos::TopologicalAddress address, const Sercos::IDN& idn,
                                            DeviceAPI::BusParameterElement::Type element, std::uint16_t* data,
                                            std::uint32_t length, DeviceAPI::PlcApplicationId application)
{
    const PhysicalSlaveHold hold(container_);
    SercosPhysicalSlaveCompleteIf* slave = heldSlave(hold, address);
    // The route has to match the one of the asynchronous write, since readSVCResult and the abort
    // serve both kinds of request by the request id alone.
    if (element == DeviceAPI::BusParameterElement::OperationData) {
        if (const auto device = claimConnectedDevice(*slave)) {
            return device->readAsyncDataNonBlockingForPlc(idn.getIdnNumber(), element, data, length,
                                                          DeviceAPI::PlcRequestRoute::hardMasterExternals, application);
        }
    }
    return slave->getServiceChannelFacade().readDataAsync(idn, element, data, length,
                                                          DeviceAPI::AsyncBusRequester::plcProgram(application));
}

DeviceAPI::DeviceApiResult::Type SercosMasterFacade::readSVCResult(Sercos::TopologicalAddress address,
                                                                   std::uint32_t requestId)
{
    const PhysicalSlaveHold hold(container_);
    // Tested before heldSlave, which would turn the same state into an exception.
    if (!hold.isHeld()) {
        // The slave list is being rebuilt or its snapshot renewed, for a moment: the PLC takes
        // any answer but 298 as final and would never ask for a request that may still run.
        return DeviceAPI::DeviceApiResult::RequestPending;
    }
    SercosPhysicalSlaveCompleteIf* slave = heldSlave(hold, address);
    // A connected device answers for the request id whatever the phase; the phase matters only on
    // the way through the service channel.
    if (const auto device = claimConnectedDevice(*slave)) {
        return device->readPlcAsyncBusCommunicationResult(requestId);
    }
    ServiceChannelFacadeIf& channel = slave->getServiceChannelFacade();
    if (getActualPhase() < PhaseNumerical::Cp2) {
        // The PLC takes -306 as final and never asks again: a request answered so is dropped
        // in the same call, and one that may still run is answered as running.
        return channel.fetchOrDropPlcRequest(requestId);
    }
    return channel.readPlcRequestResult(requestId);
}

DeviceAPI::DeviceApiResult::Type
SercosMasterFacade::abortServiceChannelRequestCauseOfTimeout(Sercos::TopologicalAddress address,
                                                             std::uint32_t requestId)
{
    // The PLC never asks for the request again: found no slave for a list being rebuilt,
    // the abort would leave it running.
    const PhysicalSlaveHold hold(container_, PhysicalSlaveHold::Withdrawn::waitsUntilBack);
    // The wait for the list can still end without a hold, as letGoOfThePlcsRequests shows. Here
    // that becomes an exception, so the caller does not take the abort for done.
    SercosPhysicalSlaveCompleteIf* slave = heldSlave(hold, address);
    if (const auto device = claimConnectedDevice(*slave)) {
        device->abortPlcAsyncBusCommunicationRequest(requestId);
    } else {
        slave->getServiceChannelFacade().abortPlcRequest(requestId);
    }
    // Reached once the abort has been passed on. It says nothing of whether a request with this id
    // was found.
    return static_cast<DeviceAPI::DeviceApiResult::Type>(0);
}

void SercosMasterFacade::letGoOfThePlcsRequests(DeviceAPI::PlcApplicationId endedApplication)
{
    // A master built without its container has no slaves, and so no requests to let go.
    if (container_ == nullptr) {
        return;
    }
    // A list being rebuilt is waited for: a rebuild that fails gives the old slaves back,
    // requests and all.
    const PhysicalSlaveHold hold(container_, PhysicalSlaveHold::Withdrawn::waitsUntilBack);
    // Called for an application that has ended, this reports a list that did not come back in the
    // trace and returns, where the access methods throw.
    if (!hold.isHeld()) {
        ZV_TRACE_ERROR(SercosTrace) << "The slave list was not back in time: the PLC's requests were not let go";
        return;
    }
    // The hold covers the whole loop, so the list cannot be withdrawn between two slaves. An entry
    // may be null and is passed over.
    for (auto slave = container_->beginSlave(); slave != container_->endSlave(); ++slave) {
        if (*slave != nullptr) {
            (*slave)->getServiceChannelFacade().letGoOfPlcRequests(
                DeviceAPI::PlcRequestsLetGo::ofTheProgramOf(endedApplication));
        }
    }
}

std::uint32_t SercosMasterFacade::getCycleCounter() const { return need(motionCycle_, "motion cycle").getCycleCounter(); }
std::string SercosMasterFacade::getNatRuleTCPAsString() const { return stateMachine().getNatRuleTCPAsString(); }
std::string SercosMasterFacade::getNatRuleUDPAsString() const { return stateMachine().getNatRuleUDPAsString(); }
void SercosMasterFacade::setPhaseChangeError() { stateMachine().setStateError(-5); }
int SercosMasterFacade::getPhaseChangeErrorNumber() const { return stateMachine().getPhaseChangeErrorNumber(); }
timespec SercosMasterFacade::getStartTimeCP2() const { return stateMachine().getStartTimeCP2(); }
timespec SercosMasterFacade::getStartTimeCP3() const { return stateMachine().getStartTimeCP3(); }
void SercosMasterFacade::checkForReadAtError() { stateMachine().checkForReadAtError(); }
void SercosMasterFacade::setMaxAllowedReadAtErrors(std::uint32_t noLinkAttached, std::uint32_t lineBreak,
                                                   std::uint32_t doubleAtFail)
{
    stateMachine().setMaxAllowedReadAtErrors(noLinkAttached, lineBreak, doubleAtFail);
}

void SercosMasterFacade::setSercosMasterDiagnosticComponentId(std::uint32_t componentId)
{
    // Throws without a logger, because the component id would otherwise be lost unnoticed; the
    // duplicate address messages merely leave the logger out.
    Diagnostic::DiagnosticLogger& logger = need(logger_, "diagnostic logger");
    logger.setDictionaryId(1, 0);
    logger.setExternalSourceComponentId(componentId);
}

void SercosMasterFacade::show(std::ostream& os) const
{
    // Parts that are lacking are left out, so the output also works for a master that was built
    // only in part or has no state machine task yet.
    if (motionTask_ != nullptr) {
        motionTask_->show(os);
    }
    if (stateMachineTask_ != nullptr) {
        // The qualified name calls the base class version directly, even if the task's own class
        // overrides show.
        stateMachineTask_->Os::TaskAbstract::show(os);
    }
}

} // namespace Sercos::Master
