/*
 * Offers both directions of a device's cyclic data behind one interface, so callers pass the
 * direction as an argument instead of holding two objects. The operations are virtual and can be
 * overridden in a derived class, while the choice of the simplex object stays private and fixed.
 */
#pragma once

// The master's side of one device's cyclic data, one simplex object per direction:
// 1 device-to-master (AT), every other value master-to-device (MDT).

#include "DeviceAPI/MasterCommunicationType.hpp"
#include "Sercos/IDN.hpp"

#include <cstdint>

namespace Sercos {
class ConnectionTelegramDataBuffer;
}

namespace Sercos::Master {

// Forward declarations suffice, as only pointers and references appear below. The source file
// needs the full SimplexMasterCommunication, or the deletes could not run its destructor.
class ConnectionControl;
class ConnectionEstablisher;
class SercosMasterFacadeIf;
class SimplexMasterCommunication;

class MasterCyclicCommunication {
public:
    explicit MasterCyclicCommunication(SercosMasterFacadeIf& master);
    // Adopts the two objects.
    MasterCyclicCommunication(SercosMasterFacadeIf& master, SimplexMasterCommunication* deviceToMaster,
                              SimplexMasterCommunication* masterToDevice);
    virtual ~MasterCyclicCommunication();
    // A copy would hold the same two raw pointers, and both objects would then be deleted twice.
    MasterCyclicCommunication(const MasterCyclicCommunication&) = delete;
    MasterCyclicCommunication& operator=(const MasterCyclicCommunication&) = delete;

    virtual void setConnectionEstablisher(ConnectionEstablisher* establisher);
    // Returns the IDN's data position in the direction's cyclic data.
    virtual std::uint16_t mapIdn(DeviceAPI::MasterCommunicationType::Type type, Sercos::IDN idn,
                                 unsigned short length);
    virtual std::uint16_t getMasterIDNDataPos(DeviceAPI::MasterCommunicationType::Type type, Sercos::IDN idn);
    virtual std::uint16_t getMasterIDNDataLength(DeviceAPI::MasterCommunicationType::Type type, Sercos::IDN idn);
    virtual void clearMasterCyclicConfiguration(DeviceAPI::MasterCommunicationType::Type type);
    // The capacity is meant in bytes, not entries: an array of 8 four-byte integers is 32.
    virtual std::uint32_t getMasterCyclicConfiguration(DeviceAPI::MasterCommunicationType::Type type,
                                                       unsigned int* idns, unsigned int capacityInBytes) const;
    virtual Sercos::ConnectionTelegramDataBuffer*
    getBufferToMasterCyclicData(DeviceAPI::MasterCommunicationType::Type type) const;
    virtual ConnectionControl& getConnectionControlDeviceToMaster();
    virtual ConnectionControl& getConnectionControlMasterToDevice();
    virtual bool isConnectionCreated(DeviceAPI::MasterCommunicationType::Type type);

private:
    SimplexMasterCommunication& direction(DeviceAPI::MasterCommunicationType::Type type) const;

    // Both are owned, and neither is reassigned after construction.
    SimplexMasterCommunication* deviceToMaster_;
    SimplexMasterCommunication* masterToDevice_;
};

} // namespace Sercos::Master
