#pragma once

#include "Sercos/Master/ConnectionFactory.hpp"
#include "Sercos/Master/ConnectionManagerIf.hpp"

#include <cstdint>
#include <map>
#include <vector>

namespace Os {
class MutexIf;
class NamedSemaphoreIf;
class OsFacadeIf;
} // namespace Os

namespace Sercos::Master {

namespace CoSeMa {
class CoSeMaFacadeIf;
}

// Connections are built by the devices (a PLC task creating or mapping them), activated
// and deactivated by the phase state machine task and deleted with their devices (by the
// motion task's sweep). The guard "modificationAllowed" refuses changes while they are
// active; the lock "Connection list lock" keeps the list whole while one task changes it
// and another walks it; "Cyclic data lock" keeps the connections' buffers whole while
// the motion task copies them and a PLC task reads or writes a value in them, and keeps
// the ends of every establisher whole while a PLC task walks them: every creation and
// deletion holds it too, taken before the list lock.
//
// A device deleted while the hardware holds its connections (a failed creation, a
// deletion at CP2 and up) hands its establisher over: what the hardware holds stays until
// the bus falls below CP2, the rest goes at once (releaseEstablisherOfDevice).
class ConnectionManager : public ConnectionManagerIf {
public:
    ConnectionManager(Os::OsFacadeIf& os, CoSeMa::CoSeMaFacadeIf& coSeMa, ConnectionEstablisher& masterEstablisher);
    // Allows changes, then deletes the connections it still holds.
    ~ConnectionManager() override;
    ConnectionManager(const ConnectionManager&) = delete;
    ConnectionManager& operator=(const ConnectionManager&) = delete;

    Connection* createConnectionBetweenTwoPartners(Connection::CreationType creationType,
                                                   ConnectionEstablisher& producer, ConnectionEstablisher& consumer,
                                                   SercosMasterFacadeIf& master) override;
    Connection* createConnectionBetweenPartners(Connection::CreationType creationType, ConnectionEstablisher& producer,
                                                std::vector<ConnectionEstablisher*> consumers,
                                                SercosMasterFacadeIf& master) override;
    Connection* getConnectionBetweenTwoPartners(Connection::CreationType creationType, ConnectionEstablisher& producer,
                                                ConnectionEstablisher& consumer) override;
    Connection* getConnectionBetweenPartners(Connection::CreationType creationType, ConnectionEstablisher& producer,
                                             std::vector<ConnectionEstablisher*> consumers) override;
    void activateConnectionsViaCoSeMa() override;
    void reactToSercosPhaseFallsBelowPhase2() override;
    bool checkConsumersPartnersIfTheyAreVirtual(Connection* connection) override;
    void registerConnectionDataBuffersToTelegrams() override;
    void deleteConnectionPartner(const ConnectionPartner* partner) override;
    void deleteConnection(const Connection* connection) override;
    void releaseEstablisherOfDevice(ConnectionEstablisher* establisher) noexcept override;
    void disallowModification() override;
    void allowModification() override;
    std::uint32_t getConnectionsCount() override;
    void printToLoggerActiveCoSeMaConnection() const override;
    void checkThatTheConfiguredLengthOfTheCrossCommunictionConnectionsAreCorrect() override;
    void lockCyclicData() override;
    void unlockCyclicData() noexcept override;

    bool isModificationAllowed() const;
    void throwExceptionIfModificationIsNotAllowed() const;
    void removeConnectionsWhichAreNotCreatedByUser();
    // The order of the last activation. Only while no other task changes the list.
    const std::vector<Connection*>& getActivatedConnections() const { return activated_; }
    const std::vector<Connection*>& getConnections() const { return connections_; }

private:
    class ListLock;
    class ChangeLock;

    void sortConnectionsForActivationInCoSeMa();
    void eraseFromActivated(const Connection* connection);
    // The steps of a deletion, whether changes are allowed or not: under the change lock.
    void eraseConnection(const Connection* connection);
    void eraseEnd(const ConnectionPartner& partner);
    void deleteEndsOfDeletedDevices();

    Os::OsFacadeIf& os_;
    Os::NamedSemaphoreIf* modificationAllowed_;
    Os::MutexIf* listLock_;
    Os::MutexIf* cyclicDataLock_;
    CoSeMa::CoSeMaFacadeIf& coSeMa_;
    ConnectionEstablisher& masterEstablisher_;
    ConnectionFactory* factory_;
    std::vector<Connection*> connections_;
    std::vector<Connection*> activated_;
    // Taken over from devices deleted while the hardware held their connections; each
    // keeps the ends that still name it until the bus falls below CP2.
    std::vector<ConnectionEstablisher*> establishersOfDeletedDevices_;
};

} // namespace Sercos::Master
