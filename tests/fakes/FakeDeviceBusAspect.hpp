#pragma once

#include "DeviceAPI/DeviceBusAspectIf.hpp"
#include "DeviceAPI/OpenSafety/OpenSafetyAspectIf.hpp"

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace Fakes {

// A device's bus aspect in plain C++ (usable from benchmarks): state a test sets, and a
// record of the calls. It binds a slave when activated and a slave is there; the bound
// slave has slaveTopologicalAddress. The service channel answers Success at once unless a
// hook is set. A mapped parameter reads cyclicValue. Counters are atomic, because the
// motion task and the PLC's tasks both call. The aspect interface is a virtual base, so
// that the drive's fake aspect can build on this one.
class FakeDeviceBusAspect : public virtual DeviceAPI::DeviceBusAspectIf {
public:
    using Result = DeviceAPI::DeviceApiResult::Type;
    using AsyncResult = DeviceAPI::AsyncBusCommunicationResult;
    using Handle = DeviceAPI::BusParameterListHandleType;
    using Element = DeviceAPI::BusParameterElement::Type;
    using Direction = DeviceAPI::MasterCommunicationType::Type;

    FakeDeviceBusAspect();
    ~FakeDeviceBusAspect() override;

    // Aspects alive now, to show that devices release theirs.
    static int liveInstances() noexcept;

    // AsyncBusCommunicationIf
    Result readAsyncDataBlocking(unsigned int idn, Element, unsigned short*, unsigned int) const override;
    Result readAsyncDataBlocking(Handle, Element, unsigned short*, unsigned int) const override;
    AsyncResult readAsyncDataNonBlocking(unsigned int, Element, unsigned short*, unsigned int) override;
    AsyncResult readAsyncDataNonBlocking(Handle, Element, unsigned short*, unsigned int) override;
    Result readAsyncBusCommunicationResult(DeviceAPI::AsyncBusComHandle) override;
    Result writeAsyncDataBlocking(unsigned int, Element, unsigned short*, unsigned int) override;
    Result writeAsyncDataBlocking(Handle, Element, unsigned short*, unsigned int) override;
    AsyncResult writeAsyncDataNonBlocking(unsigned int, Element, unsigned short*, unsigned int) override;
    AsyncResult writeAsyncDataNonBlocking(Handle, Element, unsigned short*, unsigned int) override;
    void throwExceptionIfWriteAsyncDataFailed(Result, unsigned int) override;
    void throwExceptionIfWriteAsyncDataFailed(Result, Handle) override;
    Result executeAsyncFunctionBlocking(unsigned int, Util::Timeout<unsigned int>) override;
    Result executeAsyncFunctionBlocking(Handle, Util::Timeout<unsigned int>) override;
    AsyncResult executeAsyncFunctionNonBlocking(unsigned int) override;
    AsyncResult executeAsyncFunctionNonBlocking(Handle) override;
    AsyncResult executeAsyncFunctionNonBlockingUnfetched(unsigned int idn) override
    {
        return executeAsyncFunctionNonBlocking(idn);
    }
    void abortAsyncFunction(DeviceAPI::AsyncBusComHandle) override;
    Result getAsyncFunctionStatus(DeviceAPI::AsyncBusComHandle) override;
    void abortAsyncBusCommunicationRequestCauseOfTimeout(DeviceAPI::AsyncBusComHandle) override;
    void abandonAsyncBusCommunicationRequest(DeviceAPI::AsyncBusComHandle) override {}
    void abandonAsyncFunction(DeviceAPI::AsyncBusComHandle) override {}
    Result getCurrentAsyncFunctionStatus() override;
    AsyncResult readAsyncDataNonBlockingForPlc(unsigned int idn, Element element, unsigned short* data,
                                               unsigned int length, DeviceAPI::PlcRequestRoute,
                                               DeviceAPI::PlcApplicationId) override
    {
        return readAsyncDataNonBlocking(idn, element, data, length);
    }
    AsyncResult writeAsyncDataNonBlockingForPlc(unsigned int idn, Element element, unsigned short* data,
                                                unsigned int length, DeviceAPI::PlcRequestRoute,
                                                DeviceAPI::PlcApplicationId) override
    {
        return writeAsyncDataNonBlocking(idn, element, data, length);
    }
    Result readPlcAsyncBusCommunicationResult(DeviceAPI::AsyncBusComHandle id) override
    {
        return readAsyncBusCommunicationResult(id);
    }
    void abortPlcAsyncBusCommunicationRequest(DeviceAPI::AsyncBusComHandle id) override
    {
        abortAsyncBusCommunicationRequestCauseOfTimeout(id);
    }
    void letGoOfPlcRequests() noexcept override { ++plcRequestsLetGo; }

    // BusAspectIf
    void setIdentificationMode(DeviceAPI::AddressIdentification::Type mode) override;
    DeviceAPI::AddressIdentification::Type getIdentificationMode() const override;
    void switchBusDeviceIdentificationLed(bool) override;
    DeviceAPI::WorkingMode::type getCurrentWorkingMode() const override;
    const DeviceAPI::TypePlate* getTypePlate() const override;
    void resetBusDeviceDiagnosis() override;
    Diagnostic::DiagnosticLogger* getDiagLogger() override;
    DeviceAPI::DeviceBuses::Type getBusType() const override;
    bool connectWithPhysicalSlave() override;
    void disconnectFromPhysicalSlave() override;
    std::uint32_t getPhysicalSlaveConnectionState() const override;
    std::uint32_t getDeviceCommunicationState() const override;
    bool isBusOperationalAndNoPendingRequestToLeave() const override;
    void mapDefaultBusParameters() override;
    void updateConnectionStatus() override;
    void clearMasterCyclicConfiguration(Direction direction) override;
    std::uint32_t mapBusSpecificParameterIdToMasterCyclicConfiguration(Direction, std::uint32_t,
                                                                       std::uint32_t) override;
    std::uint32_t mapBusSpecificParameterIdToMasterCyclicConfiguration(Direction, Handle, std::uint32_t) override;
    void readCyclicMappedBusParameterData(std::uint32_t, std::uint8_t& value) override;
    void readCyclicMappedBusParameterData(std::uint32_t, std::uint16_t& value) override;
    void readCyclicMappedBusParameterData(std::uint32_t, std::uint32_t& value) override;
    void writeCyclicMappedBusParameterData(std::uint32_t, const std::uint8_t&) override;
    void writeCyclicMappedBusParameterData(std::uint32_t, const std::uint16_t&) override;
    void writeCyclicMappedBusParameterData(std::uint32_t, const std::uint32_t&) override;
    void saveIpAddressFromPhysicalSlave() override;
    DeviceAPI::IpAddress getIpAddressFromDevice() override;
    void resetIpAddress() override;
    void setIpConfigMode(DeviceAPI::IpConfigMode::Type mode) override;
    DeviceAPI::IpConfigMode::Type getIpConfigMode() const override;
    DeviceAPI::TopologicalAddress getConfiguredTopologicalAddress() const override;
    // The bound slave's; throws NoPhysicalSlaveConnected without one.
    DeviceAPI::TopologicalAddress getTopologicalAddress() const override;
    void setConfiguredTopologicalAddress(const DeviceAPI::TopologicalAddress& address) override;
    DeviceAPI::BusSpecificDeviceAddress getConfiguredBusSpecificDeviceAddress() const override;
    void setConfiguredBusSpecificDeviceAddress(const DeviceAPI::BusSpecificDeviceAddress& address) override;
    DeviceAPI::BusSpecificDeviceAddress getRealBusSpecificDeviceAddress() override;

    // DeviceBusAspectIf
    void setDiagnosticComponentId(std::uint32_t componentId) override;
    void setDeviceInformation(const std::string& vendorDeviceId, std::uint16_t vendorCode, bool check) override;
    void setCurrentWorkingMode(DeviceAPI::WorkingMode::type mode) override;
    // Counts, then runs onUpdateDeviceStatus when set, then throws when throwOnUpdate.
    void updateDeviceStatus(DeviceAPI::ReadingSpan span, std::uint32_t cycleNumber) override;
    bool isBusOperational() const override;
    DeviceAPI::TopologicalAddress getTopologicalAddressNoThrow() const override;

    // What a test sets.
    std::atomic<bool> slaveAvailable{true};
    std::atomic<std::uint32_t> slaveTopologicalAddress{1};
    std::atomic<bool> busOperational{true};
    std::atomic<std::uint32_t> deviceCommunicationState{4};
    std::atomic<bool> throwOnUpdate{false};
    std::atomic<bool> throwOnConnect{false};
    DeviceAPI::DeviceBuses::Type busType = DeviceAPI::DeviceBuses::Sercos;
    // Runs inside readAsyncDataBlocking (a service-channel request), when set.
    std::function<Result()> onReadAsyncDataBlocking;
    std::function<void()> onUpdateDeviceStatus;
    // When set, finds the slave in connectWithPhysicalSlave in place of slaveAvailable (once
    // the working mode allows a binding): true binds, false finds none, a throw passes to
    // the caller. A test binds the aspect to a slave of the master there, as a real aspect.
    std::function<bool()> onConnect;
    // Runs inside disconnectFromPhysicalSlave, before the state changes.
    std::function<void()> onDisconnect;
    // What a mapped parameter of the slave reads (through its 32-bit read), and what a
    // mapping returns as its position.
    std::atomic<std::uint32_t> cyclicValue{0};
    std::atomic<bool> throwOnCyclicRead{false};
    std::atomic<std::uint32_t> mappingPosition{0};

    // What the aspect keeps from its callers.
    std::atomic<DeviceAPI::WorkingMode::type> currentWorkingMode{DeviceAPI::WorkingMode::Simulated};
    std::atomic<std::uint32_t> physicalSlaveConnectionState{PhysicalSlaveNotConnected};
    DeviceAPI::AddressIdentification::Type identificationMode = DeviceAPI::AddressIdentification::ByTopologicalAddress;
    DeviceAPI::TopologicalAddress configuredTopologicalAddress;
    DeviceAPI::BusSpecificDeviceAddress configuredBusSpecificAddress;
    DeviceAPI::IpConfigMode::Type ipConfigMode = DeviceAPI::IpConfigMode::FromMaster;
    std::uint32_t diagnosticComponentId = 0;
    std::string requiredVendorDeviceId;
    std::uint16_t requiredVendorCode = 0;
    bool deviceInformationCheck = false;
    std::vector<Direction> clearedDirections;
    struct Mapping {
        Direction direction;
        std::uint32_t parameterId;
        std::uint32_t length;
    };
    // Read only while no other task maps.
    std::vector<Mapping> mappings;

    // How often it was called.
    std::atomic<unsigned int> updateDeviceStatusCalls{0};
    // How often the device let go of the PLC's requests placed through it.
    std::atomic<unsigned int> plcRequestsLetGo{0};
    std::atomic<unsigned int> connectCalls{0};
    std::atomic<unsigned int> disconnectCalls{0};
    std::atomic<unsigned int> saveIpAddressCalls{0};
    std::atomic<unsigned int> resetIpAddressCalls{0};
    std::atomic<unsigned int> updateConnectionStatusCalls{0};
    std::atomic<unsigned int> mapDefaultBusParametersCalls{0};
    std::atomic<unsigned int> setCurrentWorkingModeCalls{0};

private:
    std::mutex mappingMutex_;
};

// A bus aspect that also offers the openSAFETY side.
class FakeOpenSafetyBusAspect : public FakeDeviceBusAspect, public OpenSafety::OpenSafetyAspectIf {
public:
    OpenSafety::SafeNode* createSafeNode(DeviceAPI::DeviceFacadeIf&, std::uint32_t, std::uint32_t,
                                         Sercos::SafetyParameters&, Sercos::ConnectionLength&) override;
    std::string getSafeNodeName(std::uint16_t structureInstance) override;
    void removeSafeNode(std::uint16_t) override {}
};

} // namespace Fakes
