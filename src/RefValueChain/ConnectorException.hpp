#pragma once

// Failures of a connector's list of connections. They carry no result code of their own.

#include "Util/DeclareException.hpp"

namespace RefValueChain {

ZV_DECLARE_EXCEPTION(ConnectorException, Util::Exception);
ZV_DECLARE_EXCEPTION(ConnectorException_ConnectorWasNotConnected, ConnectorException);
ZV_DECLARE_EXCEPTION(ConnectorException_ConnectorNotFound, ConnectorException);
ZV_DECLARE_EXCEPTION(ConnectorException_CouldNotRemoveConnection, ConnectorException);

} // namespace RefValueChain
