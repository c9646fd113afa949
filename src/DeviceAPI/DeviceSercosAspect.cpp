#include "DeviceAPI/DeviceSercosAspect.hpp"

#include "DeviceAPI/DeviceApiException.hpp"
#include "Diagnostic/DiagnosticLogger.hpp"
#include "Diagnostic/DiagnosticPublisher.hpp"
#include "Os/OsFacadeIf.hpp"
#include "Sercos/Master/ConnectionEstablisher.hpp"
#include "Sercos/Master/ConnectionManagerIf.hpp"
#include "Sercos/Master/MasterCyclicCommunication.hpp"
#include "Sercos/Master/SercosMasterFacadeIf.hpp"
#include "Sercos/Master/ServiceChannelFacadeIf.hpp"

namespace DeviceAPI {

DeviceSercosAspect::DeviceSercosAspect(Sercos::Master::SercosMasterFacadeIf& masterFacade,
                                       Sercos::Master::MasterCyclicCommunication* masterCyclicCommunication,
                                       Os::OsFacadeIf& os, BusParameterList* busParameterList)
    : masterFacade_(masterFacade), masterCyclicCommunication_(masterCyclicCommunication), os_(os),
      busParameterList_(busParameterList)
{
}

DeviceSercosAspect::~DeviceSercosAspect() { delete masterCyclicCommunication_; }

DeviceApiResult::Type DeviceSercosAspect::readAsyncDataBlocking(unsigned int /*idn*/, BusParameterElement::Type /*element*/, unsigned short* /*data*/, unsigned int /*length*/) const
{
    throw DeviceApiException(DeviceApiResult::FatalError, "readAsyncDataBlocking");
}

DeviceApiResult::Type DeviceSercosAspect::readAsyncDataBlocking(BusParameterListHandleType /*handle*/, BusParameterElement::Type /*element*/, unsigned short* /*data*/, unsigned int /*length*/) const
{
    throw DeviceApiException(DeviceApiResult::FatalError, "readAsyncDataBlocking");
}

AsyncBusCommunicationResult DeviceSercosAspect::readAsyncDataNonBlocking(unsigned int /*idn*/, BusParameterElement::Type /*element*/, unsigned short* /*data*/, unsigned int /*length*/)
{
    throw DeviceApiException(DeviceApiResult::FatalError, "readAsyncDataNonBlocking");
}

AsyncBusCommunicationResult DeviceSercosAspect::readAsyncDataNonBlocking(BusParameterListHandleType /*handle*/, BusParameterElement::Type /*element*/, unsigned short* /*data*/, unsigned int /*length*/)
{
    throw DeviceApiException(DeviceApiResult::FatalError, "readAsyncDataNonBlocking");
}

DeviceApiResult::Type DeviceSercosAspect::readAsyncBusCommunicationResult(AsyncBusComHandle /*requestId*/)
{
    throw DeviceApiException(DeviceApiResult::FatalError, "readAsyncBusCommunicationResult");
}

DeviceApiResult::Type DeviceSercosAspect::writeAsyncDataBlocking(unsigned int /*idn*/, BusParameterElement::Type /*element*/, unsigned short* /*data*/, unsigned int /*length*/)
{
    throw DeviceApiException(DeviceApiResult::FatalError, "writeAsyncDataBlocking");
}

DeviceApiResult::Type DeviceSercosAspect::writeAsyncDataBlocking(BusParameterListHandleType /*handle*/, BusParameterElement::Type /*element*/, unsigned short* /*data*/, unsigned int /*length*/)
{
    throw DeviceApiException(DeviceApiResult::FatalError, "writeAsyncDataBlocking");
}

AsyncBusCommunicationResult DeviceSercosAspect::writeAsyncDataNonBlocking(unsigned int /*idn*/, BusParameterElement::Type /*element*/, unsigned short* /*data*/, unsigned int /*length*/)
{
    throw DeviceApiException(DeviceApiResult::FatalError, "writeAsyncDataNonBlocking");
}

AsyncBusCommunicationResult DeviceSercosAspect::writeAsyncDataNonBlocking(BusParameterListHandleType /*handle*/, BusParameterElement::Type /*element*/, unsigned short* /*data*/, unsigned int /*length*/)
{
    throw DeviceApiException(DeviceApiResult::FatalError, "writeAsyncDataNonBlocking");
}

void DeviceSercosAspect::throwExceptionIfWriteAsyncDataFailed(DeviceApiResult::Type /*result*/, unsigned int /*idn*/)
{
    throw DeviceApiException(DeviceApiResult::FatalError, "throwExceptionIfWriteAsyncDataFailed");
}

void DeviceSercosAspect::throwExceptionIfWriteAsyncDataFailed(DeviceApiResult::Type /*result*/, BusParameterListHandleType /*handle*/)
{
    throw DeviceApiException(DeviceApiResult::FatalError, "throwExceptionIfWriteAsyncDataFailed");
}

DeviceApiResult::Type DeviceSercosAspect::executeAsyncFunctionBlocking(unsigned int /*idn*/, Util::Timeout<unsigned int> /*timeout*/)
{
    throw DeviceApiException(DeviceApiResult::FatalError, "executeAsyncFunctionBlocking");
}

DeviceApiResult::Type DeviceSercosAspect::executeAsyncFunctionBlocking(BusParameterListHandleType /*handle*/, Util::Timeout<unsigned int> /*timeout*/)
{
    throw DeviceApiException(DeviceApiResult::FatalError, "executeAsyncFunctionBlocking");
}

AsyncBusCommunicationResult DeviceSercosAspect::executeAsyncFunctionNonBlocking(unsigned int /*idn*/)
{
    throw DeviceApiException(DeviceApiResult::FatalError, "executeAsyncFunctionNonBlocking");
}

AsyncBusCommunicationResult DeviceSercosAspect::executeAsyncFunctionNonBlocking(BusParameterListHandleType /*handle*/)
{
    throw DeviceApiException(DeviceApiResult::FatalError, "executeAsyncFunctionNonBlocking");
}

void DeviceSercosAspect::abortAsyncFunction(AsyncBusComHandle /*requestId*/)
{
    throw DeviceApiException(DeviceApiResult::FatalError, "abortAsyncFunction");
}

DeviceApiResult::Type DeviceSercosAspect::getAsyncFunctionStatus(AsyncBusComHandle /*requestId*/)
{
    throw DeviceApiException(DeviceApiResult::FatalError, "getAsyncFunctionStatus");
}

void DeviceSercosAspect::abortAsyncBusCommunicationRequestCauseOfTimeout(AsyncBusComHandle /*requestId*/)
{
    throw DeviceApiException(DeviceApiResult::FatalError, "abortAsyncBusCommunicationRequestCauseOfTimeout");
}

DeviceApiResult::Type DeviceSercosAspect::getCurrentAsyncFunctionStatus()
{
    throw DeviceApiException(DeviceApiResult::FatalError, "getCurrentAsyncFunctionStatus");
}

void DeviceSercosAspect::setIdentificationMode(AddressIdentification::Type /*mode*/)
{
    throw DeviceApiException(DeviceApiResult::FatalError, "setIdentificationMode");
}

AddressIdentification::Type DeviceSercosAspect::getIdentificationMode() const
{
    throw DeviceApiException(DeviceApiResult::FatalError, "getIdentificationMode");
}

void DeviceSercosAspect::switchBusDeviceIdentificationLed(bool /*on*/)
{
    throw DeviceApiException(DeviceApiResult::FatalError, "switchBusDeviceIdentificationLed");
}

WorkingMode::type DeviceSercosAspect::getCurrentWorkingMode() const
{
    throw DeviceApiException(DeviceApiResult::FatalError, "getCurrentWorkingMode");
}

const TypePlate* DeviceSercosAspect::getTypePlate() const
{
    throw DeviceApiException(DeviceApiResult::FatalError, "getTypePlate");
}

void DeviceSercosAspect::resetBusDeviceDiagnosis()
{
    throw DeviceApiException(DeviceApiResult::FatalError, "resetBusDeviceDiagnosis");
}

Diagnostic::DiagnosticLogger* DeviceSercosAspect::getDiagLogger()
{
    throw DeviceApiException(DeviceApiResult::FatalError, "getDiagLogger");
}

DeviceBuses::Type DeviceSercosAspect::getBusType() const
{
    throw DeviceApiException(DeviceApiResult::FatalError, "getBusType");
}

bool DeviceSercosAspect::connectWithPhysicalSlave()
{
    throw DeviceApiException(DeviceApiResult::FatalError, "connectWithPhysicalSlave");
}

void DeviceSercosAspect::disconnectFromPhysicalSlave()
{
    throw DeviceApiException(DeviceApiResult::FatalError, "disconnectFromPhysicalSlave");
}

std::uint32_t DeviceSercosAspect::getPhysicalSlaveConnectionState() const
{
    throw DeviceApiException(DeviceApiResult::FatalError, "getPhysicalSlaveConnectionState");
}

std::uint32_t DeviceSercosAspect::getDeviceCommunicationState() const
{
    throw DeviceApiException(DeviceApiResult::FatalError, "getDeviceCommunicationState");
}

bool DeviceSercosAspect::isBusOperationalAndNoPendingRequestToLeave() const
{
    throw DeviceApiException(DeviceApiResult::FatalError, "isBusOperationalAndNoPendingRequestToLeave");
}

void DeviceSercosAspect::mapDefaultBusParameters()
{
    throw DeviceApiException(DeviceApiResult::FatalError, "mapDefaultBusParameters");
}

void DeviceSercosAspect::updateConnectionStatus()
{
    throw DeviceApiException(DeviceApiResult::FatalError, "updateConnectionStatus");
}

void DeviceSercosAspect::clearMasterCyclicConfiguration(MasterCommunicationType::Type /*direction*/)
{
    throw DeviceApiException(DeviceApiResult::FatalError, "clearMasterCyclicConfiguration");
}

std::uint32_t DeviceSercosAspect::mapBusSpecificParameterIdToMasterCyclicConfiguration(MasterCommunicationType::Type /*direction*/, std::uint32_t /*busSpecificParameterId*/, std::uint32_t /*length*/)
{
    throw DeviceApiException(DeviceApiResult::FatalError, "mapBusSpecificParameterIdToMasterCyclicConfiguration");
}

std::uint32_t DeviceSercosAspect::mapBusSpecificParameterIdToMasterCyclicConfiguration(MasterCommunicationType::Type /*direction*/, BusParameterListHandleType /*handle*/, std::uint32_t /*length*/)
{
    throw DeviceApiException(DeviceApiResult::FatalError, "mapBusSpecificParameterIdToMasterCyclicConfiguration");
}

void DeviceSercosAspect::readCyclicMappedBusParameterData(std::uint32_t /*position*/, std::uint8_t& /*value*/)
{
    throw DeviceApiException(DeviceApiResult::FatalError, "readCyclicMappedBusParameterData");
}

void DeviceSercosAspect::readCyclicMappedBusParameterData(std::uint32_t /*position*/, std::uint16_t& /*value*/)
{
    throw DeviceApiException(DeviceApiResult::FatalError, "readCyclicMappedBusParameterData");
}

void DeviceSercosAspect::readCyclicMappedBusParameterData(std::uint32_t /*position*/, std::uint32_t& /*value*/)
{
    throw DeviceApiException(DeviceApiResult::FatalError, "readCyclicMappedBusParameterData");
}

void DeviceSercosAspect::writeCyclicMappedBusParameterData(std::uint32_t /*position*/, const std::uint8_t& /*value*/)
{
    throw DeviceApiException(DeviceApiResult::FatalError, "writeCyclicMappedBusParameterData");
}

void DeviceSercosAspect::writeCyclicMappedBusParameterData(std::uint32_t /*position*/, const std::uint16_t& /*value*/)
{
    throw DeviceApiException(DeviceApiResult::FatalError, "writeCyclicMappedBusParameterData");
}

void DeviceSercosAspect::writeCyclicMappedBusParameterData(std::uint32_t /*position*/, const std::uint32_t& /*value*/)
{
    throw DeviceApiException(DeviceApiResult::FatalError, "writeCyclicMappedBusParameterData");
}

void DeviceSercosAspect::saveIpAddressFromPhysicalSlave()
{
    throw DeviceApiException(DeviceApiResult::FatalError, "saveIpAddressFromPhysicalSlave");
}

IpAddress DeviceSercosAspect::getIpAddressFromDevice()
{
    throw DeviceApiException(DeviceApiResult::FatalError, "getIpAddressFromDevice");
}

void DeviceSercosAspect::resetIpAddress()
{
    throw DeviceApiException(DeviceApiResult::FatalError, "resetIpAddress");
}

void DeviceSercosAspect::setIpConfigMode(IpConfigMode::Type /*mode*/)
{
    throw DeviceApiException(DeviceApiResult::FatalError, "setIpConfigMode");
}

IpConfigMode::Type DeviceSercosAspect::getIpConfigMode() const
{
    throw DeviceApiException(DeviceApiResult::FatalError, "getIpConfigMode");
}

TopologicalAddress DeviceSercosAspect::getConfiguredTopologicalAddress() const
{
    throw DeviceApiException(DeviceApiResult::FatalError, "getConfiguredTopologicalAddress");
}

TopologicalAddress DeviceSercosAspect::getTopologicalAddress() const
{
    throw DeviceApiException(DeviceApiResult::FatalError, "getTopologicalAddress");
}

void DeviceSercosAspect::setConfiguredTopologicalAddress(const TopologicalAddress& /*address*/)
{
    throw DeviceApiException(DeviceApiResult::FatalError, "setConfiguredTopologicalAddress");
}

BusSpecificDeviceAddress DeviceSercosAspect::getConfiguredBusSpecificDeviceAddress() const
{
    throw DeviceApiException(DeviceApiResult::FatalError, "getConfiguredBusSpecificDeviceAddress");
}

void DeviceSercosAspect::setConfiguredBusSpecificDeviceAddress(const BusSpecificDeviceAddress& /*address*/)
{
    throw DeviceApiException(DeviceApiResult::FatalError, "setConfiguredBusSpecificDeviceAddress");
}

BusSpecificDeviceAddress DeviceSercosAspect::getRealBusSpecificDeviceAddress()
{
    throw DeviceApiException(DeviceApiResult::FatalError, "getRealBusSpecificDeviceAddress");
}

void DeviceSercosAspect::setDiagnosticComponentId(std::uint32_t /*componentId*/)
{
    throw DeviceApiException(DeviceApiResult::FatalError, "setDiagnosticComponentId");
}

void DeviceSercosAspect::setDeviceInformation(const std::string& /*vendorDeviceId*/, std::uint16_t /*vendorCode*/, bool /*check*/)
{
    throw DeviceApiException(DeviceApiResult::FatalError, "setDeviceInformation");
}

void DeviceSercosAspect::setCurrentWorkingMode(WorkingMode::type /*mode*/)
{
    throw DeviceApiException(DeviceApiResult::FatalError, "setCurrentWorkingMode");
}

void DeviceSercosAspect::updateDeviceStatus(double /*timeInSec*/, std::uint32_t /*cycleNumber*/)
{
    throw DeviceApiException(DeviceApiResult::FatalError, "updateDeviceStatus");
}

bool DeviceSercosAspect::isBusOperational() const
{
    throw DeviceApiException(DeviceApiResult::FatalError, "isBusOperational");
}

TopologicalAddress DeviceSercosAspect::getTopologicalAddressNoThrow() const
{
    throw DeviceApiException(DeviceApiResult::FatalError, "getTopologicalAddressNoThrow");
}

void DeviceSercosAspect::setConnectionEstablisher(Sercos::Master::ConnectionEstablisher* /*establisher*/)
{
    throw DeviceApiException(DeviceApiResult::FatalError, "setConnectionEstablisher");
}

std::uint16_t DeviceSercosAspect::getDeviceControlWord() const
{
    throw DeviceApiException(DeviceApiResult::FatalError, "getDeviceControlWord");
}

std::uint16_t DeviceSercosAspect::getDeviceStatusWord() const
{
    throw DeviceApiException(DeviceApiResult::FatalError, "getDeviceStatusWord");
}

Sercos::IpAddress DeviceSercosAspect::getIpAddressFromPhysicalSlave()
{
    throw DeviceApiException(DeviceApiResult::FatalError, "getIpAddressFromPhysicalSlave");
}

Sercos::Master::ConnectionEstablisher* DeviceSercosAspect::getConnectionEstablisher()
{
    throw DeviceApiException(DeviceApiResult::FatalError, "getConnectionEstablisher");
}

std::uint32_t DeviceSercosAspect::mapIdn(MasterCommunicationType::Type /*direction*/, unsigned int /*idn*/, unsigned int /*length*/)
{
    throw DeviceApiException(DeviceApiResult::FatalError, "mapIdn");
}

std::uint16_t DeviceSercosAspect::getMasterIDNDataPos(MasterCommunicationType::Type /*direction*/, Sercos::IDN /*idn*/)
{
    throw DeviceApiException(DeviceApiResult::FatalError, "getMasterIDNDataPos");
}

std::uint32_t DeviceSercosAspect::getMasterCyclicConfiguration(MasterCommunicationType::Type /*direction*/, unsigned int* /*idns*/, unsigned int /*capacity*/) const
{
    throw DeviceApiException(DeviceApiResult::FatalError, "getMasterCyclicConfiguration");
}

OpenSafety::SafeNode* DeviceSercosAspect::createSafeNode(DeviceFacadeIf& /*deviceFacade*/, std::uint32_t /*deviceHandle*/, std::uint32_t /*controllerHandle*/, Sercos::SafetyParameters& /*safetyParameters*/, Sercos::ConnectionLength& /*connectionLength*/)
{
    throw DeviceApiException(DeviceApiResult::FatalError, "createSafeNode");
}

std::string DeviceSercosAspect::getSafeNodeName(std::uint16_t /*structureInstance*/)
{
    throw DeviceApiException(DeviceApiResult::FatalError, "getSafeNodeName");
}

void DeviceSercosAspect::removeSafeNode(std::uint16_t /*safetyAddress*/)
{
    throw DeviceApiException(DeviceApiResult::FatalError, "removeSafeNode");
}

bool DeviceSercosAspect::isDeviceAllowedToConnect()
{
    throw DeviceApiException(DeviceApiResult::FatalError, "isDeviceAllowedToConnect");
}

void DeviceSercosAspect::mapDefaultIdns(MasterCommunicationType::Type /*direction*/)
{
    throw DeviceApiException(DeviceApiResult::FatalError, "mapDefaultIdns");
}

void DeviceSercosAspect::setDeviceCommunicationState(bool /*ok*/)
{
    throw DeviceApiException(DeviceApiResult::FatalError, "setDeviceCommunicationState");
}

void DeviceSercosAspect::setDeviceCommunicationStateForPhase4(bool /*ok*/)
{
    throw DeviceApiException(DeviceApiResult::FatalError, "setDeviceCommunicationStateForPhase4");
}

bool DeviceSercosAspect::checkSlaveValidStatusForTwoTelegrams()
{
    throw DeviceApiException(DeviceApiResult::FatalError, "checkSlaveValidStatusForTwoTelegrams");
}

void DeviceSercosAspect::performDiagnosticObserverCheck()
{
    throw DeviceApiException(DeviceApiResult::FatalError, "performDiagnosticObserverCheck");
}

bool DeviceSercosAspect::noCommunicationToDeviceWasDetected()
{
    throw DeviceApiException(DeviceApiResult::FatalError, "noCommunicationToDeviceWasDetected");
}

bool DeviceSercosAspect::noDataWasReceivedFromDevice()
{
    throw DeviceApiException(DeviceApiResult::FatalError, "noDataWasReceivedFromDevice");
}

void DeviceSercosAspect::takeLocalSafeNodeLock()
{
    throw DeviceApiException(DeviceApiResult::FatalError, "takeLocalSafeNodeLock");
}

void DeviceSercosAspect::giveLocalSafeNodeLock()
{
    throw DeviceApiException(DeviceApiResult::FatalError, "giveLocalSafeNodeLock");
}

void DeviceSercosAspect::deleteLocalSafeNodes()
{
    throw DeviceApiException(DeviceApiResult::FatalError, "deleteLocalSafeNodes");
}

std::vector<OpenSafety::SafeNode*> DeviceSercosAspect::getLocalSafeNodes()
{
    throw DeviceApiException(DeviceApiResult::FatalError, "getLocalSafeNodes");
}

void DeviceSercosAspect::deleteSafeNodes(std::vector<OpenSafety::SafeNode*> /*nodes*/)
{
    throw DeviceApiException(DeviceApiResult::FatalError, "deleteSafeNodes");
}

void DeviceSercosAspect::logMessageForNotAvailablePhysicalSlave()
{
    throw DeviceApiException(DeviceApiResult::FatalError, "logMessageForNotAvailablePhysicalSlave");
}

void DeviceSercosAspect::logMessageForAlreadyConnectedSlave(BusAspectIf* /*other*/)
{
    throw DeviceApiException(DeviceApiResult::FatalError, "logMessageForAlreadyConnectedSlave");
}

void DeviceSercosAspect::getCyclicDataPointers()
{
    throw DeviceApiException(DeviceApiResult::FatalError, "getCyclicDataPointers");
}

unsigned int DeviceSercosAspect::idnOfHandle(BusParameterListHandleType /*handle*/) const
{
    throw DeviceApiException(DeviceApiResult::FatalError, "idnOfHandle");
}

Sercos::Master::ServiceChannelFacadeIf& DeviceSercosAspect::serviceChannelFor(const char* /*operation*/) const
{
    throw DeviceApiException(DeviceApiResult::FatalError, "serviceChannelFor");
}

bool DeviceSercosAspect::readFromCyclicData(unsigned int /*idn*/, BusParameterElement::Type /*element*/, unsigned short* /*data*/, unsigned int /*length*/) const
{
    throw DeviceApiException(DeviceApiResult::FatalError, "readFromCyclicData");
}

bool DeviceSercosAspect::writeToCyclicData(unsigned int /*idn*/, BusParameterElement::Type /*element*/, unsigned short* /*data*/, unsigned int /*length*/)
{
    throw DeviceApiException(DeviceApiResult::FatalError, "writeToCyclicData");
}

bool DeviceSercosAspect::setCommunicationStateOutsidePhase4(int /*phase*/)
{
    throw DeviceApiException(DeviceApiResult::FatalError, "setCommunicationStateOutsidePhase4");
}

} // namespace DeviceAPI
