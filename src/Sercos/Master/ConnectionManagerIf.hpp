#pragma once

// Every cyclic connection of the bus: created and deleted between establishers, guarded
// against changes while active in the hardware manager, activated there in a fixed order.

#include "Sercos/Master/Connection.hpp"

#include <cstdint>
#include <vector>

namespace Sercos::Master {

class ConnectionEstablisher;
class ConnectionPartner;
class SercosMasterFacadeIf;

class ConnectionManagerIf {
public:
    // A connection equal to an existing one throws ConnectionManagerException_ConnectionAlreadyExists;
    // any change while the connections are active, ConnectionManagerException_ModificationIsNotAllowed.
    virtual Connection* createConnectionBetweenTwoPartners(Connection::CreationType creationType,
                                                           ConnectionEstablisher& producer,
                                                           ConnectionEstablisher& consumer,
                                                           SercosMasterFacadeIf& master) = 0;
    virtual Connection* createConnectionBetweenPartners(Connection::CreationType creationType,
                                                        ConnectionEstablisher& producer,
                                                        std::vector<ConnectionEstablisher*> consumers,
                                                        SercosMasterFacadeIf& master) = 0;
    // The first equal connection in creation order; null when none.
    virtual Connection* getConnectionBetweenTwoPartners(Connection::CreationType creationType,
                                                        ConnectionEstablisher& producer,
                                                        ConnectionEstablisher& consumer) = 0;
    virtual Connection* getConnectionBetweenPartners(Connection::CreationType creationType,
                                                     ConnectionEstablisher& producer,
                                                     std::vector<ConnectionEstablisher*> consumers) = 0;
    // CP2 entry: refuses changes, resets the hardware's configuration and activates the
    // connections in their order.
    virtual void activateConnectionsViaCoSeMa() = 0;
    // Allows changes, marks all inactive and deletes the non-persistent connections.
    virtual void reactToSercosPhaseFallsBelowPhase2() = 0;
    // True when no consumer's device is a real bus device.
    virtual bool checkConsumersPartnersIfTheyAreVirtual(Connection* connection) = 0;
    // After the hardware's timing: hands the master's end of every activated connection to
    // the hardware under the connection's number.
    virtual void registerConnectionDataBuffersToTelegrams() = 0;
    virtual void deleteConnectionPartner(const ConnectionPartner* partner) = 0;
    virtual void deleteConnection(const Connection* connection) = 0;
    // The device that owns the establisher goes (its aspect is destroyed: the device is
    // deleted, or its creation failed), and the manager takes the establisher over. The ends
    // it holds leave the manager at once where the changes are allowed, or where the hardware
    // never took their connection in (so a device whose creation failed leaves the manager
    // as it was). The ends of connections that the hardware holds stay, since it reads and
    // writes their buffers, until the bus falls below CP2: until then they name no device
    // and take part in nothing, and then they are deleted with the establisher. Never throws.
    virtual void releaseEstablisherOfDevice(ConnectionEstablisher* establisher) noexcept = 0;
    virtual void disallowModification() = 0;
    virtual void allowModification() = 0;
    virtual std::uint32_t getConnectionsCount() = 0;
    virtual void printToLoggerActiveCoSeMaConnection() const = 0;
    virtual void checkThatTheConfiguredLengthOfTheCrossCommunictionConnectionsAreCorrect() = 0;
    // The connections' cyclic buffers are copied to and from the hardware by the motion
    // task while PLC tasks read and write values in them: every access from outside the
    // motion task's own cycle, and the copies, hold this lock. It also keeps the ends that
    // the establishers hold: every creation and deletion of a connection or of an end holds
    // it, and so does every walk of an establisher's ends (its mapping checks, its reads
    // and writes of mapped values) that does not run on the task making those changes.
    // Lock throws ConnectionsException when the lock cannot be taken; unlock never throws.
    virtual void lockCyclicData() = 0;
    virtual void unlockCyclicData() noexcept = 0;

    virtual ~ConnectionManagerIf() = default;
};

// The motion task's walk over the devices (their status, then their control) holds the
// cyclic data lock once for all of them instead of once per device.
//
// Lock order, everywhere: a device's own cyclic data lock ("Drive data pointer lock")
// before the connections' cyclic data lock. Within a walk the buffers are held first, so a
// device's lock is only tried; when another task holds it, the walk lets the buffers go,
// waits for the device's lock and then takes the buffers back (waitInOrder). A device that
// finds its buffers held by this thread's walk takes and gives only its own lock.
//
// A walk that cannot take the lock holds nothing: its devices then take it one by one.
class CyclicDataWalk {
public:
    explicit CyclicDataWalk(ConnectionManagerIf* manager) noexcept
    {
        if (manager == nullptr || current_ != nullptr) {
            return;
        }
        try {
            manager->lockCyclicData();
        } catch (...) {
            return;
        }
        manager_ = manager;
        current_ = this;
    }
    ~CyclicDataWalk()
    {
        if (current_ == this) {
            current_ = nullptr;
            manager_->unlockCyclicData();
        }
    }
    CyclicDataWalk(const CyclicDataWalk&) = delete;
    CyclicDataWalk& operator=(const CyclicDataWalk&) = delete;

    // True when this thread's walk holds the manager's cyclic data lock.
    static bool holds(const ConnectionManagerIf* manager) noexcept
    {
        return current_ != nullptr && current_->manager_ == manager;
    }

    // Lets the walk's buffers go while take() waits for a lock ordered before them, then
    // takes them back; returns take()'s result. Buffers that cannot be taken back end the
    // walk's hold: the devices after it take the lock themselves.
    template <typename Take>
    static bool waitInOrder(Take take)
    {
        CyclicDataWalk* const walk = current_;
        walk->manager_->unlockCyclicData();
        bool taken = false;
        try {
            taken = take();
        } catch (...) {
            walk->resume();
            throw;
        }
        walk->resume();
        return taken;
    }

private:
    void resume() noexcept
    {
        try {
            manager_->lockCyclicData();
        } catch (...) {
            current_ = nullptr;
        }
    }

    ConnectionManagerIf* manager_ = nullptr;
    static inline thread_local CyclicDataWalk* current_ = nullptr;
};

// Holds the cyclic data lock of a connection manager for a scope; without a manager, or
// within this thread's walk that holds it already, it holds nothing: the motion task's
// walk takes it once for all its devices.
class CyclicDataGuard {
public:
    explicit CyclicDataGuard(ConnectionManagerIf* manager)
        : manager_(CyclicDataWalk::holds(manager) ? nullptr : manager)
    {
        if (manager_ != nullptr) {
            manager_->lockCyclicData();
        }
    }
    ~CyclicDataGuard()
    {
        if (manager_ != nullptr) {
            manager_->unlockCyclicData();
        }
    }
    CyclicDataGuard(const CyclicDataGuard&) = delete;
    CyclicDataGuard& operator=(const CyclicDataGuard&) = delete;

private:
    ConnectionManagerIf* manager_;
};

} // namespace Sercos::Master
