#pragma once

// A link point of a reference-chain element: it knows the element it belongs to and the
// connectors of other elements it is linked with.

#include <list>

namespace RefValueChain {

class RefChainElementIf;

class ConnectorIf {
public:
    virtual ~ConnectorIf() = default;

    virtual RefChainElementIf& getRefChainElement() const = 0;
    virtual const std::list<ConnectorIf*>& getConnections() const = 0;

    virtual bool isConnectAllowed(ConnectorIf& other) = 0;
    virtual bool isDisconnectAllowed(ConnectorIf& other) = 0;

    virtual void connect(ConnectorIf& other) = 0;
    // Throws a ConnectorException when other is not connected.
    virtual void disconnect(ConnectorIf& other) = 0;

protected:
    ConnectorIf() = default;
    ConnectorIf(const ConnectorIf&) = default;
    ConnectorIf& operator=(const ConnectorIf&) = default;
};

} // namespace RefValueChain
