/*
 * Builds one direction of cyclic data between the master and a device, and answers queries about
 * it. The constructor fixes which end produces; the first mapIdn creates the connection, finds
 * both ends with their IDN lists, ties a connection control to each end's telegram buffer and sets
 * created_. The other public queries test that flag before they touch the pointers, and either
 * throw or return without effect. The device's establisher has to be set before the first mapping.
 */
#include "Sercos/Master/SimplexMasterCommunication.hpp"

#include "Sercos/ConnectionConfigurationIDNList.hpp"
#include "Sercos/Master/Connection.hpp"
#include "Sercos/Master/ConnectionEstablisher.hpp"
#include "Sercos/Master/ConnectionManagerIf.hpp"
#include "Sercos/Master/ConnectionPartner.hpp"
#include "Sercos/Master/ConnectionsException.hpp"
#include "Sercos/Master/SercosMasterFacadeIf.hpp"
#include "Util/Trace.hpp"

namespace Sercos::Master {

namespace {
constexpr int SercosTrace = 3;
constexpr std::uint32_t MaxConsecutiveTelegramLosses = 2;
} // namespace

// The two roles are always opposite: MasterToDevice makes the master the Producer and the device
// the Consumer, and any other type gives the reverse. The controls have only their logger until
// createConnection gives them data pointers.
SimplexMasterCommunication::SimplexMasterCommunication(SercosMasterFacadeIf& master,
                                                       DeviceAPI::MasterCommunicationType::Type type)
    : master_(master),
      masterPartnerType_(type == DeviceAPI::MasterCommunicationType::MasterToDevice ? ConnectionPartnerType::Producer
                                                                                   : ConnectionPartnerType::Consumer),
      devicePartnerType_(type == DeviceAPI::MasterCommunicationType::MasterToDevice ? ConnectionPartnerType::Consumer
                                                                                   : ConnectionPartnerType::Producer),
      masterConnectionControl_(master.getDiagLogger()), deviceConnectionControl_(master.getDiagLogger())
{
}

// `producer` is the role of the device, not of the master. With MasterToDevice the device's role
// is Consumer, so the master's establisher goes first; with Producer the device's does. The
// producing end is thus the first partner either way.
Connection* SimplexMasterCommunication::createConnection(ConnectionPartnerType::Type producer)
{
    // Both checks come before the manager is asked for anything, so a refusal creates no
    // connection and leaves created_ false; a later mapping can try again.
    if (deviceEstablisher_ == nullptr) {
        throw ConnectionsException_ConnectionNotFound("No connection establisher set");
    }
    ConnectionManagerIf* manager = master_.getConnectionManager();
    ConnectionEstablisher* masterEstablisher = master_.getMasterConnectionEstablisher();
    if (manager == nullptr || masterEstablisher == nullptr) {
        throw ConnectionsException_ConnectionNotFound("No connection manager");
    }
    if (producer == ConnectionPartnerType::Producer) {
        return manager->createConnectionBetweenTwoPartners(Connection::Persistent, *deviceEstablisher_,
                                                           *masterEstablisher, master_);
    }
    return manager->createConnectionBetweenTwoPartners(Connection::Persistent, *masterEstablisher,
                                                       *deviceEstablisher_, master_);
}

void SimplexMasterCommunication::getPartners(ConnectionPartner*& producer, ConnectionPartner*& consumer)
{
    // The connection gives its producer directly, but a consumer has to be looked up by the
    // establisher of the end that consumes: the device's when the master produces, otherwise the
    // master's.
    producer = connection_->getProducer();
    if (masterPartnerType_ == ConnectionPartnerType::Producer) {
        consumer = connection_->getConsumerByEstablisher(*deviceEstablisher_);
    } else {
        consumer = connection_->getConsumerByEstablisher(*master_.getMasterConnectionEstablisher());
    }
}

void SimplexMasterCommunication::getIdnLists()
{
    masterIdnList_ = masterPartner_->getConnectionIdnList();
    deviceIdnList_ = devicePartner_->getConnectionIdnList();
}

void SimplexMasterCommunication::createConnection()
{
    connection_ = createConnection(devicePartnerType_);
    ConnectionPartner* producer = nullptr;
    ConnectionPartner* consumer = nullptr;
    getPartners(producer, consumer);
    // Turns the pair from producer and consumer into master and device, the terms the rest of the
    // class works in.
    if (masterPartnerType_ == ConnectionPartnerType::Producer) {
        masterPartner_ = producer;
        devicePartner_ = consumer;
    } else {
        masterPartner_ = consumer;
        devicePartner_ = producer;
    }
    // Needs both partners assigned above, as do the control pointers below, which come from the
    // partners' telegram buffers.
    getIdnLists();
    masterConnectionControl_.setConnectionControlDataPointer(
        masterPartner_->getConnectionTelegramDataBuffer()->getConnectionControlRef());
    masterConnectionControl_.setMaxAllowedConsecutiveTelegramLosses(MaxConsecutiveTelegramLosses);
    deviceConnectionControl_.setConnectionControlDataPointer(
        devicePartner_->getConnectionTelegramDataBuffer()->getConnectionControlRef());
    deviceConnectionControl_.setMaxAllowedConsecutiveTelegramLosses(MaxConsecutiveTelegramLosses);
    // Stays last: an exception in any step above leaves the flag false, so the queries go on
    // refusing and the next mapIdn runs the creation again.
    created_.store(true);
}

std::uint16_t SimplexMasterCommunication::mapIdn(Sercos::IDN idn, unsigned short length)
{
    if (!created_.load()) {
        createConnection();
    }
    (void)deviceIdnList_->mapIDN(idn, length);
    // Both lists receive the same IDN and length. The position in the device's list is dropped;
    // the one returned belongs to the master's list, whose partner's buffer
    // getBufferToMasterCyclicData hands out.
    return masterIdnList_->mapIDN(idn, length);
}

std::uint16_t SimplexMasterCommunication::getMasterIDNDataPos(Sercos::IDN idn)
{
    if (!created_.load()) {
        throw ConnectionsException_ConnectionNotFound(
            "Trying to get the data position of an IDN without connection configured");
    }
    return masterIdnList_->getDataPosition(idn);
}

std::uint16_t SimplexMasterCommunication::getMasterIDNDataLength(Sercos::IDN idn)
{
    if (!created_.load()) {
        throw ConnectionsException_ConnectionNotFound(
            "Trying to get the data length of an IDN without connection configured");
    }
    return masterIdnList_->getDataLength(idn);
}

void SimplexMasterCommunication::clearMasterCyclicConfiguration()
{
    if (!created_.load()) {
        ZV_TRACE_DEBUG(SercosTrace) << "Trying to clear an empty cyclic configuration";
        return;
    }
    // Only the IDNs are cleaned. created_ and the stored pointers stay, so the next mapIdn works
    // on this same connection instead of creating another.
    connection_->cleanIdns();
}

// The capacity is in bytes, not entries: room for 10 numbers of 4 bytes is passed as 40. Without a
// connection `idns` is left unwritten.
std::uint32_t SimplexMasterCommunication::getMasterCyclicConfiguration(unsigned int* idns,
                                                                      unsigned int capacityInBytes) const
{
    if (!created_.load()) {
        return 0;
    }
    return masterIdnList_->copyIdnNumbers(idns, capacityInBytes);
}

Sercos::ConnectionTelegramDataBuffer* SimplexMasterCommunication::getBufferToMasterCyclicData() const
{
    if (!created_.load()) {
        throw ConnectionsException_ConnectionNotFound(
            "Trying to get pointer to cyclic data without connection configured");
    }
    return masterPartner_->getConnectionTelegramDataBuffer();
}

ConnectionControl& SimplexMasterCommunication::getMasterPartnerConnectionControl()
{
    // Throws ConnectionsException itself, not the ConnectionNotFound type that the position,
    // length and buffer queries use; the device's control below does the same.
    if (!created_.load()) {
        throw ConnectionsException("No cyclic Data mapped");
    }
    return masterConnectionControl_;
}

ConnectionControl& SimplexMasterCommunication::getDevicePartnerConnectionControl()
{
    if (!created_.load()) {
        throw ConnectionsException("No cyclic Data mapped");
    }
    return deviceConnectionControl_;
}

} // namespace Sercos::Master
