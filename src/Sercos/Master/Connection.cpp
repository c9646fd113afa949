/*
 * Ties one producer to its consumers and registers the result with the hardware manager.
 * Activation first checks that all ends carry the same data length, then fills in the hardware
 * description, obtains the connection number and finally activates the ends, producer first. The
 * IDN lists held by the partners supply the lengths, so they must be complete before that. The
 * partners are only referenced, whereas the hardware description is owned and deleted here.
 */
#include "Sercos/Master/Connection.hpp"

#include "Sercos/ConnectionConfigurationIDNList.hpp"
#include "Sercos/Master/ConnectionEstablisher.hpp"
#include "Sercos/Master/ConnectionsException.hpp"
#include "SercosHw/CoSeMaFacadeIf.hpp"

#include <algorithm>

namespace Sercos::Master {

namespace {
constexpr std::uint16_t ConnectionControlBytes = 2;
constexpr std::uint16_t AllowedDataLosses = 1;
} // namespace

// The consumer vector is copied, so later changes to the caller's vector have no effect here. The
// partners it points to must outlive the connection.
Connection::Connection(CreationType creationType, ConnectionPartner& producer,
                       std::vector<ConnectionPartner*>& consumers)
    : creationType_(creationType), producer_(&producer), consumers_(consumers),
      coSeMaConnection_(new CoSeMa::CoSeMaConnection())
{
}

Connection::~Connection() { delete coSeMaConnection_; }

bool Connection::isEstablisherAConsumer(const ConnectionEstablisher& establisher) const
{
    return std::any_of(consumers_.begin(), consumers_.end(),
                       [&](const ConnectionPartner* consumer) { return &consumer->getEstablisher() == &establisher; });
}

void Connection::cleanIdns()
{
    producer_->getConnectionIdnList()->clear();
    for (ConnectionPartner* consumer : consumers_) {
        consumer->getConnectionIdnList()->clear();
    }
}

ConnectionPartner* Connection::getConsumerByEstablisher(const ConnectionEstablisher& establisher) const
{
    for (ConnectionPartner* consumer : consumers_) {
        if (&consumer->getEstablisher() == &establisher) {
            return consumer;
        }
    }
    throw ConnectionsException_ConnectionPartnerNotFound("get by ConnectionEstablisher");
}

bool Connection::isCyclicConnection() const
{
    // A master producing for two slaves is not cyclic in this sense, because the consumer count
    // must be exactly one.
    return consumers_.size() == 1 && (producer_->isSercosMaster() || consumers_.front()->isSercosMaster());
}

bool Connection::isAConsumerTheMaster() const
{
    return std::any_of(consumers_.begin(), consumers_.end(),
                       [](const ConnectionPartner* consumer) { return consumer->isSercosMaster(); });
}

// The order of the consumers does not matter: the counts must agree and each requested establisher
// must be found among the consumers. This relies on no establisher being listed twice. A null
// entry makes the result false.
bool Connection::isEqualTo(CreationType creationType, const ConnectionEstablisher& producer,
                           const std::vector<ConnectionEstablisher*>& consumers) const
{
    if (consumers_.size() != consumers.size() || &producer_->getEstablisher() != &producer ||
        creationType_ != creationType) {
        return false;
    }
    return std::all_of(consumers.begin(), consumers.end(), [&](const ConnectionEstablisher* establisher) {
        return establisher != nullptr && isEstablisherAConsumer(*establisher);
    });
}

void Connection::configureCoSeMaConnection(CoSeMa::CoSeMaFacadeIf& coSeMa)
{
    // The producer's length is the reference. A mismatch throws before the description is touched
    // or handed to the hardware.
    const std::uint32_t length = producer_->getConnectionIdnList()->getTotalDataLength();
    for (const ConnectionPartner* consumer : consumers_) {
        if (consumer->getConnectionIdnList()->getTotalDataLength() != length) {
            throw ConnectionException_InvalidLength(
                "The connection data length between producer and consumers is not equal");
        }
    }
    // The type depends on the producer alone: a slave producing for another slave also gets At.
    coSeMaConnection_->setTelegramType(producer_->isSercosMaster() ? CoSeMa::CoSeMaConnection::Mdt
                                                                   : CoSeMa::CoSeMaConnection::At);
    // The length includes the two bytes of the control word, so 6 bytes of IDN data give a
    // connection length of 8.
    coSeMaConnection_->setConnectionLength_S_0_1050_SE5(static_cast<std::uint16_t>(length + ConnectionControlBytes));
    coSeMaConnection_->setProducerCycleTime_S_0_1050_SE10(coSeMa.getConfiguredCycleTime());
    coSeMaConnection_->setAllowedDataLosses_S_0_1050_SE11(AllowedDataLosses);
    // Comes last because the manager is handed the description by pointer and should find it
    // filled in.
    connectionNumber_ = coSeMa.addConnection(coSeMaConnection_);
}

bool Connection::hasEndOfDeletedDevice() const
{
    return producer_->getEstablisher().isDeviceDeleted() ||
           std::any_of(consumers_.begin(), consumers_.end(), [](const ConnectionPartner* consumer) {
               return consumer->getEstablisher().isDeviceDeleted();
           });
}

void Connection::activateInCoSeMa(CoSeMa::CoSeMaFacadeIf& coSeMa)
{
    // From here on the hardware may keep the connection, also when a step below fails.
    heldByHardware_ = true;
    // Runs before the ends are activated, so the connection number is already set when they are.
    configureCoSeMaConnection(coSeMa);
    producer_->activateInCoSeMa(coSeMa);
    for (ConnectionPartner* consumer : consumers_) {
        consumer->activateInCoSeMa(coSeMa);
    }
    // Reached only when every end was activated. If a step above throws, a first activation leaves
    // the connection held by the hardware but not active.
    activeInCoSeMa_ = true;
}

void Connection::disallowModification()
{
    producer_->getConnectionIdnList()->disallowModification();
    for (ConnectionPartner* consumer : consumers_) {
        consumer->getConnectionIdnList()->disallowModification();
    }
}

void Connection::allowModification()
{
    producer_->getConnectionIdnList()->allowModification();
    for (ConnectionPartner* consumer : consumers_) {
        consumer->getConnectionIdnList()->allowModification();
    }
}

} // namespace Sercos::Master
