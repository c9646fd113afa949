/*
 * Checks how a safe logic controller registers safe nodes, numbers them and configures their
 * communication, using fake buses, devices and a counting semaphore. An acyclic run updates the
 * network parameters, configures the nodes in ascending safety address, compares their firmware
 * and only then writes the routings; the cyclic run sets up cross communication in the same order.
 * The registry is guarded by one lock, and most tests end by checking that it is free, above all
 * after an exception. Node numbers, routing indices and the order of calls are read back from what
 * the fakes recorded.
 */
#include "SafetyDomainTestSupport.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "common/TestFileScope.hpp"

namespace ZV_TEST_FILE_NAMESPACE {

using namespace SafetyDomainTest;
using OpenSafety::SafeNode;

class BusSafeLogicControllerTest : public ::testing::Test {
protected:
    // The log is shared by the whole process, so it is emptied for each test. The domain member is
    // built before this body runs, so anything logged while it was set up is cleared too.
    BusSafeLogicControllerTest()
    {
        Runtime::CmpLog::instance().clear();
        Cds::CdsLogger::getInst()->setLogger(&Runtime::CmpLog::instance());
    }

    OpenSafety::BusSafeLogicController& controller() { return *domain.controller; }
    Fakes::FakeSafeLogicalBusAspect& slc() { return *domain.controllerAspect; }
    // The lock is free and every take had its give.
    void expectLockFree()
    {
        EXPECT_FALSE(domain.lock().held);
        EXPECT_EQ(domain.lock().takes, domain.lock().gives);
        EXPECT_EQ(domain.lock().refusedTakes, 0u) << "nothing took the lock twice";
    }

    SafetyDomain domain;
};

TEST_F(BusSafeLogicControllerTest, IsASafeLogicControllerDeviceWithItsLock)
{
    EXPECT_EQ(controller().getType(), 1);
    EXPECT_EQ(controller().getSafeLogicDevice(), static_cast<OpenSafety::SafeLogicControllerIf*>(&controller()));
    // One semaphore guards the entire registry. It is made with the controller, and the last test
    // in the file expects it to be deleted with it.
    ASSERT_EQ(domain.os.created.size(), 1u);
    EXPECT_EQ(domain.lock().getName(), "allSafeNodesLock");
    EXPECT_TRUE(controller().isFwVersionCheckOn());
    // Compatibility is not assumed: it is false until a configuration run has compared the nodes.
    EXPECT_FALSE(controller().areSafeNodesCompatible());
}

TEST_F(BusSafeLogicControllerTest, NodesAreNumberedAndRoutedInAscendingSafetyAddress)
{
    // Devices at topological addresses 1, 2, 3 with Sercos addresses 21, 22, 23.
    SafeNode* at300 = domain.addCompatibleNode(300, 1);
    SafeNode* at10 = domain.addCompatibleNode(10, 2);
    SafeNode* at77 = domain.addCompatibleNode(77, 3);

    controller().configureSafeAcyclicCommunication();

    // The numbers start at 1 and have no gaps: 10, 77 and 300 become 1, 2 and 3, whatever the
    // distance between the addresses.
    EXPECT_EQ(at10->getSercosSafeModuleIndex().getValue(), 1u);
    EXPECT_EQ(at77->getSercosSafeModuleIndex().getValue(), 2u);
    EXPECT_EQ(at300->getSercosSafeModuleIndex().getValue(), 3u);
    for (SafeNode* node : {at10, at77, at300}) {
        EXPECT_EQ(node->getSercosAddressOfRegisterdSLC().getValue(), 5u) << "the SLC's address from its slave";
    }
    // The network parameters come once and first, followed by one routing per node.
    EXPECT_EQ(slc().calls, (std::vector<std::string>{"network", "routing", "routing", "routing"}));
    EXPECT_EQ(slc().writtenIdns(), (std::vector<std::uint32_t>{ssdo(1, 131), ssdo(2, 131), ssdo(3, 131)}));
    // The routing parameter is picked by the node's number, while its value is the Sercos address
    // of the node's device. Number 1 is safety address 10 on the second device, so 22 is written,
    // not 21.
    EXPECT_EQ(slc().lastWriteOf(ssdo(1, 131))->asNumber(), 22u) << "the device of safety address 10";
    EXPECT_EQ(slc().lastWriteOf(ssdo(2, 131))->asNumber(), 23u) << "the device of safety address 77";
    EXPECT_EQ(slc().lastWriteOf(ssdo(3, 131))->asNumber(), 21u) << "the device of safety address 300";
    EXPECT_TRUE(controller().areSafeNodesCompatible());
    expectLockFree();

    // The cyclic set-up follows the same order, with the node's SLC-side index.
    controller().configureSafeCyclicCommunication();
    ASSERT_EQ(slc().cyclicSetUps.size(), 3u);
    EXPECT_EQ(slc().cyclicSetUps[0].node, at10);
    EXPECT_EQ(slc().cyclicSetUps[0].slcModuleIndex, 1u);
    EXPECT_EQ(slc().cyclicSetUps[2].node, at300);
    EXPECT_EQ(slc().cyclicSetUps[2].slcModuleIndex, 3u);
    expectLockFree();
}

TEST_F(BusSafeLogicControllerTest, CrossCommunicationOnlyForNodesWhoseDeviceIsConnected)
{
    SafeNode* connected = domain.addCompatibleNode(20, 1);
    // The last argument leaves this device unbound. Its node is registered all the same, but gets
    // no cross communication.
    const std::uint32_t unbound = domain.addDevice(2, 22, false);
    domain.createNode(unbound, 1, 30);
    controller().configureSafeCyclicCommunication();
    ASSERT_EQ(slc().cyclicSetUps.size(), 1u);
    EXPECT_EQ(slc().cyclicSetUps[0].node, connected);
}

// The PLC deletes (marks) the device of the node at safety address 20 between the nodes at
// 10 and 30. Only a device the bus has not bound is withdrawn: its node is left out of the
// whole configuration (neither numbered, written, read, asked for its firmware, routed nor
// set up for cross communication) and the others are numbered without it. A marked device
// that is bound is configured as any other; an unbound one the PLC keeps is reached as well,
// and fails as a device without its slave does.
TEST_F(BusSafeLogicControllerTest, OnlyANodeWhoseDeviceIsMarkedAndUnboundIsLeftOut)
{
    struct Row {
        bool marked;
        bool bound;
        bool leftOut;
        Failure acyclic;
    };
    const Failure nothing{0, "nothing thrown"};
    // Of the four combinations only marked and unbound leaves the node out without an error. Kept
    // and unbound goes through the normal path and fails when the topological address is asked
    // for.
    for (const Row& row : {Row{true, false, true, nothing}, Row{true, true, false, nothing},
                           Row{false, true, false, nothing},
                           Row{false, false, false, Failure{-2, "getTopologicalAddress"}}}) {
        SCOPED_TRACE(std::string(row.marked ? "marked, " : "kept, ") + (row.bound ? "bound" : "unbound"));
        // Hides the fixture's domain, so each row starts with an empty registry, fresh recordings
        // and a lock counted from zero.
        SafetyDomain domain;
        SafeNode* at10 = domain.addCompatibleNode(10, 1);
        const std::uint32_t handle = domain.addDevice(2, 22, row.bound);
        // Unbound, it is still a real device: the bus skipped it when it bound the devices.
        domain.aspect(handle).currentWorkingMode = DeviceAPI::WorkingMode::Activated;
        domain.setModule(handle, 1, "322", "47285");
        SafeNode* at20 = domain.createNode(handle, 1, 20);
        SafeNode* at30 = domain.addCompatibleNode(30, 3);
        // Marked only after all three nodes are registered, so the node has to be passed over by
        // the configuration and not by the registration.
        if (row.marked) {
            domain.devices.at(handle).device->markForDeletion();
        }
        EXPECT_EQ(at20->isWithdrawn(), row.leftOut);

        EXPECT_EQ(failureOf([&] { domain.controller->configureSafeAcyclicCommunication(); }), row.acyclic);
        // Run for the failing row as well: neither the earlier exception nor this call may leave
        // the lock taken.
        domain.controller->configureSafeCyclicCommunication();
        EXPECT_FALSE(domain.lock().held);
        EXPECT_EQ(domain.lock().takes, domain.lock().gives);
        // In the failing row the run broke off, so there are no routings or numbers to compare.
        if (row.acyclic != nothing) {
            continue;
        }

        Fakes::FakeSafeLogicalBusAspect& slc = *domain.controllerAspect;
        std::vector<SafeNode*> routed;
        // The routing index and the number stored in the node must agree, since both sides address
        // the module by it. With the middle node left out, address 30 gets number 2 and not 3.
        for (std::size_t k = 0; k < slc.routings.size(); ++k) {
            routed.push_back(slc.routings[k].node);
            EXPECT_EQ(slc.routings[k].index, k + 1);
            EXPECT_EQ(slc.routings[k].node->getSercosSafeModuleIndex().getValue(), k + 1) << "numbered alike";
        }
        EXPECT_EQ(routed, row.leftOut ? (std::vector<SafeNode*>{at10, at30}) : (std::vector<SafeNode*>{at10, at20, at30}));
        // No write and no read at all on the device shows that its node was skipped as a whole,
        // not merely left out of the routing.
        EXPECT_EQ(domain.aspect(handle).writes.empty(), row.leftOut);
        EXPECT_EQ(domain.aspect(handle).reads.empty(), row.leftOut);
        EXPECT_TRUE(domain.controller->areSafeNodesCompatible());
        std::vector<SafeNode*> crossing;
        for (const auto& setUp : slc.cyclicSetUps) {
            crossing.push_back(setUp.node);
        }
        EXPECT_EQ(crossing, row.leftOut ? (std::vector<SafeNode*>{at10, at30}) : (std::vector<SafeNode*>{at10, at20, at30}));
    }
}

// Which nodes are configured is settled when the configuration starts: a simulated device
// (never bound) that the PLC deletes while the routing is written keeps the number it was
// handed through the routing, and so does the node after it.
TEST_F(BusSafeLogicControllerTest, ADeviceMarkedWhileTheNodesAreConfiguredLeavesTheNumberingAsItWas)
{
    SafeNode* at10 = domain.addCompatibleNode(10, 1);
    const std::uint32_t simulated = domain.addDevice(2, 22, false);
    SafeNode* at20 = domain.createNode(simulated, 1, 20);
    SafeNode* at30 = domain.addCompatibleNode(30, 3);
    // The first routing call is for address 10, so the device is already marked when the turn of
    // address 20 comes. The later calls only mark it again.
    slc().onCall = [&](const std::string& call) {
        if (call == "routing") {
            domain.devices.at(simulated).device->markForDeletion();
        }
    };

    controller().configureSafeAcyclicCommunication();

    // Confirms that the mark took effect. Without this the three routings below would prove
    // nothing.
    ASSERT_TRUE(at20->isWithdrawn());
    ASSERT_EQ(slc().routings.size(), 3u);
    // If the withdrawn state were asked again during the routing, address 20 would drop out and
    // address 30 would be routed as 2 while its module had been told 3.
    const SafeNode* const expected[] = {at10, at20, at30};
    for (std::size_t k = 0; k < 3; ++k) {
        EXPECT_EQ(slc().routings[k].node, expected[k]);
        EXPECT_EQ(slc().routings[k].index, k + 1);
        EXPECT_EQ(expected[k]->getSercosSafeModuleIndex().getValue(), k + 1);
    }
    expectLockFree();
}

TEST_F(BusSafeLogicControllerTest, LookupsOutsideTheRangeOrOfAFreeAddressFailWithTheLockFree)
{
    domain.addCompatibleNode(10, 1);
    // 1 lies below the accepted addresses and 1025 above them. Both are refused with a code of
    // their own, unlike a valid address that no node uses.
    EXPECT_EQ(failureOf([&] { controller().getRegisteredSafeNode(1); }), (Failure{-21, "Safety address out of bounds"}));
    expectLockFree();
    EXPECT_EQ(failureOf([&] { controller().getRegisteredSafeNode(5); }),
              (Failure{0, "No safe node registered with this safety address."}));
    expectLockFree();
    EXPECT_EQ(failureOf([&] { controller().removeSafeNodeFromSafeLogicController(1025); }),
              (Failure{-21, "Safety address out of bounds"}));
    // Removing a free address is quietly accepted, while looking one up throws. Code that removes
    // a node twice therefore needs no check.
    controller().removeSafeNodeFromSafeLogicController(5);
    EXPECT_EQ(controller().getRegisteredSafeNodeCount(), 1u) << "an unknown address changes nothing";
    expectLockFree();
}

// The identity a registered node read of its module is copied out under the lock (a
// node not yet configured has read none); lookups outside the range or of a free address
// fail as the node's own lookup does, with the lock free.
TEST_F(BusSafeLogicControllerTest, ARegisteredNodesIdentityIsCopiedOutUnderTheLock)
{
    domain.addCompatibleNode(10, 1);
    // Gathers the three texts from the returned copy, so that nothing refers to the node once the
    // lock has been given back.
    const auto identity = [&](std::uint16_t address) {
        const OpenSafety::SafeNodeIdentity read = controller().getRegisteredSafeNodeIdentity(address);
        return std::vector<std::string>{read.firmwareVersion, read.hardwareVersion, read.vendorDeviceId};
    };
    EXPECT_EQ(identity(10), (std::vector<std::string>{"", "", ""})) << "not configured yet";
    controller().configureSafeAcyclicCommunication();
    const std::uint32_t takes = domain.lock().takes;
    EXPECT_EQ(identity(10), (std::vector<std::string>{"322", "HW-1", "47285"}));
    // Exactly one take for the whole identity: its parts cannot come from two different states of
    // the node.
    EXPECT_EQ(domain.lock().takes, takes + 1) << "read under the lock";
    expectLockFree();
    EXPECT_EQ(failureOf([&] { controller().getRegisteredSafeNodeIdentity(1); }),
              (Failure{-21, "Safety address out of bounds"}));
    expectLockFree();
    EXPECT_EQ(failureOf([&] { controller().getRegisteredSafeNodeIdentity(5); }),
              (Failure{0, "No safe node registered with this safety address."}));
    expectLockFree();
}

TEST_F(BusSafeLogicControllerTest, The256thNodeFindsTheModuleIndexWrappedAndTheLockIsGivenBack)
{
    std::vector<SafeNode*> nodes;
    // All 256 nodes share one simulated device, so the run gets as far as the numbering without a
    // real module behind each node.
    const std::uint32_t device = domain.addDevice(1, 21, false);
    for (std::uint16_t address = 2; address < 2 + 256; ++address) {
        nodes.push_back(domain.createNode(device, 1, address));
    }
    EXPECT_EQ(failureOf([&] { controller().configureSafeAcyclicCommunication(); }),
              (Failure{-19, "Safe module index out of bounds"}));
    // Numbers 1 to 255 are given out; the next one wraps past the end and is refused. The nodes
    // before it keep their numbers, so a failed run does not undo its work.
    for (std::size_t i = 0; i < 255; ++i) {
        EXPECT_EQ(nodes[i]->getSercosSafeModuleIndex().getValue(), i + 1);
    }
    // This 1 is the value the node had before the run, not a number given to it; the first node
    // holds the same one.
    EXPECT_EQ(nodes[255]->getSercosSafeModuleIndex().getValue(), 1u) << "never configured";
    // Nodes are numbered before any routing is written, so this failure leaves the routing of the
    // controller untouched.
    EXPECT_TRUE(slc().routings.empty());
    expectLockFree();
}

TEST_F(BusSafeLogicControllerTest, AnIncompatibleNodeStopsTheRoutingOnlyWhileTheCheckIsOn)
{
    domain.addCompatibleNode(10, 1);
    const std::uint32_t old = domain.addDevice(2, 22);
    // Compatible nodes in this file carry version 322, so both 323 and 330 count as incompatible
    // here.
    domain.setModule(old, 1, "323", "47285");
    domain.createNode(old, 1, 20);
    const std::uint32_t older = domain.addDevice(3, 23);
    domain.setModule(older, 1, "330", "47285");
    domain.createNode(older, 1, 30);
    RecordingPublisher publisher;
    Diagnostic::DiagnosticLogger diagnostics(&publisher);
    // The logger and its publisher are locals and die before the fixture's domain. The pointers
    // are therefore taken back before the test ends.
    domain.aspect(old).diagLogger = &diagnostics;
    domain.aspect(older).diagLogger = &diagnostics;

    EXPECT_EQ(failureOf([&] { controller().configureSafeAcyclicCommunication(); }),
              (Failure{0, "Incompatible firmware version of slice with SLC device."}));
    EXPECT_TRUE(slc().routings.empty());
    EXPECT_FALSE(controller().areSafeNodesCompatible());
    // Two messages from one run show that the comparison goes through all nodes before it throws,
    // so one run names every slice that has to be updated. The text 323 is shown as 3.23.
    ASSERT_EQ(publisher.messages.size(), 2u) << "each incompatible node is reported";
    EXPECT_EQ(publisher.messages[0].texts[1], "3.23");
    EXPECT_EQ(publisher.messages[1].texts[1], "3.30");
    expectLockFree();

    // With the check off the same two nodes no longer stop the run, and all three are routed. The
    // setting is not turned on again by the run itself.
    controller().setFwVersionCheck(false);
    controller().configureSafeAcyclicCommunication();
    domain.aspect(old).diagLogger = nullptr;
    domain.aspect(older).diagLogger = nullptr;
    EXPECT_EQ(slc().routings.size(), 3u) << "every node is configured";
    EXPECT_FALSE(controller().isFwVersionCheckOn()) << "the switch keeps its value between runs";
    expectLockFree();
}

TEST_F(BusSafeLogicControllerTest, AnEmptyRegistryOnlyUpdatesTheNetworkParameters)
{
    controller().configureSafeAcyclicCommunication();
    EXPECT_EQ(slc().calls, (std::vector<std::string>{"network"}));
    // With no node there is none that fails the comparison, so the result turns from false to true
    // although nothing was compared.
    EXPECT_TRUE(controller().areSafeNodesCompatible());
    EXPECT_TRUE(slc().writes.empty());
    expectLockFree();
}

TEST_F(BusSafeLogicControllerTest, ASimulatedControllerConfiguresNothing)
{
    domain.addCompatibleNode(10, 1);
    const unsigned int takes = domain.lock().takes;
    // Puts the controller into the simulated mode. The three calls then return before they take
    // the lock, which the unchanged count shows.
    controller().resetCurrentWorkingMode();
    controller().configureSafeAcyclicCommunication();
    controller().configureSafeCyclicCommunication();
    controller().configureSafeLoggerCommunication();
    EXPECT_TRUE(slc().calls.empty());
    EXPECT_EQ(domain.lock().takes, takes);

    // Leaves the simulated mode again, so the same logger call now reaches the bus aspect.
    controller().adaptWorkingMode();
    controller().configureSafeLoggerCommunication();
    EXPECT_EQ(slc().calls, (std::vector<std::string>{"logger"}));
}

TEST_F(BusSafeLogicControllerTest, AFailingNodeWriteOrVersionParseGivesTheLockBack)
{
    SafeNode* node = domain.addCompatibleNode(10, 1);
    auto& device = dynamic_cast<Fakes::FakeSafetyBusAspect&>(*node->getDevice());
    // Makes the device refuse one parameter of module 1, so the exception starts in the bus layer
    // and passes through the controller while it is working on its nodes.
    device.refusedIdn = ssdo(1, 133);
    EXPECT_EQ(failureOf([&] { controller().configureSafeAcyclicCommunication(); }),
              (Failure{0, "Invalid IDN, probably Safe application is not matching"}));
    expectLockFree();

    // Lifted again, so that the next run fails for the new reason and not for this one.
    device.refusedIdn.reset();
    // The device id is text and has to be converted to a number; without any digits the conversion
    // throws.
    domain.setModule(1, 1, "3.22", "not a number");
    EXPECT_EQ(failureOf([&] { controller().configureSafeAcyclicCommunication(); }),
              (Failure{0, "invalid stoi argument"}));
    expectLockFree();

    // A version text that parses only when the check asks for it.
    domain.setModule(1, 1, "x322", "47285");
    EXPECT_EQ(failureOf([&] { controller().configureSafeAcyclicCommunication(); }),
              (Failure{0, "invalid stoi argument"}));
    expectLockFree();

    // A routing write of the SLC refused.
    domain.setModule(1, 1, "322", "47285");
    // Now the nodes are fine and the refusal comes from the controller's own bus aspect, at the
    // routing of the first node.
    slc().refusedIdn = ssdo(1, 131);
    EXPECT_EQ(failureOf([&] { controller().configureSafeAcyclicCommunication(); }),
              (Failure{0, "Invalid IDN, probably Safe application is not matching"}));
    expectLockFree();
}

TEST_F(BusSafeLogicControllerTest, AnSlcAddressAbove511IsRefusedBeforeAnyNodeWrite)
{
    SafeNode* node = domain.addCompatibleNode(10, 1);
    // The first value beyond the limit of 511. The address is handed to every configured node, so
    // it has to be checked before the first node write; otherwise part of the nodes would hold a
    // bad one.
    slc().sercosAddressOnSlave = 512;
    EXPECT_EQ(failureOf([&] { controller().configureSafeAcyclicCommunication(); }),
              (Failure{-26, "Sercos address out of bounds"}));
    EXPECT_TRUE(dynamic_cast<Fakes::FakeSafetyBusAspect&>(*node->getDevice()).writes.empty());
    expectLockFree();
}

TEST_F(BusSafeLogicControllerTest, AFailingSemaphoreIsReportedByItsOperation)
{
    // The text names the operation that failed, which tells a caller whether the registry was read
    // at all: a failing take comes before the access, a failing give after it.
    domain.lock().failTake = true;
    EXPECT_EQ(failureOf([&] { controller().getRegisteredSafeNodeCount(); }), (Failure{0, "takeLock"}));
    domain.lock().failTake = false;
    domain.lock().failGive = true;
    EXPECT_EQ(failureOf([&] { controller().getRegisteredSafeNodeCount(); }), (Failure{0, "giveLock"}));
    domain.lock().failGive = false;
    // The failed give left the fake lock held. It is released by hand so that whatever takes it
    // next, up to the teardown of the controller, is not refused.
    domain.lock().held = false;
}

TEST_F(BusSafeLogicControllerTest, TakingAllNodesEmptiesTheRegistryAndTheControllerDeletesTheRest)
{
    SafeNode* first = domain.addCompatibleNode(40, 1);
    SafeNode* second = domain.addCompatibleNode(30, 2);
    // The nodes come out in ascending address, 30 before 40, and leave the registry with this
    // call. From here on the caller must see to their deletion, since the controller no longer
    // knows them.
    EXPECT_EQ(controller().getAllSafeNodes(), (std::vector<SafeNode*>{second, first}));
    EXPECT_EQ(controller().getRegisteredSafeNodeCount(), 0u);
    // Null entries are passed over. Each deleted node signs off from its own device, as the
    // recorded addresses show.
    controller().deleteSafeNodes({first, nullptr, second});
    EXPECT_EQ(domain.aspect(1).removedSafeNodes, (std::vector<std::uint16_t>{40}));
    EXPECT_EQ(domain.aspect(2).removedSafeNodes, (std::vector<std::uint16_t>{30}));

    domain.addCompatibleNode(50, 3);
    // Node 50 was never taken out, so it still belongs to the controller, which deletes it along
    // with itself.
    domain.controller.reset();
    EXPECT_EQ(domain.aspect(3).removedSafeNodes, (std::vector<std::uint16_t>{50})) << "deleted with the controller";
    EXPECT_EQ(domain.os.deleted, 1u) << "the semaphore goes with it";
}

} // namespace ZV_TEST_FILE_NAMESPACE
