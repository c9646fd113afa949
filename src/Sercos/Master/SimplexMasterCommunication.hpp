#pragma once

// The master's side of one direction of a device's cyclic data: the persistent connection
// made by the first mapping, the master's and the device's ends with their IDN lists,
// and one connection control for each end.

#include "DeviceAPI/MasterCommunicationType.hpp"
#include "Sercos/IDN.hpp"
#include "Sercos/Master/ConnectionControl.hpp"
#include "Sercos/Master/ConnectionPartnerType.hpp"

#include <atomic>
#include <cstdint>

namespace Sercos {
class ConnectionConfigurationIDNList;
class ConnectionTelegramDataBuffer;
} // namespace Sercos

namespace Sercos::Master {

class Connection;
class ConnectionEstablisher;
class ConnectionPartner;
class SercosMasterFacadeIf;

class SimplexMasterCommunication {
public:
    SimplexMasterCommunication(SercosMasterFacadeIf& master, DeviceAPI::MasterCommunicationType::Type type);
    // The connection stays with the connection manager.
    virtual ~SimplexMasterCommunication() = default;
    SimplexMasterCommunication(const SimplexMasterCommunication&) = delete;
    SimplexMasterCommunication& operator=(const SimplexMasterCommunication&) = delete;

    virtual void setConnectionEstablisher(ConnectionEstablisher* establisher) { deviceEstablisher_ = establisher; }
    // Creates the connection on first use, then maps the IDN into the device's list and
    // the master's list; returns the IDN's data position in the cyclic data.
    virtual std::uint16_t mapIdn(Sercos::IDN idn, unsigned short length);
    // Before any mapping throws ConnectionsException_ConnectionNotFound.
    virtual std::uint16_t getMasterIDNDataPos(Sercos::IDN idn);
    // The length in bytes the IDN was mapped with; the same failures as the position.
    virtual std::uint16_t getMasterIDNDataLength(Sercos::IDN idn);
    virtual void clearMasterCyclicConfiguration();
    // The IDN numbers of the master's list; 0 without a connection.
    virtual std::uint32_t getMasterCyclicConfiguration(unsigned int* idns, unsigned int capacityInBytes) const;
    virtual Sercos::ConnectionTelegramDataBuffer* getBufferToMasterCyclicData() const;
    virtual ConnectionControl& getMasterPartnerConnectionControl();
    virtual ConnectionControl& getDevicePartnerConnectionControl();
    virtual bool isConnectionCreated() const { return created_.load(); }

    void createConnection();
    Connection* createConnection(ConnectionPartnerType::Type producer);
    void getPartners(ConnectionPartner*& producer, ConnectionPartner*& consumer);
    void getIdnLists();

private:
    SercosMasterFacadeIf& master_;
    ConnectionEstablisher* deviceEstablisher_ = nullptr;
    ConnectionPartnerType::Type masterPartnerType_;
    ConnectionPartnerType::Type devicePartnerType_;
    // The first mapping (a PLC task) builds the connection, its ends, lists and controls and
    // then sets this; the phase control (binding the device, handing the motion task its
    // connection control) and other tasks read what it built only once they found it set.
    // Nothing it built changes afterwards.
    std::atomic<bool> created_{false};
    Connection* connection_ = nullptr;
    ConnectionPartner* masterPartner_ = nullptr;
    ConnectionPartner* devicePartner_ = nullptr;
    Sercos::ConnectionConfigurationIDNList* masterIdnList_ = nullptr;
    Sercos::ConnectionConfigurationIDNList* deviceIdnList_ = nullptr;
    ConnectionControl masterConnectionControl_;
    ConnectionControl deviceConnectionControl_;
};

} // namespace Sercos::Master
