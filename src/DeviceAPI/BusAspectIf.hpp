#pragma once

#include "DeviceAPI/AddressIdentification.hpp"
#include "DeviceAPI/AsyncBusCommunicationIf.hpp"
#include "DeviceAPI/BusParameterListHandleType.hpp"
#include "DeviceAPI/BusSpecificDeviceAddress.hpp"
#include "DeviceAPI/DeviceBuses.hpp"
#include "DeviceAPI/IpAddress.hpp"
#include "DeviceAPI/IpConfigMode.hpp"
#include "DeviceAPI/MasterCommunicationType.hpp"
#include "DeviceAPI/TopologicalAddress.hpp"
#include "DeviceAPI/WorkingMode.hpp"

#include <cstdint>

namespace Diagnostic {
class DiagnosticLogger;
}

namespace DeviceAPI {

class TypePlate;

// The bus side of one device, as the device layer, the bus master and the PLC binding
// see it: how the device is found on its bus, its binding to the physical slave there,
// its cyclic mapping and data, its IP configuration. An aspect object has this interface
// once, however many of the aspect interfaces it implements.
class BusAspectIf : public AsyncBusCommunicationIf {
public:
    // The states of getPhysicalSlaveConnectionState.
    static constexpr std::uint32_t PhysicalSlaveConnected = 0;
    static constexpr std::uint32_t PhysicalSlaveNotConnected = 1;

    ~BusAspectIf() override = default;

    // Values above 1 are refused.
    virtual void setIdentificationMode(AddressIdentification::Type mode) = 0;
    virtual AddressIdentification::Type getIdentificationMode() const = 0;
    virtual void switchBusDeviceIdentificationLed(bool on) = 0;
    // The mode the device last gave the aspect: 1 a real bus device, 0 simulated.
    virtual WorkingMode::type getCurrentWorkingMode() const = 0;
    // The bound slave's plate; null where there is none to give.
    virtual const TypePlate* getTypePlate() const = 0;
    virtual void resetBusDeviceDiagnosis() = 0;
    virtual Diagnostic::DiagnosticLogger* getDiagLogger() = 0;
    virtual DeviceBuses::Type getBusType() const = 0;

    // Binds the device to the slave its identification mode and configured address name;
    // false when no slave was bound.
    virtual bool connectWithPhysicalSlave() = 0;
    virtual void disconnectFromPhysicalSlave() = 0;
    virtual std::uint32_t getPhysicalSlaveConnectionState() const = 0;
    // 0 communicating in operation, 1 bus in a communication phase below operation, 2 and 3
    // communication failures, 4 outside the communication phases.
    virtual std::uint32_t getDeviceCommunicationState() const = 0;
    virtual bool isBusOperationalAndNoPendingRequestToLeave() const = 0;

    virtual void mapDefaultBusParameters() = 0;
    virtual void updateConnectionStatus() = 0;
    virtual void clearMasterCyclicConfiguration(MasterCommunicationType::Type direction) = 0;
    // Both return the position of the parameter's data in that direction's cyclic data.
    virtual std::uint32_t mapBusSpecificParameterIdToMasterCyclicConfiguration(
        MasterCommunicationType::Type direction, std::uint32_t busSpecificParameterId, std::uint32_t length) = 0;
    virtual std::uint32_t mapBusSpecificParameterIdToMasterCyclicConfiguration(
        MasterCommunicationType::Type direction, BusParameterListHandleType handle, std::uint32_t length) = 0;
    // Read from the data the slave sends, at a mapped position.
    virtual void readCyclicMappedBusParameterData(std::uint32_t position, std::uint8_t& value) = 0;
    virtual void readCyclicMappedBusParameterData(std::uint32_t position, std::uint16_t& value) = 0;
    virtual void readCyclicMappedBusParameterData(std::uint32_t position, std::uint32_t& value) = 0;
    // Written into the data the master sends, at a mapped position.
    virtual void writeCyclicMappedBusParameterData(std::uint32_t position, const std::uint8_t& value) = 0;
    virtual void writeCyclicMappedBusParameterData(std::uint32_t position, const std::uint16_t& value) = 0;
    virtual void writeCyclicMappedBusParameterData(std::uint32_t position, const std::uint32_t& value) = 0;

    virtual void saveIpAddressFromPhysicalSlave() = 0;
    virtual IpAddress getIpAddressFromDevice() = 0;
    virtual void resetIpAddress() = 0;
    virtual void setIpConfigMode(IpConfigMode::Type mode) = 0;
    virtual IpConfigMode::Type getIpConfigMode() const = 0;

    virtual TopologicalAddress getConfiguredTopologicalAddress() const = 0;
    // Of the bound slave; throws when none is bound.
    virtual TopologicalAddress getTopologicalAddress() const = 0;
    virtual void setConfiguredTopologicalAddress(const TopologicalAddress& address) = 0;
    virtual BusSpecificDeviceAddress getConfiguredBusSpecificDeviceAddress() const = 0;
    virtual void setConfiguredBusSpecificDeviceAddress(const BusSpecificDeviceAddress& address) = 0;
    // Of the bound slave; throws when none is bound.
    virtual BusSpecificDeviceAddress getRealBusSpecificDeviceAddress() = 0;
};

} // namespace DeviceAPI
