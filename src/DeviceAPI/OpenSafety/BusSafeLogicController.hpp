#pragma once

#include "DeviceAPI/BusDevice.hpp"
#include "DeviceAPI/OpenSafety/SafeLogicControllerIf.hpp"
#include "Sercos/SercosDataTypes.hpp"

#include <atomic>
#include <cstdint>
#include <map>
#include <vector>

namespace Os {
class BinarySemaphoreIf;
class OsFacadeIf;
} // namespace Os

namespace OpenSafety {

class SafeLogicalBusAspectIf;
class SafeNode;

// The openSAFETY safety logic controller (SLC) on the Sercos bus, as a device. It keeps
// the safe nodes of its safety domain by safety address and, when the bus comes up,
// configures the safe communication with them over its Sercos aspect: the cross
// communication, the SSDO routing with the network parameters, the check of the modules'
// firmware and the safe logger path. The safety logic itself runs in the SLC and the nodes.
//
// The registry is guarded by the binary semaphore "allSafeNodesLock", which is not
// re-entrant: nothing inside a locked section calls a locking operation of the controller.
// The configuration holds it across the service-channel writes of the nodes and the SLC,
// and gives it back on every way out.
//
// A PLC task may delete (mark) a node's device while the phase task configures. The node
// stays registered until the motion task sweeps the device, which it does only in NRT and
// so never during a configuration (the phase task's own CP2 entry); its destruction takes
// the node out of the registry under the lock. Until then the configuration reaches the
// device only where the bus bound it before the mark.
class BusSafeLogicController : public DeviceAPI::BusDevice, public SafeLogicControllerIf {
public:
    // Owns the aspect, like every bus device.
    BusSafeLogicController(Os::OsFacadeIf& osFacade, SafeLogicalBusAspectIf* aspect);
    // Deletes the nodes still registered.
    ~BusSafeLogicController() override;

    std::int32_t getType() const override;

    // Each does nothing unless the controller works as a real bus device.
    void configureSafeCyclicCommunication() override;
    // Numbers the nodes from 1 in ascending safety address and hands them the network
    // parameters, checks their firmware, then writes their routing into the SLC. With the
    // firmware check on, an incompatible node ends it with
    // OpenSafetyException_IncompatibleFirmwareVersionOfSafeNode before the routing. A node
    // whose device is withdrawn (SafeNode::isWithdrawn) is left out of all three, and the
    // others are numbered without it.
    void configureSafeAcyclicCommunication() override;
    void configureSafeLoggerCommunication() override;
    // True when every node is compatible (also with none); every node is asked but the
    // withdrawn ones.
    bool checkIfSafeNodesAreCompatibleWithOpenSafety();
    void setFwVersionCheck(bool check) override;
    // A second node at a registered safety address is refused with -22 "createSafeNode".
    void processNewSafeNode(SafeNode* node) override;
    // The node is not deleted; an unknown address changes nothing.
    void removeSafeNodeFromSafeLogicController(std::uint16_t safetyAddress) override;
    // None registered there throws OpenSafetyException_InvalidSafetyAddress. An address
    // outside 2 to 1024 throws SafetyAddressException (-21), here and in the removal.
    SafeNode* getRegisteredSafeNode(std::uint16_t safetyAddress) override;
    SafeNodeIdentity getRegisteredSafeNodeIdentity(std::uint16_t safetyAddress) override;
    // OpenSafetyException_safeNodelock "takeLock" / "giveLock" when the semaphore fails.
    void takeSafeNodeLock();
    void giveSafeNodeLock();
    // The registered nodes in ascending safety address; the registry is left empty.
    std::vector<SafeNode*> getAllSafeNodes();
    void deleteSafeNodes(std::vector<SafeNode*> nodes);

    std::uint32_t getRegisteredSafeNodeCount();
    void deleteAllSafeNodesInSafetyDomain();
    // The aspect takes the SLC's Sercos address from its slave; the controller keeps it.
    void updateNetworkParameter();
    bool areSafeNodesCompatible() const { return safeNodesCompatible.load(); }
    bool isFwVersionCheckOn() const { return firmwareVersionCheck.load(); }

private:
    class Lock;

    bool isRealBusDevice() const;
    std::vector<const SafeNode*> withdrawnNodes();
    // Each leaves out the nodes given.
    void distributeNetworkParameters(const std::vector<const SafeNode*>& leftOut);
    bool checkIfSafeNodesAreCompatible(const std::vector<const SafeNode*>& leftOut);
    void configureAcyclicCommunicationToSafeNodes(const std::vector<const SafeNode*>& leftOut);

    SafeLogicalBusAspectIf* busAspect;
    std::map<Sercos::SafetyAddress, SafeNode*> safeNodes;
    // The PLC's tasks switch the check and read the flags while the bus master's task
    // configures.
    std::atomic<std::uint16_t> slcSercosAddress{0};
    std::atomic<bool> safeNodesCompatible{false};
    std::atomic<bool> firmwareVersionCheck{true};
    Os::OsFacadeIf& osFacade;
    Os::BinarySemaphoreIf* safeNodeLock;
};

} // namespace OpenSafety
