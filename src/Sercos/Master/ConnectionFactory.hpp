/*
 * Makes and frees connections through raw pointers: the result of createConnection belongs to the
 * caller, who gives it back through deleteConnectionAndDerigesterItsEstablisher. The class holds
 * no state and takes no lock, so the caller guards the calls and keeps the list of connections.
 */
#pragma once

#include "Sercos/Master/Connection.hpp"

#include <vector>

namespace Sercos::Master {

class ConnectionEstablisher;
class ConnectionPartner;
class SercosMasterFacadeIf;

// Builds connections with their ends and registers the ends at their establishers, and
// takes them apart again. It never checks for duplicates.
class ConnectionFactory {
public:
    ConnectionFactory() = default;
    virtual ~ConnectionFactory() = default;

    virtual Connection* createConnection(Connection::CreationType creationType, ConnectionEstablisher& producer,
                                         std::vector<ConnectionEstablisher*> consumers, SercosMasterFacadeIf& master);
    virtual void deleteConnectionAndDerigesterItsEstablisher(Connection* connection);
    // Frees the consumer, so the reference must not be used afterwards; one that is not in the
    // connection throws and changes nothing.
    virtual void removeConsumerFromConnectionAndDerigesterAtItsEstablisher(Connection& connection,
                                                                           const ConnectionPartner& consumer);
    virtual void deleteConnectionPartnerAndDeregisterItFromItsEstablisher(ConnectionPartner* partner,
                                                                          Connection& connection);
    virtual void initConnectionPartnersAndRegisterItAtItsEstablisher(ConnectionPartner& partner,
                                                                     Connection& connection);

private:
    // For clean-up paths, where an end that is not registered must not raise a second error.
    static void deregisterQuietly(ConnectionPartner* partner) noexcept;
};

} // namespace Sercos::Master
