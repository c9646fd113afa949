/*
 * Drives safe nodes through their life against a faked safety domain: creation registers a node
 * with the controller, configuration writes routing and logger entries to the node's device and
 * reads the module's identity, and the compatibility check then judges the firmware. The order
 * matters, as the check needs what configuration has settled. The fake device keeps writes and
 * reads for comparison and can refuse an IDN; errors are compared as a Failure of code and text.
 * Network settings and the runtime log outlive a single test, so the fixture resets them.
 */
#include "SafetyDomainTestSupport.hpp"
#include "VxWorks/testing/NetworkTestHooks.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "common/TestFileScope.hpp"

namespace ZV_TEST_FILE_NAMESPACE {

using namespace SafetyDomainTest;
using OpenSafety::SafeNode;

constexpr std::uint8_t Module = 4;

class SafeNodeTest : public ::testing::Test {
protected:
    // Position 3 and Sercos address 12 differ, so the logger's entries can tell them apart: 12 is
    // written as the address, 3 appears as the instance in P-0-1500.3.3.
    SafeNodeTest()
    {
        VxWorks::testing::resetNetwork();
        Runtime::CmpLog::instance().clear();
        Cds::CdsLogger::getInst()->setLogger(&Runtime::CmpLog::instance());
        handle = domain.addDevice(3, 12);
        domain.setModule(handle, Module, "322", "47285", "HW-7");
        domain.aspect(handle).diagLogger = &diagLogger;
    }
    ~SafeNodeTest() override { VxWorks::testing::resetNetwork(); }

    Fakes::FakeSafeNodeDeviceAspect& device() { return domain.aspect(handle); }
    // Throws when the lengths or the safety address are refused. Deleting the returned node takes
    // it out of the controller again.
    SafeNode* createNode(std::uint16_t safetyAddress = 2, std::uint32_t in = 13, std::uint32_t out = 15)
    {
        return domain.createNode(handle, Module, safetyAddress, in, out);
    }
    // Configured by the controller as its second node, with the SLC at Sercos address 5.
    void configure(SafeNode& node)
    {
        // This one call runs the whole configuration. Its numbers come back in the writes: 5 in
        // element 131, and 2 in element 132 as the instance of S-0-1507.2.128.
        node.setSercosParameter(Sercos::SercosAddress(5), Sercos::SafeModuleIndex(2));
    }

    SafetyDomain domain;
    std::uint32_t handle = 0;
    RecordingPublisher publisher;
    Diagnostic::DiagnosticLogger diagLogger{&publisher};
};

// The bound of 1500 applies to both directions: 1499 is rounded just up to it, 1501 is refused.
// 0xFFFFFFFF matters because rounding it up in 32 bits would wrap to 0 and look valid, so the
// bound has to catch it before that.
TEST_F(SafeNodeTest, ConnectionLengthsAreRoundedUpToEvenAndAtMost1500)
{
    struct Case {
        std::uint32_t in, out;
        std::uint32_t storedIn, storedOut;
        Failure failure;
    };
    const Failure none{0, "nothing thrown"};
    const Failure inputTooLong{-24, "Connection input length out of bounds"};
    const Failure outputTooLong{-25, "Connection output length out of bounds"};
    const std::vector<Case> cases = {
        {13, 15, 14, 16, none},
        {1499, 1500, 1500, 1500, none},
        {0, 2, 0, 2, none},
        {1501, 2, 0, 0, inputTooLong},
        {1500, 1501, 0, 0, outputTooLong},
        {0xFFFFFFFFu, 2, 0, 0, inputTooLong},
        {2, 0xFFFFFFFFu, 0, 0, outputTooLong},
    };
    std::uint16_t address = 2;
    for (const Case& c : cases) {
        // Reset for each case: when creation throws, the assignment in the lambda does not happen,
        // and the pointer to an earlier, deleted node must not remain.
        SafeNode* node = nullptr;
        EXPECT_EQ(failureOf([&] { node = createNode(address, c.in, c.out); }), c.failure) << c.in << "/" << c.out;
        if (c.failure == none) {
            ASSERT_NE(node, nullptr);
            EXPECT_EQ(node->getConnectionInputLength(), c.storedIn);
            EXPECT_EQ(node->getConnectionOutputLength(), c.storedOut);
            EXPECT_EQ(domain.controller->getRegisteredSafeNode(address), node);
            delete node;
        }
        EXPECT_EQ(domain.controller->getRegisteredSafeNodeCount(), 0u) << "a refused node is never registered";
        ++address;
    }
}

TEST_F(SafeNodeTest, ANodeRegistersWithItsControllerAndLeavesBothListsWhenDestroyed)
{
    SafeNode* node = createNode(9);
    EXPECT_EQ(domain.controller->getRegisteredSafeNode(9), node);
    EXPECT_EQ(node->getModuleIndex(), Module);
    EXPECT_EQ(node->getSafetyAddress().getValue(), 9u);
    EXPECT_EQ(node->getDevice(), static_cast<DeviceAPI::BusAspectIf*>(&device()));
    // An unconfigured node answers 1 for the controller's address and for the module index, so
    // these values alone do not show that it was configured.
    EXPECT_EQ(node->getSercosAddressOfRegisterdSLC().getValue(), 1u) << "before any configuration";
    EXPECT_EQ(node->getSercosSafeModuleIndex().getValue(), 1u);
    EXPECT_EQ(node->getIpAddressOfRegisterdSLC().ipAddress, 0u);
    delete node;
    EXPECT_EQ(domain.controller->getRegisteredSafeNodeCount(), 0u);
    EXPECT_EQ(device().removedSafeNodes, (std::vector<std::uint16_t>{9}));
    EXPECT_FALSE(domain.lock().held);
}

TEST_F(SafeNodeTest, ASecondNodeAtOneSafetyAddressIsRefusedAndTheFirstStays)
{
    SafeNode* first = createNode(7);
    // Another device and another module, which leaves the shared safety address 7 as the ground
    // for the refusal.
    const std::uint32_t other = domain.addDevice(4, 13);
    EXPECT_EQ(failureOf([&] { domain.createNode(other, 1, 7); }), (Failure{-22, "createSafeNode"}));
    // Registration goes by safety address, so a refused node that removed its address on the way
    // out would take the first one with it.
    EXPECT_EQ(domain.controller->getRegisteredSafeNode(7), first);
    EXPECT_EQ(domain.controller->getRegisteredSafeNodeCount(), 1u);
    EXPECT_TRUE(domain.aspect(other).removedSafeNodes.empty()) << "the refused node takes nothing out";
    EXPECT_FALSE(domain.lock().held);
}

TEST_F(SafeNodeTest, ConfigurationWritesRoutingThenLoggerThenReadsTheIdentity)
{
    VxWorks::testing::setInterface("pli0", "172.20.0.9", 0xFFFFFF00u);
    SafeNode* node = createNode();
    configure(*node);

    // Both groups end with their activation, 130 for the routing and 7 for the logger, so neither
    // is switched on before its other values are in place.
    const std::vector<std::uint32_t> expected = {
        ssdo(Module, 131), ssdo(Module, 132), ssdo(Module, 133), ssdo(Module, 134), ssdo(Module, 130),
        logger(0, 8),      logger(0, 9),      logger(0, 10),     logger(0, 11),     logger(0, 7)};
    EXPECT_EQ(device().writtenIdns(), expected);
    EXPECT_EQ(device().lastWriteOf(ssdo(Module, 131))->asNumber(), 5u) << "the SLC's Sercos address";
    EXPECT_EQ(device().lastWriteOf(ssdo(Module, 132))->asNumber(), ssdo(2, 128)) << "the SLC's module entry";
    // Two 16-bit lengths lead the list, low byte first, current 4 and maximum 4; the four octets
    // follow.
    EXPECT_EQ(device().lastWriteOf(ssdo(Module, 133))->bytes,
              (std::vector<std::uint8_t>{4, 0, 4, 0, 172, 20, 0, 2}))
        << "the SLC's IP address as a list";
    EXPECT_EQ(device().lastWriteOf(ssdo(Module, 134))->asNumber(), 0u);
    EXPECT_EQ(device().lastWriteOf(ssdo(Module, 130))->asNumber(), 1u);
    EXPECT_EQ(device().lastWriteOf(logger(0, 8))->asNumber(), 12u) << "the device's own Sercos address";
    EXPECT_EQ(device().lastWriteOf(logger(0, 9))->asNumber(), logger(3, 3)) << "P-0-1500.t.3 of its position";
    EXPECT_EQ(device().lastWriteOf(logger(0, 10))->bytes, (std::vector<std::uint8_t>{4, 0, 4, 0, 172, 20, 0, 9}))
        << "the master's address";
    EXPECT_EQ(device().lastWriteOf(logger(0, 7))->asNumber(), 1u);

    EXPECT_EQ(device().reads, (std::vector<std::uint32_t>{identity(Module, 9), identity(Module, 8),
                                                           identity(Module, 5)}));
    EXPECT_EQ(node->getFirmwareVersion(), "322");
    EXPECT_EQ(node->getHardwareVersion(), "HW-7");
    EXPECT_EQ(node->getVendorDeviceId(), "47285");
    EXPECT_EQ(node->getSafetyVersion(), 14u);
    EXPECT_EQ(node->getLimitFirmwareVersion(), "322");
    EXPECT_EQ(node->getSercosAddressOfRegisterdSLC().getValue(), 5u);
    EXPECT_EQ(node->getSercosSafeModuleIndex().getValue(), 2u);
    EXPECT_EQ(node->getIpAddressOfRegisterdSLC().getIpAsString(), "172.20.0.2");
}

TEST_F(SafeNodeTest, ARefusedWriteEndsTheConfigurationBeforeTheActivation)
{
    SafeNode* node = createNode();
    device().refusedIdn = ssdo(Module, 133);
    EXPECT_EQ(failureOf([&] { configure(*node); }),
              (Failure{0, "Invalid IDN, probably Safe application is not matching"}));
    // This fake lists accepted writes, so the refused 133 itself is absent.
    EXPECT_EQ(device().writtenIdns(), (std::vector<std::uint32_t>{ssdo(Module, 131), ssdo(Module, 132)}))
        << "neither 134 nor the activating 130, nor anything of the logger";
    EXPECT_TRUE(device().reads.empty());

    device().refusedIdn = logger(0, 10);
    // The exception's text depends on the result code: the default refusal reads as an invalid
    // IDN, -301 as unexpected feedback. With the refusal now in the logger, the five routing
    // writes pass first, then 8 and 9.
    device().refusal = static_cast<DeviceAPI::DeviceApiResult::Type>(-301);
    device().writes.clear();
    EXPECT_EQ(failureOf([&] { configure(*node); }), (Failure{0, "Unexpected feedback"}));
    EXPECT_EQ(device().writtenIdns().back(), logger(0, 9)) << "the logger is not activated";
}

TEST_F(SafeNodeTest, ASimulatedNodeMakesNoServiceChannelAccessAndIsCompatible)
{
    const std::uint32_t simulated = domain.addDevice(6, 26, false);
    // Firmware 999 lies above the 322 allowed for type 47285 in the firmware test, so the positive
    // answer below comes from the simulation and not from the version.
    domain.setModule(simulated, 1, "999", "47285");
    SafeNode* node = domain.createNode(simulated, 1, 40);
    node->setSercosParameter(Sercos::SercosAddress(5), Sercos::SafeModuleIndex(3));
    EXPECT_TRUE(domain.aspect(simulated).writes.empty());
    EXPECT_TRUE(domain.aspect(simulated).reads.empty());
    EXPECT_EQ(node->getIpAddressOfRegisterdSLC().getIpAsString(), "172.20.0.2") << "the SLC's address is still taken";
    EXPECT_EQ(node->getSercosSafeModuleIndex().getValue(), 3u);
    EXPECT_TRUE(node->isCompatibleWithOpenSafety());
    EXPECT_TRUE(publisher.messages.empty());
}

// One row of the rule: controller model and module type choose the limit, and the firmware is
// compared with it. Versions are digits without a point, so 322 is shown as 3.22.
struct FirmwareCase {
    const char* controllerModel;
    const char* moduleType;
    const char* firmware;
    const char* limit;
    bool compatible;
    unsigned int diagnostic; // 0: none
    const char* message;     // the runtime log's text, "" for none
};

TEST_F(SafeNodeTest, TheFirmwareRuleFollowsTheControllerModelAndTheModuleType)
{
    // Types 47285, 46105 and 7615 have a maximum, reported as 311; 12345 has a minimum, reported
    // as 310. The limit can move with the model: 46105 gets 322 on MVR100 but 333 on MVR300, and
    // 12345 gets 319 on MVR200 but 320 on MVR400. A version equal to the limit passes. Texts
    // compare as whole numbers, so 32 is far below 320 although it is shown as 3.2.
    const std::vector<FirmwareCase> cases = {
        {"MVR200", "47285", "322", "322", true, 0, ""},
        {"MVR200", "47285", "323", "322", false, 311,
         "Safety I/O module [Type: 47285] has incompatible firmware version: 3.23. Maximum required version of "
         "firmware is 3.22."},
        {"MVR100", "46105", "100", "322", true, 0, ""},
        {"MVR300", "46105", "333", "333", true, 0, ""},
        {"MVR100", "7615", "333", "332", false, 311,
         "Safety I/O module [Type: 7615] has incompatible firmware version: 3.33. Maximum required version of "
         "firmware is 3.32."},
        {"MVR400", "7615", "332", "332", true, 0, ""},
        {"MVR200", "12345", "319", "319", true, 0, ""},
        {"MVR400", "12345", "320", "320", true, 0, ""},
        {"MVR400", "12345", "319", "320", false, 310,
         "Safety I/O module [Type: 12345] has incompatible firmware version: 3.19. Minimum required version of "
         "firmware is 3.20."},
        // Shorter texts are shown as far as they go.
        {"MVR300", "12345", "5", "320", false, 310,
         "Safety I/O module [Type: 12345] has incompatible firmware version: 5. Minimum required version of "
         "firmware is 3.20."},
        {"MVR300", "12345", "32", "320", false, 310,
         "Safety I/O module [Type: 12345] has incompatible firmware version: 3.2. Minimum required version of "
         "firmware is 3.20."},
        // Leading blanks are skipped and what follows the digits is ignored.
        {"MVR200", " 47285 rev", "322", "322", true, 0, ""},
    };
    std::uint16_t address = 2;
    for (const FirmwareCase& c : cases) {
        SCOPED_TRACE(std::string(c.controllerModel) + " " + c.moduleType + " " + c.firmware);
        // Messages gather over the loop; emptying them makes the count of 0 or 1 belong to this
        // case.
        publisher.messages.clear();
        // Model and module have to be in place before configure(), which reads the identity and
        // settles the limit.
        domain.controllerAspect->plate.setVendorDeviceId(c.controllerModel);
        domain.setModule(handle, Module, c.firmware, c.moduleType);
        SafeNode* node = createNode(address++);
        configure(*node);
        EXPECT_EQ(node->getLimitFirmwareVersion(), c.limit);
        EXPECT_EQ(node->isCompatibleWithOpenSafety(), c.compatible);
        if (c.diagnostic == 0) {
            EXPECT_TRUE(publisher.messages.empty());
        } else {
            ASSERT_EQ(publisher.messages.size(), 1u);
            EXPECT_EQ(publisher.messages[0].index, c.diagnostic);
            EXPECT_EQ(publisher.messages[0].texts[0], c.moduleType);
            EXPECT_TRUE(logReceives(c.message)) << c.message;
        }
        delete node;
    }
}

TEST_F(SafeNodeTest, AnUnknownControllerModelOrANonNumericTextIsAnError)
{
    SafeNode* node = createNode();
    // The model is looked up during configuration, so the failure comes from there and not from
    // the compatibility check.
    domain.controllerAspect->plate.setVendorDeviceId("MVR500");
    EXPECT_EQ(failureOf([&] { configure(*node); }), (Failure{0, "Invalid SLC device found"}));
    domain.controllerAspect->plate.setVendorDeviceId("MVR20");
    EXPECT_EQ(failureOf([&] { configure(*node); }), (Failure{0, "Invalid SLC device found"})) << "an exact text";

    domain.controllerAspect->plate.setVendorDeviceId("MVR200");
    domain.setModule(handle, Module, "322", "type A");
    EXPECT_EQ(failureOf([&] { configure(*node); }), (Failure{0, "invalid stoi argument"}));
    // Eleven digits exceed a 32-bit int, so the conversion fails by range and not by form.
    domain.setModule(handle, Module, "322", "99999999999");
    EXPECT_EQ(failureOf([&] { configure(*node); }), (Failure{0, "stoi argument out of range"}));
    // The module type is converted during configuration, the firmware text by the compatibility
    // check: with v3, configure() succeeds and the error comes later.
    domain.setModule(handle, Module, "v3", "47285");
    configure(*node);
    EXPECT_EQ(failureOf([&] { node->isCompatibleWithOpenSafety(); }), (Failure{0, "invalid stoi argument"}));
}

TEST_F(SafeNodeTest, AModuleParameterIsReadAsAListCutToItsMaximum)
{
    SafeNode* node = createNode();
    const Sercos::IDN firmware(identity(Module, 9));
    device().listTexts[firmware.getIdnNumber()] = "1234567";
    EXPECT_EQ(node->readSafeNodeParameter(firmware), "1234567");
    // With current length 7 and maximum 3 the smaller counts, so three characters remain.
    device().listHeader = std::make_pair(std::uint16_t{7}, std::uint16_t{3});
    EXPECT_EQ(node->readSafeNodeParameter(firmware), "123") << "a current length above the maximum";
    // Both lengths agree on 2000 here, so the cut to 1024 comes from the reader's own limit.
    device().listHeader = std::make_pair(std::uint16_t{2000}, std::uint16_t{2000});
    EXPECT_EQ(node->readSafeNodeParameter(firmware).size(), 1024u) << "never beyond the buffer";

    device().refusedIdn = firmware.getIdnNumber();
    EXPECT_EQ(failureOf([&] { node->readSafeNodeParameter(firmware); }),
              (Failure{0, "Not possible to read SafeNode parameters"}));
}

TEST_F(SafeNodeTest, TheNodesSercosAddressIsItsSlavesBoundOrConfigured)
{
    SafeNode* node = createNode();
    EXPECT_EQ(node->getSercosAddressOfSafeNode().getValue(), 12u);

    const std::uint32_t unbound = domain.addDevice(8, 30, false);
    SafeNode* configured = domain.createNode(unbound, 1, 50);
    EXPECT_EQ(configured->getSercosAddressOfSafeNode().getValue(), 30u) << "by the configured position";

    // The address is looked up anew on each call: the node that just gave 30 now meets 512 and
    // throws. The key 8 is the position passed to addDevice().
    domain.master.slaves.at(8)->setAddress(512);
    EXPECT_EQ(failureOf([&] { configured->getSercosAddressOfSafeNode(); }),
              (Failure{-26, "Sercos address out of bounds"}));
}

} // namespace ZV_TEST_FILE_NAMESPACE
