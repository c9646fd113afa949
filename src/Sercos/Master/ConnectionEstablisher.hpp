#pragma once

// The owner of the connection ends of one device, or of the master: it knows the ends it
// holds, the physical slave its device is bound to, and finds and copies mapped values
// in the cyclic data of the connections it shares with another establisher.

#include "DeviceAPI/BusParameterElement.hpp"
#include "Sercos/Master/ConnectionPartnerType.hpp"

#include <cstdint>
#include <vector>

namespace DeviceAPI {
class BusAspectIf;
}
namespace Sercos {
class IDN;
}

namespace Sercos::Master {

class ConnectionManagerIf;
class ConnectionPartner;
class SercosPhysicalSlaveCompleteIf;

class ConnectionEstablisher {
public:
    // A device's establisher.
    explicit ConnectionEstablisher(DeviceAPI::BusAspectIf& device);
    // The master's own.
    ConnectionEstablisher();
    virtual ~ConnectionEstablisher() = default;
    ConnectionEstablisher(const ConnectionEstablisher&) = delete;
    ConnectionEstablisher& operator=(const ConnectionEstablisher&) = delete;

    // Only operation data (element 7) can be mapped; any other element answers false.
    virtual bool isIdnMappedInProducerConnection(const ConnectionEstablisher* target, const Sercos::IDN& idn,
                                                 DeviceAPI::BusParameterElement::Type element) const;
    virtual bool isIdnMappedInConsumerConnection(const ConnectionEstablisher* target, const Sercos::IDN& idn,
                                                 DeviceAPI::BusParameterElement::Type element) const;
    // Copies the IDN's bytes that the target consumes from a connection this establisher
    // produces, at most destSize bytes. No such connection throws ConnectionPartnerNotFound.
    virtual void readIdnValueFromConsumerConnection(const ConnectionEstablisher* target, const Sercos::IDN& idn,
                                                    std::uint16_t* dest, std::uint32_t destSize) const;
    // Copies at most srcSize bytes, and at most the IDN's length, into the target's
    // producing end of a connection this establisher consumes.
    virtual void writeIdnValueToProducerConnection(const ConnectionEstablisher* target, const Sercos::IDN& idn,
                                                   const std::uint16_t* src, std::uint32_t srcSize) const;
    // Throws ConnectionEstablisherException_GetDeviceOfMaster on the master's; null once
    // the device is deleted.
    virtual DeviceAPI::BusAspectIf* getDevice() const;
    virtual SercosPhysicalSlaveCompleteIf* getConnectedSercosPhysicalSlave() const;
    virtual bool isSercosPhysicalSlaveConnected() const { return slave_ != nullptr; }
    virtual void setConnectedPhysicalSlave(SercosPhysicalSlaveCompleteIf* slave) { slave_ = slave; }
    virtual bool isMaster() const { return isMaster_; }
    virtual void reactToSercosDisconnectSlave() { slave_ = nullptr; }
    // Has the manager delete every end this establisher still holds.
    virtual void deleteAllConnectionPartners(ConnectionManagerIf& manager);
    virtual void addConnectionPartner(const ConnectionPartner& partner);
    // An end not registered throws ConnectionPartnerNotFound and changes nothing.
    virtual void removeConnectionPartner(const ConnectionPartner& partner);
    // The IDN's data in the target's producing end of a connection this one consumes.
    virtual std::uint8_t* getCyclicDataRef(const ConnectionEstablisher* target, const Sercos::IDN& idn) const;

    // Whether the IDN is in the list of the target's end (of the given role) of a
    // connection shared with this establisher.
    bool isIdnMappedInAConnectionWithTargetEstablisher(const ConnectionEstablisher* target,
                                                       ConnectionPartnerType::Type targetRole,
                                                       const Sercos::IDN& idn,
                                                       DeviceAPI::BusParameterElement::Type element) const;
    // The target's end (of the given role) of the first connection shared with it; null if none.
    ConnectionPartner* findConnectionPartnerWhoIsConnectedToEstablisher(const ConnectionEstablisher* target,
                                                                        ConnectionPartnerType::Type targetRole) const;

    const std::vector<const ConnectionPartner*>& getPartners() const { return partners_; }

    // The device is deleted while the connection manager still keeps ends of it (the
    // connections are active in the hardware): the establisher stays for them, naming no
    // device and no slave, until the manager deletes them. Only under the manager's locks.
    void forgetDevice() noexcept;
    bool isDeviceDeleted() const noexcept { return deviceDeleted_; }

private:
    bool isMaster_;
    bool deviceDeleted_ = false;
    DeviceAPI::BusAspectIf* device_;
    SercosPhysicalSlaveCompleteIf* slave_ = nullptr;
    std::vector<const ConnectionPartner*> partners_;
};

} // namespace Sercos::Master
