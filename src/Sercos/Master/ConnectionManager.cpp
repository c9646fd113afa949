/*
 * Owns the list of connections and controls when it may change, which of them go to the hardware
 * and in what order. Changes run under the cyclic data lock and then the list lock, and are
 * refused while modification is disallowed. Activation disallows modification, sorts the eligible
 * connections into activated_ and activates them; the buffers are registered afterwards for those
 * that are active. A fall below phase 2 allows changes again, drops connections that are not
 * persistent and frees what was kept for deleted devices. activated_ holds only pointers from
 * connections_.
 */
#include "Sercos/Master/ConnectionManager.hpp"

#include "DeviceAPI/BusAspectIf.hpp"
#include "DeviceAPI/WorkingMode.hpp"
#include "Os/OsFacadeIf.hpp"
#include "Sercos/ConnectionConfigurationIDNList.hpp"
#include "Sercos/Master/ConnectionEstablisher.hpp"
#include "Sercos/Master/ConnectionPartner.hpp"
#include "Sercos/Master/ConnectionsException.hpp"
#include "Sercos/Master/SercosPhysicalSlaveCompleteIf.hpp"
#include "SercosHw/CoSeMaFacadeIf.hpp"
#include "Util/Trace.hpp"

#include <algorithm>
#include <map>
#include <optional>

namespace Sercos::Master {

namespace {

constexpr int SercosTrace = 3;

// An end without a device, such as one whose device was deleted, counts as not real, as does a
// device in any other working mode than Activated.
bool isRealDevice(const ConnectionPartner& partner)
{
    const DeviceAPI::BusAspectIf* const device = partner.getDevice();
    return device != nullptr && device->getCurrentWorkingMode() == DeviceAPI::WorkingMode::Activated;
}

// Uses the device unchecked, so it is only for ends that have one: the master's ends and those of
// deleted devices must be sorted out before.
std::uint32_t topologicalAddressOf(const ConnectionPartner& partner)
{
    return partner.getDevice()->getTopologicalAddress().getAsUint32();
}

} // namespace

// Held for one operation on the list (the lock is recursive: an operation may call another).
class ConnectionManager::ListLock {
public:
    explicit ListLock(Os::MutexIf* lock) : lock_(lock)
    {
        // Throwing here means the destructor does not run, so a lock that was not taken is not
        // given back.
        if (lock_ == nullptr || lock_->take() != 0) {
            throw ConnectionsException("Connection list lock");
        }
    }
    ~ListLock() { (void)lock_->give(); }
    ListLock(const ListLock&) = delete;
    ListLock& operator=(const ListLock&) = delete;

private:
    Os::MutexIf* lock_;
};

// Held for one change of the connections or of their ends: the cyclic data lock first, as
// everywhere, then the list lock. A PLC task that walks an establisher's ends (a mapping
// check, a read or write of a mapped value) holds the cyclic data lock, so no end it walks
// is added or deleted under it.
class ConnectionManager::ChangeLock {
public:
    explicit ChangeLock(ConnectionManager& manager) : manager_(manager)
    {
        // Taking the locks in the reverse order could deadlock with a task that holds the cyclic
        // data lock and waits for the list.
        manager_.lockCyclicData();
        try {
            list_.emplace(manager_.listLock_);
        } catch (...) {
            // The destructor does not run for a constructor that throws, so the first lock has to
            // be given back by hand.
            manager_.unlockCyclicData();
            throw;
        }
    }
    ~ChangeLock()
    {
        // The list lock is released explicitly first: as a member it would otherwise go only after
        // this body, and so after the cyclic data lock.
        list_.reset();
        manager_.unlockCyclicData();
    }
    ChangeLock(const ChangeLock&) = delete;
    ChangeLock& operator=(const ChangeLock&) = delete;

private:
    ConnectionManager& manager_;
    std::optional<ListLock> list_;
};

ConnectionManager::ConnectionManager(Os::OsFacadeIf& os, CoSeMa::CoSeMaFacadeIf& coSeMa,
                                     ConnectionEstablisher& masterEstablisher)
    : os_(os), modificationAllowed_(os.createNamedSemaphore("modificationAllowed")),
      listLock_(os.createMutex("Connection list lock")), cyclicDataLock_(os.createMutex("Cyclic data lock")),
      coSeMa_(coSeMa), masterEstablisher_(masterEstablisher), factory_(nullptr)
{
    // The destructor does not run when the constructor throws, so this frees what was created so
    // far; a null member was never created and is skipped.
    const auto release = [this] {
        if (modificationAllowed_ != nullptr) {
            os_.deleteNamedSemaphore(modificationAllowed_);
        }
        if (listLock_ != nullptr) {
            os_.deleteMutex(listLock_);
        }
        if (cyclicDataLock_ != nullptr) {
            os_.deleteMutex(cyclicDataLock_);
        }
    };
    if (modificationAllowed_ == nullptr || listLock_ == nullptr || cyclicDataLock_ == nullptr) {
        release();
        throw ConnectionsException("modificationAllowed");
    }
    (void)modificationAllowed_->give();
    try {
        factory_ = new ConnectionFactory();
    } catch (...) {
        release();
        throw;
    }
}

ConnectionManager::~ConnectionManager()
{
    // The connections it still holds go with it, each end leaving its establisher; then the
    // establishers of deleted devices that it kept for them.
    activated_.clear();
    for (Connection* connection : connections_) {
        factory_->deleteConnectionAndDerigesterItsEstablisher(connection);
    }
    connections_.clear();
    for (ConnectionEstablisher* establisher : establishersOfDeletedDevices_) {
        delete establisher;
    }
    establishersOfDeletedDevices_.clear();
    os_.deleteNamedSemaphore(modificationAllowed_);
    os_.deleteMutex(listLock_);
    os_.deleteMutex(cyclicDataLock_);
    delete factory_;
}

void ConnectionManager::lockCyclicData()
{
    if (cyclicDataLock_->take() != 0) {
        throw ConnectionsException("Cyclic data lock");
    }
}

void ConnectionManager::unlockCyclicData() noexcept { (void)cyclicDataLock_->give(); }

// The semaphore serves as a flag: given means that changes are allowed. Its state is only read
// here, not taken.
bool ConnectionManager::isModificationAllowed() const
{
    return modificationAllowed_->getState() == Os::NamedSemaphoreIf::StateGiven;
}

void ConnectionManager::throwExceptionIfModificationIsNotAllowed() const
{
    if (!isModificationAllowed()) {
        throw ConnectionManagerException_ModificationIsNotAllowed("");
    }
}

// The ban is kept twice, in the semaphore for the manager's own operations and in every listed
// connection. Both are set under the list lock, so no connection is missed.
void ConnectionManager::disallowModification()
{
    const ListLock lock(listLock_);
    (void)modificationAllowed_->take();
    for (Connection* connection : connections_) {
        connection->disallowModification();
    }
}

void ConnectionManager::allowModification()
{
    const ListLock lock(listLock_);
    (void)modificationAllowed_->give();
    for (Connection* connection : connections_) {
        connection->allowModification();
    }
}

Connection* ConnectionManager::createConnectionBetweenTwoPartners(Connection::CreationType creationType,
                                                                  ConnectionEstablisher& producer,
                                                                  ConnectionEstablisher& consumer,
                                                                  SercosMasterFacadeIf& master)
{
    return createConnectionBetweenPartners(creationType, producer, {&consumer}, master);
}

Connection* ConnectionManager::createConnectionBetweenPartners(Connection::CreationType creationType,
                                                               ConnectionEstablisher& producer,
                                                               std::vector<ConnectionEstablisher*> consumers,
                                                               SercosMasterFacadeIf& master)
{
    const ChangeLock lock(*this);
    // The duplicate check comes before the permission check, so an existing connection is reported
    // as such even while changes are refused. The consumers are passed as a copy here, because
    // they are moved into the factory below.
    if (getConnectionBetweenPartners(creationType, producer, consumers) != nullptr) {
        throw ConnectionManagerException_ConnectionAlreadyExists("Trying to create an existing connection");
    }
    throwExceptionIfModificationIsNotAllowed();
    Connection* connection = factory_->createConnection(creationType, producer, std::move(consumers), master);
    try {
        connections_.push_back(connection);
    } catch (...) {
        // The ends are already registered at their establishers, so the connection must be taken
        // apart properly and not merely deleted.
        factory_->deleteConnectionAndDerigesterItsEstablisher(connection);
        throw;
    }
    return connection;
}

Connection* ConnectionManager::getConnectionBetweenTwoPartners(Connection::CreationType creationType,
                                                               ConnectionEstablisher& producer,
                                                               ConnectionEstablisher& consumer)
{
    return getConnectionBetweenPartners(creationType, producer, {&consumer});
}

Connection* ConnectionManager::getConnectionBetweenPartners(Connection::CreationType creationType,
                                                            ConnectionEstablisher& producer,
                                                            std::vector<ConnectionEstablisher*> consumers)
{
    const ListLock lock(listLock_);
    for (Connection* connection : connections_) {
        if (connection->isEqualTo(creationType, producer, consumers)) {
            return connection;
        }
    }
    return nullptr;
}

std::uint32_t ConnectionManager::getConnectionsCount()
{
    const ListLock lock(listLock_);
    return static_cast<std::uint32_t>(connections_.size());
}

void ConnectionManager::eraseFromActivated(const Connection* connection)
{
    // remove only moves the kept entries forward; erase then cuts off the tail. A connection that
    // was never activated leaves the list as it is.
    activated_.erase(std::remove(activated_.begin(), activated_.end(), connection), activated_.end());
}

void ConnectionManager::deleteConnection(const Connection* connection)
{
    const ChangeLock lock(*this);
    throwExceptionIfModificationIsNotAllowed();
    eraseConnection(connection);
}

// Expects the change lock to be held and does not ask whether modification is allowed;
// deleteConnection does that before calling. This lets releaseEstablisherOfDevice erase
// connections the hardware does not hold while changes are otherwise refused.
void ConnectionManager::eraseConnection(const Connection* connection)
{
    // The pointer is compared, not dereferenced, so an unknown one ends in the exception.
    const auto found = std::find(connections_.begin(), connections_.end(), connection);
    if (found == connections_.end()) {
        throw ConnectionsException_ConnectionNotFound("");
    }
    // The pointer is copied out because erase invalidates the iterator. The connection leaves both
    // lists before it is freed.
    Connection* owned = *found;
    connections_.erase(found);
    // The last activation must not name a connection that is gone.
    eraseFromActivated(owned);
    factory_->deleteConnectionAndDerigesterItsEstablisher(owned);
}

void ConnectionManager::deleteConnectionPartner(const ConnectionPartner* partner)
{
    const ChangeLock lock(*this);
    throwExceptionIfModificationIsNotAllowed();
    if (partner == nullptr) {
        throw ConnectionsException_ConnectionPartnerNotFound("");
    }
    eraseEnd(*partner);
}

// Removes one end, or the whole connection when too little would remain of it. Callers must hold
// the change lock and must expect that other ends of the same connection go too.
void ConnectionManager::eraseEnd(const ConnectionPartner& partner)
{
    Connection* connection = partner.getConnection();
    const auto found = std::find(connections_.begin(), connections_.end(), connection);
    if (connection == nullptr || found == connections_.end()) {
        throw ConnectionsException_ConnectionNotFound("");
    }
    const std::uint32_t consumers = connection->getConsumerCount();
    // With the master and one device as consumers, removing the device would leave the master as
    // the only consumer, so the connection goes. With the master and two devices, removing one
    // leaves two consumers and the connection stays.
    const bool masterWouldBeLeftAlone =
        !partner.isSercosMaster() && connection->isAConsumerTheMaster() && consumers == 2;
    // A connection cannot do without its producer or its last consumer.
    if (connection->getProducer() == &partner || consumers == 1 || masterWouldBeLeftAlone) {
        eraseConnection(connection);
        return;
    }
    factory_->removeConsumerFromConnectionAndDerigesterAtItsEstablisher(*connection, partner);
}

// Under the change lock, so that no walk of the phase task (which holds the list lock) and
// no PLC task's walk of an establisher's ends (which holds the cyclic data lock) meets an
// end going, nor the device being forgotten. Allocates only when ends are kept (the bus at
// CP2 and up), never in the motion task's sweep of marked devices in NRT.
void ConnectionManager::releaseEstablisherOfDevice(ConnectionEstablisher* establisher) noexcept
{
    if (establisher == nullptr) {
        return;
    }
    // Declared outside the try block so that a failure to lock can be caught while the lock, once
    // taken, lasts to the end of the method.
    std::optional<ChangeLock> lock;
    try {
        lock.emplace(*this);
    } catch (const std::exception& e) {
        // Only a broken lock: the ends still name the establisher, which stays (a leak).
        ZV_TRACE_ERROR(SercosTrace) << "The connections of a deleted device could not be released: " << e.what();
        establisher->forgetDevice();
        return;
    }
    try {
        // Read once under the lock. When changes are refused, only ends whose connection the
        // hardware does not hold may go.
        const bool allowed = isModificationAllowed();
        // An end that goes may take others of the same connection with it: from the start
        // again after each.
        for (std::size_t index = 0; index < establisher->getPartners().size();) {
            const ConnectionPartner& end = *establisher->getPartners()[index];
            const Connection* const connection = end.getConnection();
            if (allowed || connection == nullptr || !connection->isHeldByHardware()) {
                eraseEnd(end);
                // Erasing has shortened the list, perhaps by more than one. With a held end A and
                // a free end B, A is skipped, B is erased, A is skipped again and the loop ends at
                // index 1.
                index = 0;
            } else {
                ++index;
            }
        }
        // The establisher belongs to this method from the call on: it is deleted here or kept for
        // later, and the caller must not use it again.
        if (establisher->getPartners().empty()) {
            delete establisher;
            return;
        }
        // The device is forgotten before the push_back, which may throw, so the establisher names
        // no device in either case.
        establisher->forgetDevice();
        establishersOfDeletedDevices_.push_back(establisher);
    } catch (...) {
        // The ends it still holds name it: it stays (a leak), naming no device.
        establisher->forgetDevice();
        ZV_TRACE_ERROR(SercosTrace) << "The connections of a deleted device could not all be released";
    }
}

// Expects the change lock, and modification to be allowed again, as the ends go regardless of the
// hardware.
void ConnectionManager::deleteEndsOfDeletedDevices()
{
    for (ConnectionEstablisher* establisher : establishersOfDeletedDevices_) {
        // Each eraseEnd takes at least the front end out of this establisher, directly or with its
        // whole connection, so the loop comes to an end. The establisher is freed only when no end
        // refers to it.
        while (!establisher->getPartners().empty()) {
            eraseEnd(*establisher->getPartners().front());
        }
        delete establisher;
    }
    establishersOfDeletedDevices_.clear();
}

// True only if no consumer is the master or an activated device. An empty consumer list also gives
// true, so a false answer guarantees at least one consumer.
bool ConnectionManager::checkConsumersPartnersIfTheyAreVirtual(Connection* connection)
{
    for (const ConnectionPartner* consumer : connection->getConsumers()) {
        // The master is a real end: asking it for a device would end the activation.
        if (consumer->isSercosMaster() || isRealDevice(*consumer)) {
            return false;
        }
    }
    return true;
}

// Appends to activated_, which the caller has cleared. Cyclic connections are paired by the
// topological address of the device and come first, in ascending order of address; cross
// communication follows in list order.
void ConnectionManager::sortConnectionsForActivationInCoSeMa()
{
    // emplace keeps the first entry for an address, so a further connection of the same direction
    // and address is not activated.
    std::map<std::uint32_t, Connection*> masterProduced;
    std::map<std::uint32_t, Connection*> slaveProduced;
    std::vector<Connection*> crossCommunication;
    for (Connection* connection : connections_) {
        // Must come first: the steps below ask the device for its address, which a deleted device
        // no longer has.
        if (connection->hasEndOfDeletedDevice()) {
            continue;
        }
        ConnectionPartner* producer = connection->getProducer();
        if (connection->isCyclicConnection()) {
            if (producer->isSercosMaster()) {
                if (checkConsumersPartnersIfTheyAreVirtual(connection)) {
                    continue;
                }
                // front() exists, since the check above gives true for an empty list.
                const ConnectionPartner* consumer = connection->getConsumers().front();
                // Without a bound slave the device has no topological address, and no
                // slave-produced partner to be activated with.
                if (consumer->isSercosPhysicalSlaveConnected()) {
                    masterProduced.emplace(topologicalAddressOf(*consumer), connection);
                }
            } else if (isRealDevice(*producer) && producer->isSercosPhysicalSlaveConnected()) {
                // The same conditions as on the master's side: an activated device for the address
                // and a bound slave, which supportsFixCfg is asked of below.
                slaveProduced.emplace(topologicalAddressOf(*producer), connection);
            }
        } else if (!checkConsumersPartnersIfTheyAreVirtual(connection)) {
            // One real consumer is enough here, and the producer is not examined.
            crossCommunication.push_back(connection);
        }
    }
    // The slave-produced connections lead the loop, so a master-produced one whose address has no
    // counterpart is left out. A slave-produced one without a counterpart is activated alone.
    for (const auto& [address, slaveConnection] : slaveProduced) {
        const ConnectionPartner* producer = slaveConnection->getProducer();
        const auto master = masterProduced.find(address);
        Connection* masterConnection = master != masterProduced.end() ? master->second : nullptr;
        // The order within a pair depends on the slave. If the slave at address 3 supports it and
        // the one at 5 does not, the result is slave 3, master 3, master 5, slave 5.
        if (producer->getConnectedSercosPhysicalSlave()->supportsFixCfg()) {
            activated_.push_back(slaveConnection);
            if (masterConnection != nullptr) {
                activated_.push_back(masterConnection);
            }
        } else {
            if (masterConnection != nullptr) {
                activated_.push_back(masterConnection);
            }
            activated_.push_back(slaveConnection);
        }
    }
    activated_.insert(activated_.end(), crossCommunication.begin(), crossCommunication.end());
}

// Holds the list lock throughout, which disallowModification takes again. Changes are refused
// before the hardware is touched, so the set being activated stays fixed, also after the lock is
// released.
void ConnectionManager::activateConnectionsViaCoSeMa()
{
    const ListLock lock(listLock_);
    disallowModification();
    coSeMa_.prepareConnectionConfiguration();
    coSeMa_.beginConnectionConfiguration();
    // The hardware forgot the last configuration: no connection keeps a number from it.
    for (Connection* connection : connections_) {
        connection->leaveCoSeMaConfiguration();
    }
    // The sort only appends, so entries of the previous activation have to go first.
    activated_.clear();
    sortConnectionsForActivationInCoSeMa();
    // The order in activated_ is the order in which the hardware receives the connections.
    for (Connection* connection : activated_) {
        connection->activateInCoSeMa(coSeMa_);
    }
    if (Util::Trace::isEnabled(SercosTrace, Util::Trace::Severity::info)) {
        printToLoggerActiveCoSeMaConnection();
    }
}

void ConnectionManager::registerConnectionDataBuffersToTelegrams()
{
    const ListLock lock(listLock_);
    for (Connection* connection : connections_) {
        // Only the activated connections have a number in the hardware; a deleted device's
        // buffer is no longer handed over.
        if (!connection->isActiveInCoSeMa() || connection->hasEndOfDeletedDevice()) {
            continue;
        }
        ConnectionPartner* producer = connection->getProducer();
        // The master's produced data goes to the MDT telegrams, and the data it consumes comes
        // from the AT telegrams. A connection in which the master has no part gets no buffer here.
        if (producer->isSercosMaster() && !checkConsumersPartnersIfTheyAreVirtual(connection)) {
            connection->markBufferRegistered();
            producer->registerConnectionDataBuffersToMdtTelegrams(coSeMa_);
        } else if (connection->isAConsumerTheMaster() && isRealDevice(*producer)) {
            // If the master produces for virtual devices only, it is not among the consumers, so
            // the test above stops before isRealDevice would ask the master for a device.
            connection->markBufferRegistered();
            connection->getConsumerByEstablisher(masterEstablisher_)->registerConnectionDataBuffersToAtTelegrams(coSeMa_);
        }
    }
}

// Each check reads from its slave through the device's aspect, which takes the cyclic data
// lock (ordered before the list lock) and waits for the service channel: the producers are
// taken under the list lock and checked after it. The active set does not change meanwhile,
// changes being refused while it is active.
void ConnectionManager::checkThatTheConfiguredLengthOfTheCrossCommunictionConnectionsAreCorrect()
{
    std::vector<ConnectionPartner*> producers;
    {
        const ListLock lock(listLock_);
        for (Connection* connection : activated_) {
            // Only cross communication is checked. activated_ may still name a connection with an
            // end of a deleted device, hence the second test.
            if (!connection->isCyclicConnection() && !connection->hasEndOfDeletedDevice()) {
                producers.push_back(connection->getProducer());
            }
        }
    }
    for (ConnectionPartner* producer : producers) {
        producer->checkConfiguredLength();
    }
}

// deleteConnection checks the permission itself, so this throws when a connection has to go while
// changes are refused. It also takes both locks again, nested in those held here.
void ConnectionManager::removeConnectionsWhichAreNotCreatedByUser()
{
    const ChangeLock lock(*this);
    for (;;) {
        // The search starts anew after each deletion, because erasing from the list invalidates
        // its iterators.
        const auto found = std::find_if(connections_.begin(), connections_.end(),
                                        [](const Connection* connection) { return !connection->isPersistent(); });
        if (found == connections_.end()) {
            return;
        }
        deleteConnection(*found);
    }
}

// The order matters: changes are allowed first, as the deletions below would throw otherwise, and
// the connections are marked inactive before any is removed. Persistent connections stay in the
// list for the next activation.
void ConnectionManager::reactToSercosPhaseFallsBelowPhase2()
{
    const ChangeLock lock(*this);
    allowModification();
    for (Connection* connection : connections_) {
        connection->markAsDeactiveInCoSeMa();
    }
    removeConnectionsWhichAreNotCreatedByUser();
    // The hardware holds none of them any more.
    deleteEndsOfDeletedDevices();
    // The persistent connections are still named here, although the hardware no longer holds them.
    activated_.clear();
}

// Takes the list lock again when called from the activation, which the recursive lock allows.
void ConnectionManager::printToLoggerActiveCoSeMaConnection() const
{
    const ListLock lock(listLock_);
    const auto address = [](const ConnectionPartner& partner) { return topologicalAddressOf(partner); };
    ZV_TRACE_INFO(SercosTrace) << "############# Active Connections #############";
    ZV_TRACE_INFO(SercosTrace) << "Valid connections count:       " << activated_.size();
    ZV_TRACE_INFO(SercosTrace) << "Configured connections count:  " << connections_.size();
    // The unsigned subtraction cannot wrap, as activated_ is a subset of connections_ without
    // duplicates: 5 configured and 3 activated give 2.
    ZV_TRACE_INFO(SercosTrace) << "Invalid connections count:     " << (connections_.size() - activated_.size());
    ZV_TRACE_INFO(SercosTrace) << "----------------------------------------------";
    for (Connection* connection : activated_) {
        // Such a connection has an end without a device, and the address lambda would dereference
        // null.
        if (connection->hasEndOfDeletedDevice()) {
            continue;
        }
        const std::uint32_t number = connection->getConnectionNumber();
        const ConnectionPartner& producer = *connection->getProducer();
        if (connection->isCyclicConnection()) {
            // For a cyclic connection the device's end is printed, the consumer if the master
            // produces and the producer otherwise; only that end has an address.
            const ConnectionPartner& consumer = *connection->getConsumers().front();
            if (producer.isSercosMaster()) {
                ZV_TRACE_INFO(SercosTrace) << number << ": Master -> " << address(consumer)
                                           << " | IDNs: " << consumer.getConnectionIdnList()->asString();
            } else {
                ZV_TRACE_INFO(SercosTrace) << number << ": " << address(producer) << " -> Master"
                                           << " | IDNs: " << producer.getConnectionIdnList()->asString();
            }
            continue;
        }
        ZV_TRACE_INFO(SercosTrace) << number << ": CrossComm . ConsumerCount " << connection->getConsumerCount();
        if (producer.isSercosMaster()) {
            ZV_TRACE_INFO(SercosTrace) << number << ": Producer Master | IDNs: "
                                       << producer.getConnectionIdnList()->asString();
        } else {
            ZV_TRACE_INFO(SercosTrace) << number << ": Producer " << address(producer)
                                       << " | IDNs: " << producer.getConnectionIdnList()->asString();
        }
        // The consumers are listed one by one with their own IDN lists, and the master is told
        // apart first because it has no topological address.
        for (const ConnectionPartner* consumer : connection->getConsumers()) {
            if (consumer->isSercosMaster()) {
                ZV_TRACE_INFO(SercosTrace) << number << ": Consumer Master | IDNs: "
                                           << consumer->getConnectionIdnList()->asString();
            } else {
                ZV_TRACE_INFO(SercosTrace) << number << ": Consumer " << address(*consumer)
                                           << " | IDNs: " << consumer->getConnectionIdnList()->asString();
            }
        }
    }
    ZV_TRACE_INFO(SercosTrace) << "##############################################";
}

} // namespace Sercos::Master
