/*
 * Plays a device's bus aspect from fields that a test sets, and records what the device asks of
 * it. Most of the asynchronous service calls answer Success at once without moving data. The
 * binding to a slave is a small state machine: setCurrentWorkingMode must give Activated before
 * connectWithPhysicalSlave can bind, and disconnectFromPhysicalSlave ends the binding. The address
 * getters depend on that state, either throwing or giving a substitute when no slave is bound.
 * Hooks run inside the call they belong to, on the caller's thread, so they can block it or make
 * it throw.
 */
#include "fakes/FakeDeviceBusAspect.hpp"

#include "DeviceAPI/DeviceApiException.hpp"

namespace Fakes {

namespace {

// Shared by all instances, those of FakeOpenSafetyBusAspect included, since they run the same base
// constructor. A test should compare it with the value it had at the start if other aspects may be
// alive.
std::atomic<int> live{0};

// Given by getTopologicalAddressNoThrow in place of an address. A test that set
// slaveTopologicalAddress to 256 could not tell a bound slave from none.
constexpr std::uint32_t NoSlaveTopologicalAddress = 256;

} // namespace

using DeviceAPI::DeviceApiResult;

// The atomic and mutex members rule out copies and moves, so no instance can come to life without
// being counted here.
FakeDeviceBusAspect::FakeDeviceBusAspect() { ++live; }

FakeDeviceBusAspect::~FakeDeviceBusAspect() { --live; }

int FakeDeviceBusAspect::liveInstances() noexcept { return live.load(); }

FakeDeviceBusAspect::Result FakeDeviceBusAspect::readAsyncDataBlocking(unsigned int, Element, unsigned short*,
                                                                       unsigned int) const
{
    // The hook gets no arguments, so it decides the result but is not told which parameter was
    // asked for. This method writes nothing to the caller's buffer, even on Success.
    return onReadAsyncDataBlocking ? onReadAsyncDataBlocking() : DeviceApiResult::Success;
}

FakeDeviceBusAspect::Result FakeDeviceBusAspect::readAsyncDataBlocking(Handle, Element, unsigned short*,
                                                                       unsigned int) const
{
    // Uses the same hook as the overload above, so one hook covers requests by number and by
    // handle.
    return onReadAsyncDataBlocking ? onReadAsyncDataBlocking() : DeviceApiResult::Success;
}

FakeDeviceBusAspect::AsyncResult FakeDeviceBusAspect::readAsyncDataNonBlocking(unsigned int, Element, unsigned short*,
                                                                               unsigned int)
{
    // The second value is 0 for each request, so two requests cannot be told apart by it.
    return {DeviceApiResult::Success, 0};
}

FakeDeviceBusAspect::AsyncResult FakeDeviceBusAspect::readAsyncDataNonBlocking(Handle, Element, unsigned short*,
                                                                               unsigned int)
{
    return {DeviceApiResult::Success, 0};
}

FakeDeviceBusAspect::Result FakeDeviceBusAspect::readAsyncBusCommunicationResult(DeviceAPI::AsyncBusComHandle)
{
    // The handle is not checked: one that was never given out gets Success as well.
    return DeviceApiResult::Success;
}

FakeDeviceBusAspect::Result FakeDeviceBusAspect::writeAsyncDataBlocking(unsigned int, Element, unsigned short*,
                                                                        unsigned int)
{
    return DeviceApiResult::Success;
}

FakeDeviceBusAspect::Result FakeDeviceBusAspect::writeAsyncDataBlocking(Handle, Element, unsigned short*, unsigned int)
{
    return DeviceApiResult::Success;
}

FakeDeviceBusAspect::AsyncResult FakeDeviceBusAspect::writeAsyncDataNonBlocking(unsigned int, Element,
                                                                                unsigned short*, unsigned int)
{
    return {DeviceApiResult::Success, 0};
}

FakeDeviceBusAspect::AsyncResult FakeDeviceBusAspect::writeAsyncDataNonBlocking(Handle, Element, unsigned short*,
                                                                                unsigned int)
{
    return {DeviceApiResult::Success, 0};
}

// The result is ignored, so a failed write passes without an exception in both overloads.
void FakeDeviceBusAspect::throwExceptionIfWriteAsyncDataFailed(Result, unsigned int) {}

void FakeDeviceBusAspect::throwExceptionIfWriteAsyncDataFailed(Result, Handle) {}

FakeDeviceBusAspect::Result FakeDeviceBusAspect::executeAsyncFunctionBlocking(unsigned int,
                                                                              Util::Timeout<unsigned int>)
{
    return DeviceApiResult::Success;
}

FakeDeviceBusAspect::Result FakeDeviceBusAspect::executeAsyncFunctionBlocking(Handle, Util::Timeout<unsigned int>)
{
    return DeviceApiResult::Success;
}

FakeDeviceBusAspect::AsyncResult FakeDeviceBusAspect::executeAsyncFunctionNonBlocking(unsigned int)
{
    return {DeviceApiResult::Success, 0};
}

FakeDeviceBusAspect::AsyncResult FakeDeviceBusAspect::executeAsyncFunctionNonBlocking(Handle)
{
    return {DeviceApiResult::Success, 0};
}

void FakeDeviceBusAspect::abortAsyncFunction(DeviceAPI::AsyncBusComHandle) {}

FakeDeviceBusAspect::Result FakeDeviceBusAspect::getAsyncFunctionStatus(DeviceAPI::AsyncBusComHandle)
{
    return DeviceApiResult::Success;
}

void FakeDeviceBusAspect::abortAsyncBusCommunicationRequestCauseOfTimeout(DeviceAPI::AsyncBusComHandle) {}

FakeDeviceBusAspect::Result FakeDeviceBusAspect::getCurrentAsyncFunctionStatus() { return DeviceApiResult::Success; }

void FakeDeviceBusAspect::setIdentificationMode(DeviceAPI::AddressIdentification::Type mode)
{
    identificationMode = mode;
}

DeviceAPI::AddressIdentification::Type FakeDeviceBusAspect::getIdentificationMode() const
{
    return identificationMode;
}

void FakeDeviceBusAspect::switchBusDeviceIdentificationLed(bool) {}

DeviceAPI::WorkingMode::type FakeDeviceBusAspect::getCurrentWorkingMode() const { return currentWorkingMode.load(); }

const DeviceAPI::TypePlate* FakeDeviceBusAspect::getTypePlate() const { return nullptr; }

void FakeDeviceBusAspect::resetBusDeviceDiagnosis() {}

Diagnostic::DiagnosticLogger* FakeDeviceBusAspect::getDiagLogger() { return nullptr; }

DeviceAPI::DeviceBuses::Type FakeDeviceBusAspect::getBusType() const { return busType; }

bool FakeDeviceBusAspect::connectWithPhysicalSlave()
{
    // Counted first, so that attempts which throw or find no slave are included.
    ++connectCalls;
    // Comes before the test of the working mode, so the exception is thrown even while the aspect
    // is not activated.
    if (throwOnConnect.load()) {
        throw DeviceAPI::DeviceApiException_NoPhysicalSlaveConnected("Physical Slave not found");
    }
    // The mode starts as Simulated, so a new aspect does not bind until it is set to Activated.
    // This return leaves the connection state as it was.
    if (currentWorkingMode.load() != DeviceAPI::WorkingMode::Activated) {
        return false;
    }
    // Cleared before the search, so an onConnect that throws or finds nothing leaves the aspect
    // unbound, even if it was bound before. With the defaults and mode Activated, the state goes
    // from not connected to connected and getTopologicalAddress then gives 1.
    physicalSlaveConnectionState.store(PhysicalSlaveNotConnected);
    const bool found = onConnect ? onConnect() : slaveAvailable.load();
    if (!found) {
        return false;
    }
    physicalSlaveConnectionState.store(PhysicalSlaveConnected);
    return true;
}

void FakeDeviceBusAspect::disconnectFromPhysicalSlave()
{
    ++disconnectCalls;
    if (onDisconnect) {
        // If the hook throws, the line below is not reached and the connection state stays as it
        // was.
        onDisconnect();
    }
    physicalSlaveConnectionState.store(PhysicalSlaveNotConnected);
}

std::uint32_t FakeDeviceBusAspect::getPhysicalSlaveConnectionState() const
{
    return physicalSlaveConnectionState.load();
}

std::uint32_t FakeDeviceBusAspect::getDeviceCommunicationState() const { return deviceCommunicationState.load(); }

// Reads the same flag as isBusOperational, so a test cannot make the two differ.
bool FakeDeviceBusAspect::isBusOperationalAndNoPendingRequestToLeave() const { return busOperational.load(); }

void FakeDeviceBusAspect::mapDefaultBusParameters() { ++mapDefaultBusParametersCalls; }

void FakeDeviceBusAspect::updateConnectionStatus() { ++updateConnectionStatusCalls; }

// Only the request is noted. Entries in mappings stay, so a test sees all that was mapped and not
// just what was mapped since the last clearing.
void FakeDeviceBusAspect::clearMasterCyclicConfiguration(Direction direction) { clearedDirections.push_back(direction); }

std::uint32_t FakeDeviceBusAspect::mapBusSpecificParameterIdToMasterCyclicConfiguration(Direction direction,
                                                                                        std::uint32_t parameterId,
                                                                                        std::uint32_t length)
{
    // Guards the vector against tasks that map at the same time, as push_back may move its
    // storage.
    std::lock_guard lock(mappingMutex_);
    mappings.push_back({direction, parameterId, length});
    // The position does not advance: with mappingPosition at 0, two mappings both get 0.
    return mappingPosition.load();
}

// A mapping by handle is not recorded and gives 0 whatever mappingPosition holds.
std::uint32_t FakeDeviceBusAspect::mapBusSpecificParameterIdToMasterCyclicConfiguration(Direction, Handle,
                                                                                        std::uint32_t)
{
    return 0;
}

// The 8-bit and 16-bit reads give 0 regardless of cyclicValue and do not obey throwOnCyclicRead;
// only the 32-bit read uses them.
void FakeDeviceBusAspect::readCyclicMappedBusParameterData(std::uint32_t, std::uint8_t& value) { value = 0; }

void FakeDeviceBusAspect::readCyclicMappedBusParameterData(std::uint32_t, std::uint16_t& value) { value = 0; }

void FakeDeviceBusAspect::readCyclicMappedBusParameterData(std::uint32_t, std::uint32_t& value)
{
    // Thrown before the assignment, so the caller's variable keeps its old value.
    if (throwOnCyclicRead.load()) {
        throw DeviceAPI::DeviceApiException_SlaveToMasterData("Slave to master data is null");
    }
    value = cyclicValue.load();
}

// Written values are dropped in all three widths. A later read gives cyclicValue or 0, not what
// was written.
void FakeDeviceBusAspect::writeCyclicMappedBusParameterData(std::uint32_t, const std::uint8_t&) {}

void FakeDeviceBusAspect::writeCyclicMappedBusParameterData(std::uint32_t, const std::uint16_t&) {}

void FakeDeviceBusAspect::writeCyclicMappedBusParameterData(std::uint32_t, const std::uint32_t&) {}

void FakeDeviceBusAspect::saveIpAddressFromPhysicalSlave() { ++saveIpAddressCalls; }

DeviceAPI::IpAddress FakeDeviceBusAspect::getIpAddressFromDevice() { return {}; }

void FakeDeviceBusAspect::resetIpAddress() { ++resetIpAddressCalls; }

void FakeDeviceBusAspect::setIpConfigMode(DeviceAPI::IpConfigMode::Type mode) { ipConfigMode = mode; }

DeviceAPI::IpConfigMode::Type FakeDeviceBusAspect::getIpConfigMode() const { return ipConfigMode; }

DeviceAPI::TopologicalAddress FakeDeviceBusAspect::getConfiguredTopologicalAddress() const
{
    return configuredTopologicalAddress;
}

DeviceAPI::TopologicalAddress FakeDeviceBusAspect::getTopologicalAddress() const
{
    // Only the binding counts here, not the working mode. If the mode leaves Activated without a
    // disconnect, this still gives the slave's address while getTopologicalAddressNoThrow gives
    // 256.
    if (physicalSlaveConnectionState.load() != PhysicalSlaveConnected) {
        throw DeviceAPI::DeviceApiException_NoPhysicalSlaveConnected("getTopologicalAddress");
    }
    return DeviceAPI::TopologicalAddress(slaveTopologicalAddress.load());
}

void FakeDeviceBusAspect::setConfiguredTopologicalAddress(const DeviceAPI::TopologicalAddress& address)
{
    configuredTopologicalAddress = address;
}

// As the Sercos aspect: an address never configured is refused.
DeviceAPI::BusSpecificDeviceAddress FakeDeviceBusAspect::getConfiguredBusSpecificDeviceAddress() const
{
    // Depends on the stored address alone, so it works with no slave bound.
    if (!configuredBusSpecificAddress.isValid()) {
        throw DeviceAPI::DeviceApiException_NoSercosAddressConfigured("getConfiguredBusSpecificDeviceAddress");
    }
    return configuredBusSpecificAddress;
}

void FakeDeviceBusAspect::setConfiguredBusSpecificDeviceAddress(const DeviceAPI::BusSpecificDeviceAddress& address)
{
    configuredBusSpecificAddress = address;
}

DeviceAPI::BusSpecificDeviceAddress FakeDeviceBusAspect::getRealBusSpecificDeviceAddress()
{
    if (physicalSlaveConnectionState.load() != PhysicalSlaveConnected) {
        throw DeviceAPI::DeviceApiException_NoPhysicalSlaveConnected("getRealBusSpecificDeviceAddress");
    }
    // The bound slave is taken to have the configured address, so the real and the configured one
    // do not differ here. Its validity is not tested, unlike in
    // getConfiguredBusSpecificDeviceAddress.
    return configuredBusSpecificAddress;
}

void FakeDeviceBusAspect::setDiagnosticComponentId(std::uint32_t componentId) { diagnosticComponentId = componentId; }

void FakeDeviceBusAspect::setDeviceInformation(const std::string& vendorDeviceId, std::uint16_t vendorCode, bool check)
{
    // The three values are only kept for a test to read; connectWithPhysicalSlave does not compare
    // them with a slave.
    requiredVendorDeviceId = vendorDeviceId;
    requiredVendorCode = vendorCode;
    deviceInformationCheck = check;
}

void FakeDeviceBusAspect::setCurrentWorkingMode(DeviceAPI::WorkingMode::type mode)
{
    ++setCurrentWorkingModeCalls;
    // A change of mode does not end a binding; that takes disconnectFromPhysicalSlave.
    currentWorkingMode.store(mode);
}

void FakeDeviceBusAspect::updateDeviceStatus(DeviceAPI::ReadingSpan, std::uint32_t)
{
    ++updateDeviceStatusCalls;
    if (onUpdateDeviceStatus) {
        onUpdateDeviceStatus();
    }
    // Read after the hook, so a hook can set throwOnUpdate and make this same call fail.
    if (throwOnUpdate.load()) {
        throw DeviceAPI::DeviceApiException_FatalException("updateDeviceStatus");
    }
}

bool FakeDeviceBusAspect::isBusOperational() const { return busOperational.load(); }

DeviceAPI::TopologicalAddress FakeDeviceBusAspect::getTopologicalAddressNoThrow() const
{
    // Both conditions are needed, because the connection state outlives a change of the working
    // mode.
    if (physicalSlaveConnectionState.load() == PhysicalSlaveConnected &&
        currentWorkingMode.load() == DeviceAPI::WorkingMode::Activated) {
        return DeviceAPI::TopologicalAddress(slaveTopologicalAddress.load());
    }
    return DeviceAPI::TopologicalAddress(NoSlaveTopologicalAddress);
}

OpenSafety::SafeNode* FakeOpenSafetyBusAspect::createSafeNode(DeviceAPI::DeviceFacadeIf&, std::uint32_t,
                                                             std::uint32_t, Sercos::SafetyParameters&,
                                                             Sercos::ConnectionLength&)
{
    // No safe node is made and the parameters are left unchanged, so callers must cope with null.
    return nullptr;
}

std::string FakeOpenSafetyBusAspect::getSafeNodeName(std::uint16_t structureInstance)
{
    // Instance 3 gives "safe node 3", which lets a test tell from the name which instance was
    // asked for.
    return "safe node " + std::to_string(structureInstance);
}

} // namespace Fakes
