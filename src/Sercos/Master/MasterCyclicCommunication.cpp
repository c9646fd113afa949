/*
 * Passes each request about a device's cyclic data to one of two simplex objects, which do the
 * actual work. Most calls choose the object through direction(); the two connection-control
 * getters name theirs directly, and the establisher goes to both. The class holds nothing but the
 * two owning pointers, set on construction and deleted at the end.
 */
#include "Sercos/Master/MasterCyclicCommunication.hpp"

#include "Sercos/Master/SimplexMasterCommunication.hpp"

#include <memory>

namespace Sercos::Master {

MasterCyclicCommunication::MasterCyclicCommunication(SercosMasterFacadeIf& master)
{
    // Guards the first object while the second is being built: if that throws, this class's
    // destructor does not run, and the unique_ptr frees the first one. It is released only when
    // nothing more can throw.
    auto deviceToMaster =
        std::make_unique<SimplexMasterCommunication>(master, DeviceAPI::MasterCommunicationType::DeviceToMaster);
    masterToDevice_ = new SimplexMasterCommunication(master, DeviceAPI::MasterCommunicationType::MasterToDevice);
    deviceToMaster_ = deviceToMaster.release();
}

// Both pointers must come from new, be different objects and not be null, since the destructor
// deletes each and the other methods dereference them unchecked. The master is not used here.
MasterCyclicCommunication::MasterCyclicCommunication(SercosMasterFacadeIf& /*master*/,
                                                     SimplexMasterCommunication* deviceToMaster,
                                                     SimplexMasterCommunication* masterToDevice)
    : deviceToMaster_(deviceToMaster), masterToDevice_(masterToDevice)
{
}

MasterCyclicCommunication::~MasterCyclicCommunication()
{
    delete deviceToMaster_;
    delete masterToDevice_;
}

// Can return a non-const reference from a const method because constness covers the pointers, not
// the objects behind them. That lets the const getters and the changing calls share it.
SimplexMasterCommunication& MasterCyclicCommunication::direction(DeviceAPI::MasterCommunicationType::Type type) const
{
    return type == DeviceAPI::MasterCommunicationType::DeviceToMaster ? *deviceToMaster_ : *masterToDevice_;
}

// Both directions get the same establisher; this class neither keeps the pointer nor deletes it.
void MasterCyclicCommunication::setConnectionEstablisher(ConnectionEstablisher* establisher)
{
    deviceToMaster_->setConnectionEstablisher(establisher);
    masterToDevice_->setConnectionEstablisher(establisher);
}

std::uint16_t MasterCyclicCommunication::mapIdn(DeviceAPI::MasterCommunicationType::Type type, Sercos::IDN idn,
                                                unsigned short length)
{
    return direction(type).mapIdn(idn, length);
}

std::uint16_t MasterCyclicCommunication::getMasterIDNDataPos(DeviceAPI::MasterCommunicationType::Type type,
                                                             Sercos::IDN idn)
{
    return direction(type).getMasterIDNDataPos(idn);
}

std::uint16_t MasterCyclicCommunication::getMasterIDNDataLength(DeviceAPI::MasterCommunicationType::Type type,
                                                                Sercos::IDN idn)
{
    return direction(type).getMasterIDNDataLength(idn);
}

void MasterCyclicCommunication::clearMasterCyclicConfiguration(DeviceAPI::MasterCommunicationType::Type type)
{
    direction(type).clearMasterCyclicConfiguration();
}

std::uint32_t MasterCyclicCommunication::getMasterCyclicConfiguration(DeviceAPI::MasterCommunicationType::Type type,
                                                                     unsigned int* idns,
                                                                     unsigned int capacityInBytes) const
{
    return direction(type).getMasterCyclicConfiguration(idns, capacityInBytes);
}

Sercos::ConnectionTelegramDataBuffer*
MasterCyclicCommunication::getBufferToMasterCyclicData(DeviceAPI::MasterCommunicationType::Type type) const
{
    return direction(type).getBufferToMasterCyclicData();
}

ConnectionControl& MasterCyclicCommunication::getConnectionControlDeviceToMaster()
{
    return deviceToMaster_->getMasterPartnerConnectionControl();
}

ConnectionControl& MasterCyclicCommunication::getConnectionControlMasterToDevice()
{
    return masterToDevice_->getMasterPartnerConnectionControl();
}

bool MasterCyclicCommunication::isConnectionCreated(DeviceAPI::MasterCommunicationType::Type type)
{
    return direction(type).isConnectionCreated();
}

} // namespace Sercos::Master
