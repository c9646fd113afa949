/*
 * Keeps one connector's list of linked connectors and a count that moves with it. The list holds
 * plain pointers and does not own the connectors, so a connector has to be disconnected before it
 * is destroyed.
 */
#include "RefValueChain/ConnectorAbstract.hpp"

#include "RefValueChain/ConnectorException.hpp"

#include <algorithm>

namespace RefValueChain {

ConnectorAbstract::ConnectorAbstract(RefChainElementIf& element, std::uint32_t maxConnectionCount,
                                     std::uint32_t connectorType)
    : element_(element), maxConnectionCount_(maxConnectionCount), connectorType_(connectorType)
{
}

bool ConnectorAbstract::isConnectAllowed(ConnectorIf& other)
{
    return isConnectionAccepted(other) && &other != this && &other.getRefChainElement() != &element_;
}

bool ConnectorAbstract::isDisconnectAllowed(ConnectorIf& other)
{
    return isConnectedTo(other);
}

void ConnectorAbstract::connect(ConnectorIf& other)
{
    // Links one way only: the other connector's list is left as it is, so a mutual link needs a
    // connect on both sides.
    connections_.push_back(&other);
    ++connectionCount_;
}

void ConnectorAbstract::disconnect(ConnectorIf& other)
{
    if (!isDisconnectAllowed(other)) {
        throw ConnectorException_ConnectorWasNotConnected("Could not disconnect. Connector was not connected");
    }
    try {
        // isDisconnectAllowed can be overridden and may admit a connector that is not listed;
        // removeConnection then throws its own ConnectorException, which passes through unchanged,
        // while anything else is converted below.
        removeConnection(other);
    } catch (const ConnectorException&) {
        throw;
    } catch (...) {
        throw ConnectorException_CouldNotRemoveConnection("Connector removal threw an exception");
    }
}

bool ConnectorAbstract::isConnectedTo(ConnectorIf& other) const
{
    return std::find(connections_.begin(), connections_.end(), &other) != connections_.end();
}

bool ConnectorAbstract::isMaxConnectionCountReached() const
{
    return connectionCount_ >= maxConnectionCount_;
}

void ConnectorAbstract::removeConnection(ConnectorIf& other)
{
    const auto position = std::find(connections_.begin(), connections_.end(), &other);
    if (position == connections_.end()) {
        throw ConnectorException_ConnectorNotFound("Connector for removal not found");
    }
    connections_.erase(position);
    --connectionCount_;
}

} // namespace RefValueChain
