#pragma once

// The Sercos side of one device the PLC program creates (a bus device, a drive, a safety
// logic controller): how the device is found on the ring, its binding to the physical
// slave found there, acyclic access over the slave's service channel, the device's cyclic
// mapping and data in the master's telegrams, its communication state per phase, its
// diagnosis, its safe nodes and its IP address. The drive aspect and the safe-logical
// aspect derive from it.

#include "DeviceAPI/DeviceBusAspectIf.hpp"
#include "DeviceAPI/OpenSafety/OpenSafetyAspectIf.hpp"
#include "DeviceAPI/SercosAspects/Q519CompatibleBusAspectIf.hpp"
#include "Sercos/IDN.hpp"
#include "Sercos/IpAddress.hpp"
#include "Sercos/SercosDataTypes.hpp"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace Diagnostic {
class DiagnosticLogger;
class DiagnosticPublisher;
} // namespace Diagnostic
namespace Os {
class MutexIf;
class OsFacadeIf;
} // namespace Os
namespace Sercos {
class ConnectionTelegramDataBuffer;
}
namespace Sercos::Master {
class ConnectionControl;
class ConnectionEstablisher;
class MasterCyclicCommunication;
class PhysicalSlaveHold;
class SercosMasterFacadeIf;
class SercosPhysicalSlaveCompleteIf;
class SercosPhysicalSlaveContainerIf;
class ServiceChannelFacadeIf;
} // namespace Sercos::Master

namespace DeviceAPI {

class BusParameterList;
class DiagnosisObserver;

// DeviceBusAspectIf is a virtual base so that a derived aspect that also implements a
// richer device interface (the drive's DriveBusAspectIf) has the one device interface.
class DeviceSercosAspect : public virtual DeviceBusAspectIf,
                           public virtual Q519CompatibleBusAspectIf,
                           public virtual OpenSafety::OpenSafetyAspectIf {
public:
    // Status-word bits that signal a slave diagnosis (the error bit).
    static constexpr std::uint16_t DefaultDiagnosisMask = 0x0080;
    // Device communication states.
    static constexpr std::uint32_t CommunicationOperational = 0;
    static constexpr std::uint32_t CommunicationInPhase = 1;
    static constexpr std::uint32_t CommunicationLost = 2;
    static constexpr std::uint32_t CommunicationNoDataReceived = 3;
    static constexpr std::uint32_t CommunicationOutsidePhases = 4;
    // getTopologicalAddressNoThrow without a bound real slave.
    static constexpr std::uint32_t NoTopologicalAddress = 256;

    // Adopts the master cyclic communication, also when it throws; the bus parameter list
    // stays its owner's.
    DeviceSercosAspect(Sercos::Master::SercosMasterFacadeIf& masterFacade,
                       Sercos::Master::MasterCyclicCommunication* masterCyclicCommunication, Os::OsFacadeIf& os,
                       BusParameterList* busParameterList);
    // Hands the establisher to the connection manager first (releaseConnectionEstablisher).
    ~DeviceSercosAspect() override;
    DeviceSercosAspect(const DeviceSercosAspect&) = delete;
    DeviceSercosAspect& operator=(const DeviceSercosAspect&) = delete;

    // --- AsyncBusCommunicationIf
    DeviceApiResult::Type readAsyncDataBlocking(unsigned int idn, BusParameterElement::Type element,
                                                unsigned short* data, unsigned int length) const override;
    DeviceApiResult::Type readAsyncDataBlocking(BusParameterListHandleType handle, BusParameterElement::Type element,
                                                unsigned short* data, unsigned int length) const override;
    AsyncBusCommunicationResult readAsyncDataNonBlocking(unsigned int idn, BusParameterElement::Type element,
                                                         unsigned short* data, unsigned int length) override;
    AsyncBusCommunicationResult readAsyncDataNonBlocking(BusParameterListHandleType handle,
                                                         BusParameterElement::Type element, unsigned short* data,
                                                         unsigned int length) override;
    DeviceApiResult::Type readAsyncBusCommunicationResult(AsyncBusComHandle requestId) override;
    DeviceApiResult::Type writeAsyncDataBlocking(unsigned int idn, BusParameterElement::Type element,
                                                 unsigned short* data, unsigned int length) override;
    DeviceApiResult::Type writeAsyncDataBlocking(BusParameterListHandleType handle, BusParameterElement::Type element,
                                                 unsigned short* data, unsigned int length) override;
    AsyncBusCommunicationResult writeAsyncDataNonBlocking(unsigned int idn, BusParameterElement::Type element,
                                                          unsigned short* data, unsigned int length) override;
    AsyncBusCommunicationResult writeAsyncDataNonBlocking(BusParameterListHandleType handle,
                                                          BusParameterElement::Type element, unsigned short* data,
                                                          unsigned int length) override;
    void throwExceptionIfWriteAsyncDataFailed(DeviceApiResult::Type result, unsigned int idn) override;
    void throwExceptionIfWriteAsyncDataFailed(DeviceApiResult::Type result, BusParameterListHandleType handle) override;
    DeviceApiResult::Type executeAsyncFunctionBlocking(unsigned int idn, Util::Timeout<unsigned int> timeout) override;
    DeviceApiResult::Type executeAsyncFunctionBlocking(BusParameterListHandleType handle,
                                                       Util::Timeout<unsigned int> timeout) override;
    AsyncBusCommunicationResult executeAsyncFunctionNonBlocking(unsigned int idn) override;
    AsyncBusCommunicationResult executeAsyncFunctionNonBlocking(BusParameterListHandleType handle) override;
    AsyncBusCommunicationResult executeAsyncFunctionNonBlockingUnfetched(unsigned int idn) override;
    void abortAsyncFunction(AsyncBusComHandle requestId) override;
    DeviceApiResult::Type getAsyncFunctionStatus(AsyncBusComHandle requestId) override;
    void abortAsyncBusCommunicationRequestCauseOfTimeout(AsyncBusComHandle requestId) override;
    void abandonAsyncBusCommunicationRequest(AsyncBusComHandle requestId) override;
    void abandonAsyncFunction(AsyncBusComHandle requestId) override;
    DeviceApiResult::Type getCurrentAsyncFunctionStatus() override;
    AsyncBusCommunicationResult readAsyncDataNonBlockingForPlc(unsigned int idn, BusParameterElement::Type element,
                                                               unsigned short* data, unsigned int length,
                                                               PlcRequestRoute route,
                                                               PlcApplicationId application) override;
    AsyncBusCommunicationResult writeAsyncDataNonBlockingForPlc(unsigned int idn, BusParameterElement::Type element,
                                                                unsigned short* data, unsigned int length,
                                                                PlcRequestRoute route,
                                                                PlcApplicationId application) override;
    DeviceApiResult::Type readPlcAsyncBusCommunicationResult(AsyncBusComHandle requestId) override;
    void abortPlcAsyncBusCommunicationRequest(AsyncBusComHandle requestId) override;
    void letGoOfPlcRequests() noexcept override;

    // --- BusAspectIf
    void setIdentificationMode(AddressIdentification::Type mode) override;
    AddressIdentification::Type getIdentificationMode() const override;
    void switchBusDeviceIdentificationLed(bool on) override;
    WorkingMode::type getCurrentWorkingMode() const override;
    const TypePlate* getTypePlate() const override;
    void resetBusDeviceDiagnosis() override;
    Diagnostic::DiagnosticLogger* getDiagLogger() override;
    DeviceBuses::Type getBusType() const override;
    bool connectWithPhysicalSlave() override;
    void disconnectFromPhysicalSlave() override;
    std::uint32_t getPhysicalSlaveConnectionState() const override;
    std::uint32_t getDeviceCommunicationState() const override;
    bool isBusOperationalAndNoPendingRequestToLeave() const override;
    void mapDefaultBusParameters() override;
    void updateConnectionStatus() override;
    void clearMasterCyclicConfiguration(MasterCommunicationType::Type direction) override;
    std::uint32_t mapBusSpecificParameterIdToMasterCyclicConfiguration(MasterCommunicationType::Type direction,
                                                                       std::uint32_t busSpecificParameterId,
                                                                       std::uint32_t length) override;
    std::uint32_t mapBusSpecificParameterIdToMasterCyclicConfiguration(MasterCommunicationType::Type direction,
                                                                       BusParameterListHandleType handle,
                                                                       std::uint32_t length) override;
    void readCyclicMappedBusParameterData(std::uint32_t position, std::uint8_t& value) override;
    void readCyclicMappedBusParameterData(std::uint32_t position, std::uint16_t& value) override;
    void readCyclicMappedBusParameterData(std::uint32_t position, std::uint32_t& value) override;
    void writeCyclicMappedBusParameterData(std::uint32_t position, const std::uint8_t& value) override;
    void writeCyclicMappedBusParameterData(std::uint32_t position, const std::uint16_t& value) override;
    void writeCyclicMappedBusParameterData(std::uint32_t position, const std::uint32_t& value) override;
    void saveIpAddressFromPhysicalSlave() override;
    IpAddress getIpAddressFromDevice() override;
    void resetIpAddress() override;
    void setIpConfigMode(IpConfigMode::Type mode) override;
    IpConfigMode::Type getIpConfigMode() const override;
    TopologicalAddress getConfiguredTopologicalAddress() const override;
    TopologicalAddress getTopologicalAddress() const override;
    void setConfiguredTopologicalAddress(const TopologicalAddress& address) override;
    BusSpecificDeviceAddress getConfiguredBusSpecificDeviceAddress() const override;
    void setConfiguredBusSpecificDeviceAddress(const BusSpecificDeviceAddress& address) override;
    BusSpecificDeviceAddress getRealBusSpecificDeviceAddress() override;

    // --- DeviceBusAspectIf
    void setDiagnosticComponentId(std::uint32_t componentId) override;
    void setDeviceInformation(const std::string& vendorDeviceId, std::uint16_t vendorCode, bool check) override;
    void setCurrentWorkingMode(WorkingMode::type mode) override;
    void updateDeviceStatus(ReadingSpan span, std::uint32_t cycleNumber) override;
    bool isBusOperational() const override;
    TopologicalAddress getTopologicalAddressNoThrow() const override;

    // --- Its own
    // Hands the establisher to the master cyclic communication, then keeps (owns) it.
    virtual void setConnectionEstablisher(Sercos::Master::ConnectionEstablisher* establisher);

    // --- Q519CompatibleBusAspectIf
    std::uint16_t getDeviceControlWord() const override;
    std::uint16_t getDeviceStatusWord() const override;
    Sercos::IpAddress getIpAddressFromPhysicalSlave() override;
    Sercos::Master::ConnectionEstablisher* getConnectionEstablisher() override;
    std::uint32_t mapIdn(MasterCommunicationType::Type direction, unsigned int idn, unsigned int length) override;
    std::uint16_t getMasterIDNDataPos(MasterCommunicationType::Type direction, Sercos::IDN idn) override;
    std::uint32_t getMasterCyclicConfiguration(MasterCommunicationType::Type direction, unsigned int* idns,
                                               unsigned int capacity) const override;
    Sercos::ConnectionTelegramDataBuffer*
    getBufferToMasterCyclicData(MasterCommunicationType::Type direction) const override;

    // --- OpenSafety::OpenSafetyAspectIf
    OpenSafety::SafeNode* createSafeNode(DeviceFacadeIf& deviceFacade, std::uint32_t deviceHandle,
                                         std::uint32_t controllerHandle, Sercos::SafetyParameters& safetyParameters,
                                         Sercos::ConnectionLength& connectionLength) override;
    std::string getSafeNodeName(std::uint16_t structureInstance) override;
    void removeSafeNode(std::uint16_t safetyAddress) override;

    // Whether the bound slave's type plate shows the device information set (logs 70 and
    // 69 when it does not). The drive aspect adds its own check after this one.
    virtual bool isDeviceAllowedToConnect();
    // The IDNs the aspect maps by default in that direction; none here.
    virtual void mapDefaultIdns(MasterCommunicationType::Type direction);

    // --- Communication state, once per cycle from updateDeviceStatus; the others are
    // spare entry points.
    void setDeviceCommunicationState(bool ok);
    void setDeviceCommunicationStateForPhase4(bool ok);
    bool checkSlaveValidStatusForTwoTelegrams();
    // In operation the master has lost the slave: it missed the slave's valid bit in two
    // telegrams in a row, and no diagnosis reset has come since.
    bool isSlaveLostInOperation() const;
    void performDiagnosticObserverCheck();
    bool noCommunicationToDeviceWasDetected();
    bool noDataWasReceivedFromDevice();

    // --- The local safe node list and its lock ("localSafeNodeLock"). A failing lock
    // throws OpenSafety::OpenSafetyException_safeNodelock.
    void takeLocalSafeNodeLock();
    void giveLocalSafeNodeLock();
    // Deletes the nodes still in the list (the list is left empty).
    void deleteLocalSafeNodes();
    // The list's entries; the list is left empty.
    std::vector<OpenSafety::SafeNode*> getLocalSafeNodes();
    // Deletes every non-null node of the list.
    static void deleteSafeNodes(std::vector<OpenSafety::SafeNode*> nodes);

protected:
    // Hands the establisher over to the connection manager, which deletes the ends it may
    // and keeps the others, and the establisher for them, until the bus falls below CP2:
    // nothing the manager keeps names this aspect any more. The phase task walks those ends
    // and calls the aspect through them: the most derived aspect's destructor calls this
    // before any part of the aspect is destroyed. Later calls do nothing.
    void releaseConnectionEstablisher() noexcept;

    // Used only by the connection.
    Sercos::Master::SercosPhysicalSlaveCompleteIf*
    getPhysicalSlaveForIdentificationMode(AddressIdentification::Type mode);
    void logMessageForNotAvailablePhysicalSlave();
    void logMessageForAlreadyConnectedSlave(BusAspectIf* other);
    // Refreshes the two data pointers from the connections that exist.
    void getCyclicDataPointers();
    // The data pointer and length of the direction, from its connection's buffer.
    void publishCyclicData(MasterCommunicationType::Type direction);

    // The IDN number a bus parameter list handle stands for on Sercos.
    unsigned int idnOfHandle(BusParameterListHandleType handle) const;
    // The bound slave's service channel while the caller holds the slave list; throws -2
    // with the operation's name without one.
    Sercos::Master::ServiceChannelFacadeIf& serviceChannelFor(const Sercos::Master::PhysicalSlaveHold& hold,
                                                              const char* operation) const;
    // What a task other than the phase control holds while it reaches the bound slave.
    Sercos::Master::SercosPhysicalSlaveContainerIf* slaveList() const;
    // The cyclic shortcut: true when the IDN's value was copied from (read) or into
    // (write) the cyclic data instead of going over the service channel.
    bool readFromCyclicData(unsigned int idn, BusParameterElement::Type element, unsigned short* data,
                            unsigned int length) const;
    bool writeToCyclicData(unsigned int idn, BusParameterElement::Type element, unsigned short* data,
                           unsigned int length);
    // Whose a PLC's request that came by that route for that application is.
    AsyncBusRequester plcRequester(PlcRequestRoute route, PlcApplicationId application) const noexcept;
    // A non-blocking read (write) placed for that requester: the module's own and the PLC's
    // differ only in whose the request is.
    AsyncBusCommunicationResult readAsyncDataNonBlockingFor(unsigned int idn, BusParameterElement::Type element,
                                                            unsigned short* data, unsigned int length,
                                                            AsyncBusRequester requester);
    AsyncBusCommunicationResult writeAsyncDataNonBlockingFor(unsigned int idn, BusParameterElement::Type element,
                                                             unsigned short* data, unsigned int length,
                                                             AsyncBusRequester requester);
    // Sets the state of phases other than 4 from the phase table; false in phase 4.
    bool setCommunicationStateOutsidePhase4(int phase);
    void storeCommunicationState(std::uint32_t state);
    // The phase-4 state, from the slave-valid check's outcome.
    void setPhase4CommunicationState(bool slaveLost, bool operational);
    // The slave-valid check on a device status word read in this cycle.
    bool checkSlaveValidStatusForTwoTelegrams(std::uint16_t deviceStatusWord);
    // A diagnosis reset asks for it on a PLC task; the motion task's next update takes it: the
    // loss of the slave no longer stands once the slave shows its valid bit again.
    void requestSlaveLossReset() noexcept { slaveLossResetRequested_.store(true); }
    // The mapped data of width bytes at the position; -73/-74 without data, -72 beyond it.
    const std::uint8_t* slaveToMasterBytes(std::uint32_t position, std::uint32_t width) const;
    std::uint8_t* masterToSlaveBytes(std::uint32_t position, std::uint32_t width) const;
    // The device-to-master connection control once updateConnectionStatus made it
    // available; null before, and after a device working simulated was updated.
    Sercos::Master::ConnectionControl* availableConnectionControl() const noexcept;
    // The diagnosis observer's calls; nothing happens while there is none.
    void checkDiagnosis();
    void resetObservedDiagnosis();

    Sercos::Master::SercosMasterFacadeIf& masterFacade_;
    // Owned from the first step of the construction on: a construction that fails, here or
    // in a derived aspect, deletes it with the aspect's parts built so far.
    std::unique_ptr<Sercos::Master::MasterCyclicCommunication> masterCyclicCommunication_;
    Sercos::Master::ConnectionEstablisher* connectionEstablisher_ = nullptr;
    // Bound and released by the phase control, read by the PLC's tasks and the motion task.
    std::atomic<Sercos::Master::SercosPhysicalSlaveCompleteIf*> physicalSlave_{nullptr};
    DiagnosisObserver* diagnosisObserver_ = nullptr;
    // Handed over by the phase control (updateConnectionStatus, at every CP2) while the
    // motion task's pass over an axis reads the drive's error through it, and PLC tasks ask
    // it for a reset: published whole, the control before its availability. The control is
    // the aspect's own (its master cyclic communication's end towards the master), so it
    // lives as long as the aspect and a reader that found it may follow it.
    std::atomic<Sercos::Master::ConnectionControl*> deviceToMasterConnectionControl_{nullptr};
    // Read by the PLC's tasks while the phase control and the motion task change them.
    std::atomic<WorkingMode::type> currentWorkingMode_{WorkingMode::Simulated};
    std::atomic<std::uint32_t> physicalSlaveConnectionState_{PhysicalSlaveNotConnected};
    bool topologicalAddressConfigured_ = false;
    Sercos::TopologicalAddress configuredTopologicalAddress_{1u};
    bool sercosAddressConfigured_ = false;
    std::uint16_t configuredSercosAddress_ = 0;
    std::uint16_t diagnosisMask_ = DefaultDiagnosisMask;
    // The motion task counts them in updateDeviceStatus, the phase control clears them in
    // updateConnectionStatus: both in the device facade's walks, under "DeviceLock".
    std::uint16_t telegramsWithoutSlaveValid_ = 0;
    bool slaveValidLost_ = false;
    std::atomic<bool> slaveLossResetRequested_{false};
    std::atomic<bool> connectionControlAvailable_{false};
    std::atomic<std::uint32_t> deviceCommunicationState_{CommunicationOutsidePhases};
    // The slave's address as of the last CP2, written by the phase control and read by the
    // PLC's tasks: always whole, under its own lock (the three numbers belong together).
    mutable std::mutex ipAddressLock_;
    Sercos::IpAddress ipAddress_;
    Diagnostic::DiagnosticPublisher* diagnosticPublisher_ = nullptr;
    Diagnostic::DiagnosticLogger* diagnosticLogger_ = nullptr;
    // Written by a PLC task, read by the phase control when it binds the slaves.
    std::atomic<AddressIdentification::Type> identificationMode_{AddressIdentification::ByTopologicalAddress};
    bool deviceInformationCheck_ = false;
    std::uint16_t requiredVendorCode_ = 0;
    std::string requiredVendorDeviceId_;
    IpConfigMode::Type ipConfigMode_ = IpConfigMode::FromMaster;
    Os::OsFacadeIf& os_;
    Os::MutexIf* localSafeNodeLock_ = nullptr;
    std::vector<OpenSafety::SafeNode*> localSafeNodes_;
    BusParameterList* busParameterList_;
    // Where the device's data lie in the connections' buffers: published by a PLC task's
    // mapping (no lock) and by the phase control's binding (under "DeviceLock") while the
    // motion task's walk reads through them, each length before its pointer.
    std::atomic<std::uint8_t*> masterToSlaveData_{nullptr};
    std::atomic<std::uint8_t*> slaveToMasterData_{nullptr};
    std::atomic<std::uint32_t> masterToSlaveDataLength_{0};
    std::atomic<std::uint32_t> slaveToMasterDataLength_{0};
    // The IDN text of the last failed write's diagnostic, which must outlive the publication.
    char writeFailureIdnText_[32] = {};
};

} // namespace DeviceAPI
