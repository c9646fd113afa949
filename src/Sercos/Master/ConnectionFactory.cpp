/*
 * Creates a connection with its producer and consumer ends, and frees them again while keeping the
 * establishers' lists in step. During creation the ends are held by smart pointers and are
 * registered last, so a failure leaves nothing behind; after that the caller owns raw pointers. On
 * the way down an end leaves its establisher before it is freed, which requires the establisher to
 * be still alive.
 */
#include "Sercos/Master/ConnectionFactory.hpp"

#include "Sercos/Master/ConnectionEstablisher.hpp"
#include "Sercos/Master/ConnectionPartner.hpp"
#include "Sercos/Master/ConnectionsException.hpp"

#include <algorithm>
#include <memory>

namespace Sercos::Master {

Connection* ConnectionFactory::createConnection(Connection::CreationType creationType, ConnectionEstablisher& producer,
                                                std::vector<ConnectionEstablisher*> consumers,
                                                SercosMasterFacadeIf& master)
{
    // What is built is released again when a later step throws.
    std::vector<std::unique_ptr<ConnectionPartner>> owned;
    // The producer goes in first, as owned.front() is taken as the producer below.
    owned.push_back(std::make_unique<ConnectionPartner>(producer, ConnectionPartnerType::Producer, master));
    std::vector<ConnectionPartner*> consumerPartners;
    for (ConnectionEstablisher* establisher : consumers) {
        if (establisher == nullptr) {
            // No end is registered yet, so unwinding frees the ones built so far and no
            // establisher is touched.
            throw ConnectionsException_ConnectionPartnerNotFound("createConnection");
        }
        owned.push_back(std::make_unique<ConnectionPartner>(*establisher, ConnectionPartnerType::Consumer, master));
        consumerPartners.push_back(owned.back().get());
    }
    auto connection = std::make_unique<Connection>(creationType, *owned.front(), consumerPartners);
    try {
        for (auto& partner : owned) {
            initConnectionPartnersAndRegisterItAtItsEstablisher(*partner, *connection);
        }
    } catch (...) {
        // Covers ends that were not reached too. Without this the establishers would keep pointers
        // to ends that unwinding is about to free.
        for (auto& partner : owned) {
            deregisterQuietly(partner.get());
        }
        throw;
    }
    // Nothing can throw from here on, so the ends and the connection are handed over together.
    for (auto& partner : owned) {
        (void)partner.release();
    }
    return connection.release();
}

void ConnectionFactory::initConnectionPartnersAndRegisterItAtItsEstablisher(ConnectionPartner& partner,
                                                                            Connection& connection)
{
    // The connection is set before the end becomes visible in its establisher, so a walk finds it
    // complete.
    partner.configureConnection(connection);
    partner.getEstablisher().addConnectionPartner(partner);
}

void ConnectionFactory::deleteConnectionAndDerigesterItsEstablisher(Connection* connection)
{
    if (connection == nullptr) {
        return;
    }
    ConnectionPartner* producer = connection->getProducer();
    deregisterQuietly(producer);
    delete producer;
    // The connection is freed last because its consumer list is still being read here.
    for (ConnectionPartner* consumer : connection->getConsumers()) {
        deregisterQuietly(consumer);
        delete consumer;
    }
    delete connection;
}

void ConnectionFactory::removeConsumerFromConnectionAndDerigesterAtItsEstablisher(Connection& connection,
                                                                                  const ConnectionPartner& consumer)
{
    std::vector<ConnectionPartner*>& consumers = connection.getConsumers();
    const auto found = std::find(consumers.begin(), consumers.end(), &consumer);
    if (found == consumers.end()) {
        throw ConnectionsException_ConnectionPartnerNotFound("delete by ConnectionPartner");
    }
    ConnectionPartner* partner = *found;
    // This step can throw, so it comes before the list is changed: on failure the connection still
    // has its consumer. The reference passed in names the same object as partner and is dead after
    // the delete.
    partner->getEstablisher().removeConnectionPartner(*partner);
    consumers.erase(found);
    delete partner;
}

// Does not take the end out of the connection, whose pointer to it is then stale; that is left to
// the caller.
void ConnectionFactory::deleteConnectionPartnerAndDeregisterItFromItsEstablisher(ConnectionPartner* partner,
                                                                                 Connection& /*connection*/)
{
    if (partner == nullptr) {
        return;
    }
    partner->getEstablisher().removeConnectionPartner(*partner);
    delete partner;
}

void ConnectionFactory::deregisterQuietly(ConnectionPartner* partner) noexcept
{
    try {
        partner->getEstablisher().removeConnectionPartner(*partner);
    } catch (...) {
        // Not registered (any more): nothing to undo.
    }
}

} // namespace Sercos::Master
