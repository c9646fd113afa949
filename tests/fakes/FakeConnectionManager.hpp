/*
 * Stands in for the Sercos connection manager in tests that need one but no connections. Creations
 * and lookups give null and the connection count is zero, while activation, the fall below phase
 * 2, buffer registration and the length check raise counters that a test reads afterwards.
 * Activation also drives the hardware facade when one was given. lockCyclicData and
 * unlockCyclicData work as a pair on cyclicDataHeld and write to the log, so a test can check both
 * the balance of the lock and its place among other logged steps.
 */
#pragma once

#include "Sercos/Master/ConnectionEstablisher.hpp"
#include "Sercos/Master/ConnectionManagerIf.hpp"
#include "Sercos/Master/ConnectionsException.hpp"
#include "SercosHw/CoSeMaFacadeIf.hpp"
#include "fakes/StepLog.hpp"

#include <atomic>

namespace Fakes {

// A connection manager without connections: activating begins an empty configuration in
// the hardware manager (so that its timing steps may follow), the rest is counted.
class FakeConnectionManager : public Sercos::Master::ConnectionManagerIf {
public:
    // The facade is borrowed: it is not deleted here and must live as long as activations may
    // come. With the default null an activation is only counted.
    explicit FakeConnectionManager(Sercos::Master::CoSeMa::CoSeMaFacadeIf* hardware = nullptr) : hardware(hardware) {}

    Sercos::Master::Connection* createConnectionBetweenTwoPartners(Sercos::Master::Connection::CreationType,
                                                                   Sercos::Master::ConnectionEstablisher&,
                                                                   Sercos::Master::ConnectionEstablisher&,
                                                                   Sercos::Master::SercosMasterFacadeIf&) override
    {
        return nullptr;
    }
    Sercos::Master::Connection* createConnectionBetweenPartners(Sercos::Master::Connection::CreationType,
                                                                Sercos::Master::ConnectionEstablisher&,
                                                                std::vector<Sercos::Master::ConnectionEstablisher*>,
                                                                Sercos::Master::SercosMasterFacadeIf&) override
    {
        return nullptr;
    }
    Sercos::Master::Connection* getConnectionBetweenTwoPartners(Sercos::Master::Connection::CreationType,
                                                                Sercos::Master::ConnectionEstablisher&,
                                                                Sercos::Master::ConnectionEstablisher&) override
    {
        return nullptr;
    }
    Sercos::Master::Connection* getConnectionBetweenPartners(Sercos::Master::Connection::CreationType,
                                                             Sercos::Master::ConnectionEstablisher&,
                                                             std::vector<Sercos::Master::ConnectionEstablisher*>) override
    {
        return nullptr;
    }
    void activateConnectionsViaCoSeMa() override
    {
        // Counted before the hardware is touched, so an activation in which one of the two calls
        // below throws still shows.
        ++activations;
        if (hardware != nullptr) {
            hardware->prepareConnectionConfiguration();
            hardware->beginConnectionConfiguration();
        }
    }
    void reactToSercosPhaseFallsBelowPhase2() override { ++fallsBelowPhase2; }
    // The pointer is not looked at, so the answer is true for null too.
    bool checkConsumersPartnersIfTheyAreVirtual(Sercos::Master::Connection*) override { return true; }
    void registerConnectionDataBuffersToTelegrams() override { ++registrations; }
    void deleteConnectionPartner(const Sercos::Master::ConnectionPartner*) override {}
    void deleteConnection(const Sercos::Master::Connection*) override {}
    // Without connections no end can name it.
    void releaseEstablisherOfDevice(Sercos::Master::ConnectionEstablisher* establisher) noexcept override
    {
        // Ownership ends here: the establisher must come from new and must not be used after the
        // call. Null is harmless, as delete ignores it.
        delete establisher;
    }
    void disallowModification() override {}
    void allowModification() override {}
    std::uint32_t getConnectionsCount() override { return 0; }
    void printToLoggerActiveCoSeMaConnection() const override {}
    void checkThatTheConfiguredLengthOfTheCrossCommunictionConnectionsAreCorrect() override { ++lengthChecks; }
    void lockCyclicData() override
    {
        // Tested before the count and the log, so a refused lock leaves no trace in either and
        // needs no unlock.
        if (cyclicDataLockFails) {
            throw Sercos::Master::ConnectionsException("Cyclic data lock");
        }
        ++cyclicDataHeld;
        if (log != nullptr) {
            log->add("lockCyclicData");
        }
    }
    void unlockCyclicData() noexcept override
    {
        // The count is signed so that an unlock without a lock shows as -1 instead of wrapping
        // round. Lock, lock, unlock leaves 1.
        --cyclicDataHeld;
        if (log != nullptr) {
            log->add("unlockCyclicData");
        }
    }

    Sercos::Master::CoSeMa::CoSeMaFacadeIf* hardware;
    std::atomic<unsigned int> activations{0};
    std::atomic<unsigned int> fallsBelowPhase2{0};
    std::atomic<unsigned int> registrations{0};
    std::atomic<unsigned int> lengthChecks{0};
    // How often the cyclic data lock is held now; each take and give in the log, if set.
    std::atomic<int> cyclicDataHeld{0};
    // This flag and the log pointer are not atomic, so set them before another task can take the
    // lock.
    bool cyclicDataLockFails = false;
    StepLog* log = nullptr;
};

} // namespace Fakes
