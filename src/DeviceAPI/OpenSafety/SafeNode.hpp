#pragma once

#include "DeviceAPI/OpenSafety/SafeNodeIdentity.hpp"
#include "Sercos/IDN.hpp"
#include "Sercos/IpAddress.hpp"
#include "Sercos/Master/VXWorksIfLibAdapter.hpp"
#include "Sercos/SercosDataTypes.hpp"

#include <cstdint>
#include <mutex>
#include <string>

namespace DeviceAPI {
class BusAspectIf;
class Device;
class DeviceFacadeIf;
} // namespace DeviceAPI

namespace Sercos {
class ConnectionLength;
class SafetyParameters;
namespace Master {
class ConnectionEstablisher;
class SercosMasterFacadeIf;
} // namespace Master
} // namespace Sercos

namespace OpenSafety {

class OpenSafetyAspectIf;
class SafeLogicControllerIf;

// One openSAFETY safe node: a safety module inside a Sercos slave (its device) that talks
// to the safety logic controller (SLC), itself a Sercos slave. It is configured once, over
// its device's service channel: it tells the module where the SLC and the safe logger are
// reached, reads the module's identity and decides whether the module's firmware suits
// the SLC model. Creating it registers it with its SLC; destroying it takes it out of the
// SLC's registry and of its device's list.
//
// Every configuration step acts only while the device is a real bus device (working mode
// 1); on a simulated device it does nothing.
class SafeNode {
public:
    // Where the node's aspects and controller are found.
    struct SafeNodeDevices {
        DeviceAPI::DeviceFacadeIf* deviceFacade;
        std::uint32_t safeNodeDeviceHandle;
        std::uint32_t safeLogicControllerHandle;
    };

    // The vendor device ids of the four SLC models.
    static const std::string vendorDeviceIdMVR100;
    static const std::string vendorDeviceIdMVR200;
    static const std::string vendorDeviceIdMVR300;
    static const std::string vendorDeviceIdMVR400;

    // A connection length is rounded up to an even number of bytes and may then be 1500 at
    // most (ConnectionInputLengthException -24, ConnectionOutputLengthException -25). A
    // second node at a safety address the SLC already knows is refused with -22. Nothing
    // is registered when the constructor throws.
    SafeNode(SafeNodeDevices devices, Sercos::Master::SercosMasterFacadeIf& masterFacade,
             Sercos::SafetyParameters& safetyParameters, Sercos::ConnectionLength& connectionLength,
             Sercos::Master::ConnectionEstablisher* connectionEstablisher);
    SafeNode(const SafeNode&) = delete;
    SafeNode& operator=(const SafeNode&) = delete;

    virtual Sercos::SafetyAddress getSafetyAddress() const;
    virtual void setSafetyAddress(Sercos::SafetyAddress address);
    // Stores the SLC's Sercos address and the SLC-side module index, takes the SLC's IP
    // address, then writes the SSDO and safe logger configuration into the device and reads
    // the module's identity. A refused write ends it with the device aspect's exception.
    virtual void setSercosParameter(Sercos::SercosAddress slcSercosAddress, Sercos::SafeModuleIndex slcSafeModuleIndex);
    // The text of a list parameter of the module (element 7); a failed read throws
    // OpenSafetyException "Not possible to read SafeNode parameters".
    virtual std::string readSafeNodeParameter(Sercos::IDN idn);
    virtual std::string getHardwareVersion() const;
    virtual std::string getFirmwareVersion() const;
    virtual std::string getVendorDeviceId() const;
    // 14 for the SLC models MVR100 and MVR200, 15 for MVR300 and MVR400; any other model
    // throws OpenSafetyException "Invalid SLC device found".
    virtual void calculateSafetyVersion();
    // The firmware limit of the module type for the safety version.
    virtual void calculateLimitFirmwareVersion();
    virtual void readSafeNodeParameters();
    // Diagnostic 311 and message 71 (a maximum was exceeded) with safety version 14,
    // diagnostic 310 and message 72 (a minimum was missed) otherwise.
    virtual void createAndSendMessageToLogger();
    virtual Sercos::SafeModuleIndex getSercosSafeModuleIndex() const;
    virtual Sercos::SercosAddress getSercosAddressOfRegisterdSLC() const;
    // Of the slave the device is bound to (or configured for); 512 or more throws
    // SercosAddressException -26.
    virtual Sercos::SercosAddress getSercosAddressOfSafeNode() const;
    virtual Sercos::IpAddress getIpAddressOfRegisterdSLC() const;
    virtual std::uint8_t getModuleIndex() const;
    virtual Sercos::IpAddress getIPAddressOfSafeNode() const;
    virtual std::uint32_t getConnectionInputLength() const;
    virtual std::uint32_t getConnectionOutputLength() const;
    // The bus aspect of the node's device.
    virtual DeviceAPI::BusAspectIf* getDevice() const;
    // A simulated device is compatible. Otherwise the module's firmware is compared with
    // the limit; an incompatible one is reported (createAndSendMessageToLogger).
    virtual bool isCompatibleWithOpenSafety();
    virtual Sercos::Master::ConnectionEstablisher* getConnectionEstablisherOfPhysicalConnectedDevice() const;
    virtual ~SafeNode();

    // The PLC has deleted the node's device, and the bus has not bound it: the device is not
    // on the bus again before its sweep, which takes the node with it, so there is no module
    // to configure. A device marked once it was bound stays on the bus until then, and its
    // node is configured as any other.
    bool isWithdrawn() const;

    // The three identity texts at once. Not virtual: the controller reads them under its
    // registry's lock, where the node may already be on its way out (its destruction waits
    // for that lock to take it out of the registry).
    SafeNodeIdentity getIdentity() const;

    // The limit as the last calculateLimitFirmwareVersion chose it, and the safety version.
    std::string getLimitFirmwareVersion() const { return limitFirmwareVersion; }
    std::uint32_t getSafetyVersion() const { return safetyVersion; }

private:
    bool isRealDevice() const;
    void writeSSDOConfigurationToSafeNodeDevice();
    void writeSafeLoggerConfigurationToSafeNodeDevice();
    void writeNumber(const Sercos::IDN& idn, std::uint32_t value);
    void writeIpImage(const Sercos::IDN& idn, const Sercos::IpAddress& address);

    Sercos::IDN ssdoActivation;       // S-0-1507.0.130
    Sercos::IDN ssdoSlcSercosAddress; // S-0-1507.0.131
    Sercos::IDN ssdoSlcModule;        // S-0-1507.0.132
    Sercos::IDN ssdoSlcIpAddress;     // S-0-1507.0.133
    Sercos::IDN ssdoReserved;         // S-0-1507.0.134
    Sercos::IDN ssdoSlcModuleTarget;  // S-0-1507.0.128
    Sercos::IDN loggerActivation;     // P-0-1500.0.7
    Sercos::IDN loggerSercosAddress;  // P-0-1500.0.8
    Sercos::IDN loggerIdn;            // P-0-1500.0.9
    Sercos::IDN loggerIpAddress;      // P-0-1500.0.10
    Sercos::IDN loggerReserved;       // P-0-1500.0.11

    // The node's device, which owns the node through its bus aspect: it outlives the node.
    const DeviceAPI::Device* nodeDevice = nullptr;
    DeviceAPI::BusAspectIf* deviceBusAspect = nullptr;
    OpenSafetyAspectIf* deviceOpenSafetyAspect = nullptr;
    SafeLogicControllerIf* safeLogicController = nullptr;
    DeviceAPI::BusAspectIf* slcBusAspect = nullptr;
    Sercos::Master::SercosMasterFacadeIf& masterFacade;
    // The second field of the safety parameters (the safety domain number); kept, not used.
    std::uint16_t safetyDomainNumber;
    Sercos::SafetyAddress safetyAddress;
    std::uint8_t moduleIndex;
    std::uint32_t connectionInputLength;
    std::uint32_t connectionOutputLength;
    Sercos::IpAddress slcIpAddress;
    Sercos::SercosAddress slcSercosAddress{1};
    Sercos::SafeModuleIndex slcSafeModuleIndex{1};
    Sercos::Master::VXWorksIfLibAdapter networkAdapter;
    Sercos::Master::ConnectionEstablisher* connectionEstablisher;
    // The identity texts are read by the PLC's tasks while the bus master's task may read
    // them anew; only that task writes them, under this lock.
    mutable std::mutex identityLock;
    std::string firmwareVersion;
    std::string hardwareVersion;
    std::string vendorDeviceId;
    std::string limitFirmwareVersion;
    std::uint32_t safetyVersion = 0;
    // The texts of the last incompatibility report, as 3.19; the diagnostic refers to them.
    std::string reportedFirmwareVersion;
    std::string reportedLimitFirmwareVersion;
};

} // namespace OpenSafety
