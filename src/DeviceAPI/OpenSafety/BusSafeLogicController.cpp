/*
 * Keeps the safe nodes of one safety domain in a map ordered by safety address and drives their
 * configuration over the bus aspect. Registration, lookup, removal and the configuration loops
 * reach the map through the scoped Lock, so they exclude one another. The acyclic configuration
 * fixes the list of withdrawn nodes, distributes addresses and module indexes, checks the firmware
 * and then writes the routing; the cyclic one reuses the indexes handed out there, so it has to
 * come after. Deletion empties the map under the lock and destroys the nodes once the lock is
 * free.
 */
#include "DeviceAPI/OpenSafety/BusSafeLogicController.hpp"

#include "DeviceAPI/DeviceApiException.hpp"
#include "DeviceAPI/OpenSafety/OpenSafetyException.hpp"
#include "DeviceAPI/OpenSafety/SafeLogicalBusAspectIf.hpp"
#include "DeviceAPI/OpenSafety/SafeNode.hpp"
#include "Os/OsFacadeIf.hpp"
#include "Util/Trace.hpp"

#include <algorithm>

namespace OpenSafety {

namespace {

constexpr int TraceInstance = 4;

} // namespace

// Holds the registry's semaphore for one section. release() gives it back and reports a
// failing give; a section left by an exception gives it back on the way out.
class BusSafeLogicController::Lock {
public:
    // If the take throws, the object was never constructed and its destructor does not run, so a
    // semaphore that was not obtained is not given back.
    explicit Lock(BusSafeLogicController& owner) : owner_(owner) { owner_.takeSafeNodeLock(); }
    ~Lock()
    {
        if (held_) {
            // A destructor is noexcept by default, and this one may run while another exception
            // unwinds, so a failing give is traced here; letting it out would end the program.
            try {
                owner_.giveSafeNodeLock();
            } catch (const Util::Exception& error) {
                ZV_TRACE_ERROR(TraceInstance) << "safe node lock not given back (" << error.what() << ")";
            }
        }
    }
    Lock(const Lock&) = delete;
    Lock& operator=(const Lock&) = delete;

    void release()
    {
        // Cleared before the give: when the give throws, the destructor still runs and must not
        // give the semaphore a second time.
        held_ = false;
        owner_.giveSafeNodeLock();
    }

private:
    BusSafeLogicController& owner_;
    bool held_ = true;
};

BusSafeLogicController::BusSafeLogicController(Os::OsFacadeIf& osFacade, SafeLogicalBusAspectIf* aspect)
    : DeviceAPI::BusDevice(aspect), busAspect(aspect), osFacade(osFacade),
      safeNodeLock(osFacade.createBinarySemaphore(1, "allSafeNodesLock"))
{
    safeLogicDevice = this;
}

BusSafeLogicController::~BusSafeLogicController()
{
    // The nodes go before the semaphore, because a node's destruction still takes the lock to
    // leave the registry.
    try {
        deleteAllSafeNodesInSafetyDomain();
    } catch (const Util::Exception& error) {
        ZV_TRACE_ERROR(TraceInstance) << "safe nodes of the safety domain not deleted (" << error.what() << ")";
    }
    if (safeNodeLock != nullptr) {
        osFacade.deleteSemaphore(safeNodeLock);
    }
}

std::int32_t BusSafeLogicController::getType() const { return SafeLogicController; }

bool BusSafeLogicController::isRealBusDevice() const
{
    return getCurrentWorkingMode() == DeviceAPI::WorkingMode::Activated;
}

void BusSafeLogicController::takeSafeNodeLock()
{
    // Waits without a time limit, so a second take by the task that already holds the lock would
    // block forever. A missing semaphore is reported like a failed take.
    if (safeNodeLock == nullptr || safeNodeLock->take(Os::WaitForever) != 0) {
        throw OpenSafetyException_safeNodelock("takeLock");
    }
    ZV_TRACE_VERBOSE(TraceInstance) << "safe node lock taken";
}

void BusSafeLogicController::giveSafeNodeLock()
{
    if (safeNodeLock == nullptr || safeNodeLock->give() != 0) {
        throw OpenSafetyException_safeNodelock("giveLock");
    }
    ZV_TRACE_VERBOSE(TraceInstance) << "safe node lock given";
}

void BusSafeLogicController::processNewSafeNode(SafeNode* node)
{
    if (node == nullptr) {
        throw DeviceAPI::DeviceApiException(DeviceAPI::DeviceApiResult::SafeNodeNotCreated, "createSafeNode");
    }
    Lock lock(*this);
    // emplace leaves an existing entry alone and returns false in second, so the first node at an
    // address stays registered. The refused node is not deleted here.
    const bool inserted = safeNodes.emplace(node->getSafetyAddress(), node).second;
    lock.release();
    if (!inserted) {
        throw DeviceAPI::DeviceApiException(DeviceAPI::DeviceApiResult::SafeNodeNotCreated, "createSafeNode");
    }
}

void BusSafeLogicController::removeSafeNodeFromSafeLogicController(std::uint16_t safetyAddress)
{
    // Built before the lock is taken: an address out of range, such as 1, throws without the
    // semaphore having been touched.
    const Sercos::SafetyAddress address(safetyAddress);
    Lock lock(*this);
    safeNodes.erase(address);
    lock.release();
}

SafeNode* BusSafeLogicController::getRegisteredSafeNode(std::uint16_t safetyAddress)
{
    const Sercos::SafetyAddress address(safetyAddress);
    Lock lock(*this);
    const auto entry = safeNodes.find(address);
    // The result is kept in a local, so the map is not read again once the lock has been given
    // back.
    SafeNode* const node = entry != safeNodes.end() ? entry->second : nullptr;
    lock.release();
    if (node == nullptr) {
        throw OpenSafetyException_InvalidSafetyAddress();
    }
    return node;
}

// A registered node is not destroyed while the lock is held: its destruction takes it out
// of the registry under the lock first, so its texts are read before they can go.
SafeNodeIdentity BusSafeLogicController::getRegisteredSafeNodeIdentity(std::uint16_t safetyAddress)
{
    const Sercos::SafetyAddress address(safetyAddress);
    Lock lock(*this);
    const auto entry = safeNodes.find(address);
    if (entry == safeNodes.end()) {
        lock.release();
        throw OpenSafetyException_InvalidSafetyAddress();
    }
    SafeNodeIdentity identity = entry->second->getIdentity();
    lock.release();
    return identity;
}

std::uint32_t BusSafeLogicController::getRegisteredSafeNodeCount()
{
    Lock lock(*this);
    const auto count = static_cast<std::uint32_t>(safeNodes.size());
    lock.release();
    return count;
}

std::vector<SafeNode*> BusSafeLogicController::getAllSafeNodes()
{
    std::vector<SafeNode*> nodes;
    Lock lock(*this);
    nodes.reserve(safeNodes.size());
    for (const auto& [address, node] : safeNodes) {
        nodes.push_back(node);
    }
    // Copied and cleared in one locked section: a node registered by another task is either in the
    // returned list or in the map afterwards, not lost between the two.
    safeNodes.clear();
    lock.release();
    return nodes;
}

void BusSafeLogicController::deleteSafeNodes(std::vector<SafeNode*> nodes)
{
    for (SafeNode* node : nodes) {
        delete node;
    }
}

// The list is complete and the lock free again before the first delete, so a node's destruction
// can take the lock itself. It then finds its address already gone, which the erase accepts.
void BusSafeLogicController::deleteAllSafeNodesInSafetyDomain() { deleteSafeNodes(getAllSafeNodes()); }

void BusSafeLogicController::setFwVersionCheck(bool check) { firmwareVersionCheck = check; }

void BusSafeLogicController::updateNetworkParameter()
{
    // The aspect has to refresh first, since its getter only returns the address stored by the
    // last refresh. If the refresh throws, slcSercosAddress keeps its former value.
    busAspect->updateNetworkParameter();
    slcSercosAddress = busAspect->getBusSpecificAddressOfSafeLogicController();
}

// A withdrawn node's device is not bound: it is left out here as well.
void BusSafeLogicController::configureSafeCyclicCommunication()
{
    ZV_TRACE_DEBUG(TraceInstance) << "SafeLogic Cross Communication Setup";
    if (!isRealBusDevice()) {
        return;
    }
    Lock lock(*this);
    for (const auto& [address, node] : safeNodes) {
        if (node->getDevice()->getPhysicalSlaveConnectionState() == DeviceAPI::BusAspectIf::PhysicalSlaveConnected) {
            busAspect->configureSafeCyclicCommunicationForDevice(node, node->getSercosSafeModuleIndex().getValue());
        }
    }
    lock.release();
}

void BusSafeLogicController::configureSafeAcyclicCommunication()
{
    if (!isRealBusDevice()) {
        return;
    }
    // Decided once: every step numbers the nodes it configures alike, also when the PLC
    // deletes a device meanwhile.
    const std::vector<const SafeNode*> leftOut = withdrawnNodes();
    // Each step takes and gives back the lock on its own, so the registry can change between them.
    // The pointers in leftOut are only compared, never dereferenced.
    distributeNetworkParameters(leftOut);
    safeNodesCompatible = checkIfSafeNodesAreCompatible(leftOut);
    // With the check off, an incompatible node does not stop the configuration: the routing is
    // written and safeNodesCompatible stays false. With it on, the network parameters are already
    // distributed when this throws.
    if (!safeNodesCompatible.load() && firmwareVersionCheck.load()) {
        throw OpenSafetyException_IncompatibleFirmwareVersionOfSafeNode();
    }
    configureAcyclicCommunicationToSafeNodes(leftOut);
}

// A node stays registered until its device's sweep, also once the PLC has deleted the
// device; one whose device the bus did not bind has no module on the bus to configure.
std::vector<const SafeNode*> BusSafeLogicController::withdrawnNodes()
{
    std::vector<const SafeNode*> withdrawn;
    Lock lock(*this);
    for (const auto& [address, node] : safeNodes) {
        if (node->isWithdrawn()) {
            withdrawn.push_back(node);
        }
    }
    lock.release();
    return withdrawn;
}

namespace {

bool isLeftOut(const std::vector<const SafeNode*>& leftOut, const SafeNode* node)
{
    return std::find(leftOut.begin(), leftOut.end(), node) != leftOut.end();
}

} // namespace

// The module index k is an 8-bit counter from 1: a 256th node finds it wrapped to 0,
// which the index type refuses.
void BusSafeLogicController::distributeNetworkParameters(const std::vector<const SafeNode*>& leftOut)
{
    updateNetworkParameter();
    Lock lock(*this);
    std::uint8_t k = 1;
    for (const auto& [address, node] : safeNodes) {
        if (isLeftOut(leftOut, node)) {
            continue;
        }
        const Sercos::SafeModuleIndex index(k);
        const Sercos::SercosAddress slcAddress(slcSercosAddress.load());
        node->setSercosParameter(slcAddress, index);
        // Advanced only for a numbered node: with safety addresses 5, 9 and 12 and 9 withdrawn,
        // node 5 gets index 1 and node 12 gets index 2.
        ++k;
    }
    lock.release();
}

bool BusSafeLogicController::checkIfSafeNodesAreCompatibleWithOpenSafety()
{
    return checkIfSafeNodesAreCompatible(withdrawnNodes());
}

bool BusSafeLogicController::checkIfSafeNodesAreCompatible(const std::vector<const SafeNode*>& leftOut)
{
    bool allCompatible = true;
    Lock lock(*this);
    for (const auto& [address, node] : safeNodes) {
        // Every node is asked, so that each incompatible one is reported.
        if (!isLeftOut(leftOut, node)) {
            // The call stands left of &&, because with allCompatible already false the other order
            // would skip it.
            allCompatible = node->isCompatibleWithOpenSafety() && allCompatible;
        }
    }
    lock.release();
    safeNodesCompatible = allCompatible;
    return allCompatible;
}

void BusSafeLogicController::configureAcyclicCommunicationToSafeNodes(const std::vector<const SafeNode*>& leftOut)
{
    Lock lock(*this);
    // Counts in the same order and with the same skips as distributeNetworkParameters, so that
    // routing entry k belongs to the node that was handed index k.
    std::uint8_t k = 1;
    for (const auto& [address, node] : safeNodes) {
        if (isLeftOut(leftOut, node)) {
            continue;
        }
        busAspect->configureCommunicationWithSafeNode(*node, k);
        ++k;
    }
    lock.release();
}

void BusSafeLogicController::configureSafeLoggerCommunication()
{
    // No lock is needed here, as the logger path does not touch the registered nodes.
    if (!isRealBusDevice()) {
        return;
    }
    busAspect->configureSafeLoggerCommunication();
}

} // namespace OpenSafety
