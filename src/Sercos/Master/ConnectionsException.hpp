#pragma once

// Failures of the cyclic connections, their partners, establishers and manager. Each
// carries only the message its thrower gives; none has a result code.

#include "Util/DeclareException.hpp"

namespace Sercos::Master {

ZV_DECLARE_EXCEPTION(ConnectionsException, Util::Exception);
ZV_DECLARE_EXCEPTION(ConnectionsException_ConnectionPartnerNotFound, ConnectionsException);
ZV_DECLARE_EXCEPTION(ConnectionsException_ConnectionNotFound, ConnectionsException);
ZV_DECLARE_EXCEPTION(ConnectionException_InvalidLength, ConnectionsException);
ZV_DECLARE_EXCEPTION(ConnectionEstablisherException_GetDeviceOfMaster, ConnectionsException);
ZV_DECLARE_EXCEPTION(ConnectionEstablisherException_ConnectedSercosPhysicalSlaveNotAvailable, ConnectionsException);
ZV_DECLARE_EXCEPTION(ConnectionManagerException_ConnectionAlreadyExists, ConnectionsException);
ZV_DECLARE_EXCEPTION(ConnectionManagerException_ModificationIsNotAllowed, ConnectionsException);

} // namespace Sercos::Master
