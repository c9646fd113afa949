/*
 * Keeps the connection ends of one device or of the master and uses them to reach data shared with
 * another establisher. The mapping checks, the copies and the data reference all go through
 * findConnectionPartnerWhoIsConnectedToEstablisher, which walks the own ends to the first shared
 * connection and hands back the other side's end. The IDN list of that end then gives position and
 * length, and its telegram buffer the bytes. Nothing here takes a lock, so a caller must keep ends
 * from being added or deleted during a walk.
 */
#include "Sercos/Master/ConnectionEstablisher.hpp"

#include "Sercos/ConnectionConfigurationIDNList.hpp"
#include "Sercos/IDN.hpp"
#include "Sercos/Master/Connection.hpp"
#include "Sercos/Master/ConnectionManagerIf.hpp"
#include "Sercos/Master/ConnectionPartner.hpp"
#include "Sercos/Master/ConnectionsException.hpp"

#include <algorithm>
#include <cstring>

namespace Sercos::Master {

ConnectionEstablisher::ConnectionEstablisher(DeviceAPI::BusAspectIf& device) : isMaster_(false), device_(&device) {}

ConnectionEstablisher::ConnectionEstablisher() : isMaster_(true), device_(nullptr) {}

DeviceAPI::BusAspectIf* ConnectionEstablisher::getDevice() const
{
    if (isMaster_) {
        throw ConnectionEstablisherException_GetDeviceOfMaster("");
    }
    return device_;
}

// Throws instead of answering null, for the master as well as for a device without a bound slave.
// Where a missing slave is a normal case, ask isSercosPhysicalSlaveConnected first.
SercosPhysicalSlaveCompleteIf* ConnectionEstablisher::getConnectedSercosPhysicalSlave() const
{
    if (isMaster_ || slave_ == nullptr) {
        throw ConnectionEstablisherException_ConnectedSercosPhysicalSlaveNotAvailable(
            "getConnectedSercosPhysicalSlave from ConnectionEstablisher");
    }
    return slave_;
}

// targetRole is the role of the target, so the own end must have the opposite one. With role
// Consumer the walk looks at the own producing ends and returns the target's consumer end; with
// role Producer it looks at the own consuming ends and returns the connection's producer. If two
// connections are shared in the same direction, the one registered first wins.
ConnectionPartner*
ConnectionEstablisher::findConnectionPartnerWhoIsConnectedToEstablisher(const ConnectionEstablisher* target,
                                                                        ConnectionPartnerType::Type targetRole) const
{
    if (target == nullptr) {
        return nullptr;
    }
    for (const ConnectionPartner* own : partners_) {
        Connection* connection = own->getConnection();
        // An end without a connection is passed over, because the tests below dereference it.
        if (connection == nullptr) {
            continue;
        }
        if (targetRole == ConnectionPartnerType::Consumer) {
            if (own->getConnectionPartnerType() == ConnectionPartnerType::Producer &&
                connection->isEstablisherAConsumer(*target)) {
                return connection->getConsumerByEstablisher(*target);
            }
        } else if (own->getConnectionPartnerType() == ConnectionPartnerType::Consumer &&
                   &connection->getProducer()->getEstablisher() == target) {
            // Establishers are compared by address, so the target must be the very object the
            // producer was built with.
            return connection->getProducer();
        }
    }
    return nullptr;
}

bool ConnectionEstablisher::isIdnMappedInAConnectionWithTargetEstablisher(
    const ConnectionEstablisher* target, ConnectionPartnerType::Type targetRole, const Sercos::IDN& idn,
    DeviceAPI::BusParameterElement::Type element) const
{
    if (element != DeviceAPI::BusParameterElement::OperationData) {
        return false;
    }
    // No shared connection counts as not mapped here, whereas the copy methods throw in that case.
    const ConnectionPartner* partner = findConnectionPartnerWhoIsConnectedToEstablisher(target, targetRole);
    return partner != nullptr && partner->getConnectionIdnList()->hasIDN(idn);
}

bool ConnectionEstablisher::isIdnMappedInProducerConnection(const ConnectionEstablisher* target,
                                                            const Sercos::IDN& idn,
                                                            DeviceAPI::BusParameterElement::Type element) const
{
    // The roles are mirrored: what this establisher produces is consumed by the target, so the
    // target's consumer end is searched.
    return isIdnMappedInAConnectionWithTargetEstablisher(target, ConnectionPartnerType::Consumer, idn, element);
}

bool ConnectionEstablisher::isIdnMappedInConsumerConnection(const ConnectionEstablisher* target,
                                                            const Sercos::IDN& idn,
                                                            DeviceAPI::BusParameterElement::Type element) const
{
    return isIdnMappedInAConnectionWithTargetEstablisher(target, ConnectionPartnerType::Producer, idn, element);
}

void ConnectionEstablisher::readIdnValueFromConsumerConnection(const ConnectionEstablisher* target,
                                                               const Sercos::IDN& idn, std::uint16_t* dest,
                                                               std::uint32_t destSize) const
{
    // The end searched is the target's consuming one, so this establisher must be the producer of
    // the connection.
    const ConnectionPartner* partner = findConnectionPartnerWhoIsConnectedToEstablisher(target,
                                                                                       ConnectionPartnerType::Consumer);
    if (partner == nullptr) {
        throw ConnectionsException_ConnectionPartnerNotFound("");
    }
    const Sercos::ConnectionConfigurationIDNList* list = partner->getConnectionIdnList();
    const std::uint16_t position = list->getDataPosition(idn);
    // destSize counts bytes although dest points to 16-bit words. An IDN of 4 bytes read with
    // destSize 2 yields 2 bytes, one word; with destSize 8 it yields 4 and the rest of dest stays
    // untouched.
    const std::uint32_t length = std::min<std::uint32_t>(list->getDataLength(idn), destSize);
    const std::uint8_t* source = partner->getConnectionTelegramDataBuffer()->getCyclicDataRef(position);
    // A null pointer or a length of 0 copies nothing and raises no error, so the caller is not
    // told.
    if (dest != nullptr && source != nullptr && length > 0) {
        std::memcpy(dest, source, length);
    }
}

void ConnectionEstablisher::writeIdnValueToProducerConnection(const ConnectionEstablisher* target,
                                                              const Sercos::IDN& idn, const std::uint16_t* src,
                                                              std::uint32_t srcSize) const
{
    const ConnectionPartner* partner = findConnectionPartnerWhoIsConnectedToEstablisher(target,
                                                                                       ConnectionPartnerType::Producer);
    if (partner == nullptr) {
        throw ConnectionsException_ConnectionPartnerNotFound("");
    }
    const Sercos::ConnectionConfigurationIDNList* list = partner->getConnectionIdnList();
    const std::uint16_t position = list->getDataPosition(idn);
    // Never more than the source holds, never more than the IDN's place.
    const std::uint32_t length = std::min<std::uint32_t>(list->getDataLength(idn), srcSize);
    // The partner is const, but the telegram data behind it is written.
    std::uint8_t* destination = partner->getConnectionTelegramDataBuffer()->getCyclicDataRef(position);
    if (src != nullptr && destination != nullptr && length > 0) {
        std::memcpy(destination, src, length);
    }
}

std::uint8_t* ConnectionEstablisher::getCyclicDataRef(const ConnectionEstablisher* target,
                                                      const Sercos::IDN& idn) const
{
    const ConnectionPartner* partner = findConnectionPartnerWhoIsConnectedToEstablisher(target,
                                                                                       ConnectionPartnerType::Producer);
    if (partner == nullptr) {
        throw ConnectionsException_ConnectionPartnerNotFound("");
    }
    // Only an address is returned, without a length: the caller has to stay within the data length
    // of the IDN.
    return partner->getConnectionTelegramDataBuffer()->getCyclicDataRef(
        partner->getConnectionIdnList()->getDataPosition(idn));
}

// Relies on the manager calling back removeConnectionPartner for the end it deletes, which
// shortens the list. One call may remove several ends, so the front is read anew each time and no
// iterator is kept.
void ConnectionEstablisher::deleteAllConnectionPartners(ConnectionManagerIf& manager)
{
    while (!partners_.empty()) {
        const ConnectionPartner* first = partners_.front();
        const std::size_t before = partners_.size();
        manager.deleteConnectionPartner(first);
        // The pointer is only compared here, since the end may already be freed. Three ends
        // before, three after and the same one in front means no progress.
        if (partners_.size() >= before && !partners_.empty() && partners_.front() == first) {
            // The manager left it registered: stop rather than ask for ever.
            break;
        }
    }
}

// After this getDevice answers null and getConnectedSercosPhysicalSlave throws; the registered
// ends are left as they are.
void ConnectionEstablisher::forgetDevice() noexcept
{
    deviceDeleted_ = true;
    device_ = nullptr;
    slave_ = nullptr;
}

// Stores the address without looking for a duplicate, so the end must be removed here before it is
// freed.
void ConnectionEstablisher::addConnectionPartner(const ConnectionPartner& partner) { partners_.push_back(&partner); }

void ConnectionEstablisher::removeConnectionPartner(const ConnectionPartner& partner)
{
    const auto found = std::find(partners_.begin(), partners_.end(), &partner);
    if (found == partners_.end()) {
        throw ConnectionsException_ConnectionPartnerNotFound("");
    }
    partners_.erase(found);
}

} // namespace Sercos::Master
