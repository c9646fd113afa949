#pragma once

// The common part of every connector: the owning element and the list of connections.
// A concrete connector decides which other connectors it accepts at all; this part adds
// that a connector never links to itself or to a connector of its own element.
//
// Connections are made while a chain is set up, never in the motion cycle, so the list
// may grow on the heap.

#include "RefValueChain/ConnectorIf.hpp"

#include <cstdint>
#include <list>

namespace RefValueChain {

class ConnectorAbstract : public ConnectorIf {
public:
    // connectorType is the concrete connector's own tag, kept for it.
    ConnectorAbstract(RefChainElementIf& element, std::uint32_t maxConnectionCount, std::uint32_t connectorType);
    ConnectorAbstract(const ConnectorAbstract&) = delete;
    ConnectorAbstract& operator=(const ConnectorAbstract&) = delete;
    ~ConnectorAbstract() override = default;

    RefChainElementIf& getRefChainElement() const override { return element_; }
    const std::list<ConnectorIf*>& getConnections() const override { return connections_; }

    bool isConnectAllowed(ConnectorIf& other) override;
    bool isDisconnectAllowed(ConnectorIf& other) override;

    void connect(ConnectorIf& other) override;
    // ConnectorException_ConnectorWasNotConnected when other is not in the list.
    void disconnect(ConnectorIf& other) override;

    bool isConnectedTo(ConnectorIf& other) const;
    bool isMaxConnectionCountReached() const;
    // ConnectorException_ConnectorNotFound when other is not in the list.
    void removeConnection(ConnectorIf& other);

    std::uint32_t getMaxConnectionCount() const { return maxConnectionCount_; }
    std::uint32_t getConnectorType() const { return connectorType_; }
    std::uint32_t getConnectionCount() const { return connectionCount_; }

protected:
    // The concrete connector's own admission check.
    virtual bool isConnectionAccepted(ConnectorIf& other) = 0;

private:
    RefChainElementIf& element_;
    std::uint32_t maxConnectionCount_;
    std::uint32_t connectorType_;
    std::list<ConnectorIf*> connections_;
    std::uint32_t connectionCount_ = 0;
};

} // namespace RefValueChain
