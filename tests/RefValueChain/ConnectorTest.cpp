/*
 * Checks the connection bookkeeping of ConnectorAbstract through a minimal concrete connector
 * attached to stub elements. Whether a connection is allowed is a separate question from making
 * one: the tests call connect directly, and it appends to the connector's own list without
 * touching the other side. Removal takes out a single entry and reports an unknown connector by
 * exception, leaving the list as it was.
 */
#include "RefValueChain/ConnectorAbstract.hpp"
#include "RefValueChain/ConnectorException.hpp"
#include "RefValueChain/RefChainElementIf.hpp"
#include "common/TestFileScope.hpp"

#include <gtest/gtest.h>

#include <string>

namespace RefValueChain {
namespace ZV_TEST_FILE_NAMESPACE {

// Gives the connectors an element to belong to. The getters return references, so the values have
// to live in a member.
class StubElement : public RefChainElementIf {
public:
    void performCyclicCalculation(double, unsigned int) override {}
    const double& getCurrentPosition() const override { return values_.position; }
    const double& getCurrentVelocity() const override { return values_.velocity; }
    const double& getCurrentAcceleration() const override { return values_.acceleration; }
    const Physics::MovementValues& getCurrentMovementValues() const override { return values_; }
    bool areMovementValuesValid() const override { return true; }
    Physics::MovementValues getSuperimposedMovementValues() const override { return values_; }
    double getPositionChangeSeenByAxis() const override { return 0.0; }
    double getPositionDifferenceInLastRealTimeCycle() const override { return 0.0; }

private:
    Physics::MovementValues values_;
};

// Replaces the admission check by a fixed answer chosen at construction, so that the base class's
// own rules can be tested apart from it.
class TestConnector : public ConnectorAbstract {
public:
    TestConnector(RefChainElementIf& element, std::uint32_t maxConnections, bool accepts = true)
        : ConnectorAbstract(element, maxConnections, 7U), accepts_(accepts)
    {
    }

protected:
    bool isConnectionAccepted(ConnectorIf&) override { return accepts_; }

private:
    bool accepts_;
};

class ConnectorTest : public ::testing::Test {
protected:
    // The elements are declared before the connectors that are built on references to them, and so
    // also outlive them.
    StubElement elementA;
    StubElement elementB;
    StubElement elementC;
    TestConnector a{elementA, 2};
    TestConnector sameElementAsA{elementA, 2};
    TestConnector b{elementB, 2};
    TestConnector c{elementC, 2};
};

TEST_F(ConnectorTest, KeepsItsElementAndConstructionValues)
{
    EXPECT_EQ(&a.getRefChainElement(), &elementA);
    EXPECT_EQ(a.getMaxConnectionCount(), 2U);
    EXPECT_EQ(a.getConnectorType(), 7U);
    EXPECT_TRUE(a.getConnections().empty());
    EXPECT_FALSE(a.isMaxConnectionCountReached());
}

TEST_F(ConnectorTest, ConnectAllowedOnlyToAcceptedConnectorsOfOtherElements)
{
    EXPECT_TRUE(a.isConnectAllowed(b));
    EXPECT_FALSE(a.isConnectAllowed(a)) << "never to itself";
    EXPECT_FALSE(a.isConnectAllowed(sameElementAsA)) << "never within one element";

    // Uses the pairing of elementA and b that was allowed above, so only the admission check can
    // make the answer false.
    TestConnector refusing{elementA, 2, false};
    EXPECT_FALSE(refusing.isConnectAllowed(b)) << "the concrete admission check decides first";
}

TEST_F(ConnectorTest, ConnectAppendsAndCountsTowardsTheMaximum)
{
    a.connect(b);
    EXPECT_TRUE(a.isConnectedTo(b));
    EXPECT_TRUE(a.isDisconnectAllowed(b));
    EXPECT_FALSE(a.isConnectedTo(c));
    EXPECT_FALSE(b.isConnectedTo(a)) << "a connection is made on one side only";
    EXPECT_FALSE(a.isMaxConnectionCountReached());

    a.connect(c);
    EXPECT_TRUE(a.isMaxConnectionCountReached());
    ASSERT_EQ(a.getConnections().size(), 2U);
    // The list keeps the order in which the connections were made.
    EXPECT_EQ(a.getConnections().front(), &b);
    EXPECT_EQ(a.getConnections().back(), &c);
}

TEST_F(ConnectorTest, DisconnectRemovesTheConnection)
{
    a.connect(b);
    a.connect(c);
    a.disconnect(b);
    EXPECT_FALSE(a.isConnectedTo(b));
    EXPECT_TRUE(a.isConnectedTo(c));
    // Dropping from two connections to one frees a place under the maximum of 2.
    EXPECT_FALSE(a.isMaxConnectionCountReached());
    EXPECT_EQ(a.getConnectionCount(), 1U);
}

TEST_F(ConnectorTest, DisconnectingAnUnconnectedConnectorIsRefused)
{
    a.connect(c);
    try {
        a.disconnect(b);
        FAIL() << "expected ConnectorException_ConnectorWasNotConnected";
    } catch (const ConnectorException_ConnectorWasNotConnected& e) {
        EXPECT_STREQ(e.what(), "Could not disconnect. Connector was not connected");
    }
    // The refused call must not have removed the other connection.
    EXPECT_TRUE(a.isConnectedTo(c));
    EXPECT_EQ(a.getConnectionCount(), 1U);
}

TEST_F(ConnectorTest, RemovingAnUnknownConnectorIsRefused)
{
    try {
        // removeConnection reports a missing entry with a different exception than disconnect
        // does.
        a.removeConnection(b);
        FAIL() << "expected ConnectorException_ConnectorNotFound";
    } catch (const ConnectorException_ConnectorNotFound& e) {
        EXPECT_STREQ(e.what(), "Connector for removal not found");
        EXPECT_EQ(e.getErrorNumber(), 0) << "connector failures carry no result code";
    }
}

TEST_F(ConnectorTest, ConnectionMadeTwiceNeedsTwoRemovals)
{
    a.connect(b);
    // connect does not filter duplicates: b is now listed twice, and each removal takes away one
    // entry.
    a.connect(b);
    a.removeConnection(b);
    EXPECT_TRUE(a.isConnectedTo(b));
    a.disconnect(b);
    EXPECT_FALSE(a.isConnectedTo(b));
    // With both entries gone, a third removal is refused like that of a connector never connected.
    EXPECT_THROW(a.disconnect(b), ConnectorException);
}

} // namespace
} // namespace RefValueChain
