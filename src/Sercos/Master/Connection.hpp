#pragma once

// One cyclic connection: one producer end, its consumer ends in the order given, and the
// hardware manager's description of it.

#include "Sercos/Master/ConnectionPartner.hpp"
#include "SercosHw/CoSeMaConnection.hpp"

#include <cstdint>
#include <vector>

namespace Sercos::Master {

namespace CoSeMa {
class CoSeMaFacadeIf;
}
class ConnectionEstablisher;

class Connection {
public:
    // 0: persistent, made on behalf of the user program; any other value: removed when the
    // bus falls below CP2.
    using CreationType = std::uint32_t;
    static constexpr CreationType Persistent = 0;

    Connection(CreationType creationType, ConnectionPartner& producer, std::vector<ConnectionPartner*>& consumers);
    virtual ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    virtual std::uint32_t getConnectionNumber() const { return connectionNumber_; }
    virtual bool isPersistent() const { return creationType_ == Persistent; }
    virtual bool isActiveInCoSeMa() const { return activeInCoSeMa_; }
    // The bus fell below CP2: the hardware holds nothing of the connection any more.
    virtual void markAsDeactiveInCoSeMa()
    {
        leaveCoSeMaConfiguration();
        heldByHardware_ = false;
    }
    virtual bool isEstablisherAConsumer(const ConnectionEstablisher& establisher) const;
    virtual ConnectionPartner* getProducer() const { return producer_; }
    // Clears the IDN lists of the producer, then of each consumer.
    virtual void cleanIdns();
    // The first consumer of that establisher; none throws ConnectionPartnerNotFound.
    virtual ConnectionPartner* getConsumerByEstablisher(const ConnectionEstablisher& establisher) const;
    virtual std::vector<ConnectionPartner*>& getConsumers() { return consumers_; }
    virtual std::uint32_t getConsumerCount() const { return static_cast<std::uint32_t>(consumers_.size()); }
    virtual CoSeMa::CoSeMaConnection* getCoSeMaConnection() const { return coSeMaConnection_; }
    // Exactly one consumer, and the master at one of the two ends.
    virtual bool isCyclicConnection() const;
    virtual bool isAConsumerTheMaster() const;
    virtual bool isEqualTo(CreationType creationType, const ConnectionEstablisher& producer,
                           const std::vector<ConnectionEstablisher*>& consumers) const;
    // Configures the hardware connection (the data lengths of all ends must agree), then
    // activates the producer's end and each consumer's end.
    virtual void activateInCoSeMa(CoSeMa::CoSeMaFacadeIf& coSeMa);
    virtual void disallowModification();
    virtual void allowModification();

    CreationType getCreationType() const { return creationType_; }
    // The hardware manager holds the connection or an end's buffer: from the start of its
    // activation, or once a buffer is registered, until the bus falls below CP2 (which
    // marks it inactive). Only the connection manager's tasks, under its list lock.
    bool isHeldByHardware() const { return heldByHardware_; }
    void markBufferRegistered() { heldByHardware_ = true; }
    // The hardware manager hands its numbers out again with each configuration: a
    // connection that is not part of the present one offers no number (0), or its buffer
    // would be taken for the connection that holds that number now.
    void leaveCoSeMaConfiguration()
    {
        activeInCoSeMa_ = false;
        connectionNumber_ = 0;
    }
    // An end belongs to a device that is deleted already: the connection waits for the
    // bus to fall below CP2, when the manager deletes it, and takes part in nothing else.
    bool hasEndOfDeletedDevice() const;

private:
    void configureCoSeMaConnection(CoSeMa::CoSeMaFacadeIf& coSeMa);

    CreationType creationType_;
    bool activeInCoSeMa_ = false;
    bool heldByHardware_ = false;
    std::uint32_t connectionNumber_ = 0;
    ConnectionPartner* producer_;
    std::vector<ConnectionPartner*> consumers_;
    CoSeMa::CoSeMaConnection* coSeMaConnection_;
};

} // namespace Sercos::Master
