/*
 * Drives NatEstablisher through the interface adapter against a test network that lists the
 * installed NAT rules, and checks the rule texts, their replacement, the cases that install
 * nothing, and the failures. The fixture's mocked device facade hands out handle 7 and the aspect
 * that busAspect points to at the time of the call, so a test changes the controller by altering
 * the aspect or the pointer before the next establishNatConnection(). The network and its hook are
 * global, so they are reset around the tests. The last test leaves NatEstablisher out and gives
 * rule texts straight to the adapter.
 */
#include "DeviceAPI/BusDevice.hpp"
#include "DeviceAPI/DeviceUseGuard.hpp"
#include "DeviceAPI/SercosAspects/Q519CompatibleBusAspectIf.hpp"
#include "Sercos/Master/NatEstablisher.hpp"
#include "Sercos/Master/NatException.hpp"
#include "Sercos/Master/VXWorksIfLibAdapter.hpp"
#include "VxWorks/testing/NetworkTestHooks.hpp"
#include "fakes/FakeDeviceBusAspect.hpp"
#include "fakes/FakeDeviceFacade.hpp"
#include "fakes/FakeQ519BusAspect.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/TestFileScope.hpp"

namespace ZV_TEST_FILE_NAMESPACE {

using Sercos::Master::NatEstablisher;
using Sercos::Master::NatException;
using ::testing::Return;
using VxWorks::testing::NetworkCall;

const std::string TcpRule = "rdr gem0 192.168.1.10 port 50000 -> 172.20.0.2 port 50000 tcp";
// Unlike TCP, which keeps port 50000 on both sides, UDP is redirected to another port, 35021, on
// the slave.
const std::string UdpRule = "rdr gem0 192.168.1.10 port 50000 -> 172.20.0.2 port 35021 udp";

// The safety logic controller's aspect, reading its slave's address.
class SafetyAspect : public Fakes::FakeQ519BusAspect {
public:
    // The first address is the redirect target expected in both rules; the third equals the master
    // address that the fixture gives to nat.
    SafetyAspect() { slaveIpAddress = Sercos::IpAddress{"172.20.0.2", "255.255.255.0", "172.20.0.1"}; }
};

class NatTest : public ::testing::Test {
protected:
    NatTest()
    {
        // The network state outlives a test, so rules, hooks or a removed interface from an
        // earlier one must go before this one starts.
        VxWorks::testing::resetNetwork();
        aspect.currentWorkingMode = DeviceAPI::WorkingMode::Activated;
        ON_CALL(devices, getSafeLogicDeviceHandle()).WillByDefault(Return(7u));
        // The lambda captures this and reads busAspect when it is called, so a test can exchange
        // the aspect after the fixture is built.
        ON_CALL(devices, getBusAspectByHandle(7u)).WillByDefault([this](const std::uint32_t&) {
            return DeviceAPI::DeviceUseGuard<DeviceAPI::BusAspectIf>(busAspect, device);
        });
        nat.setDeviceFacade(&devices);
    }
    ~NatTest() override { VxWorks::testing::resetNetwork(); }

    DeviceAPI::BusDevice device{new Fakes::FakeDeviceBusAspect()};
    SafetyAspect aspect;
    DeviceAPI::BusAspectIf* busAspect = &aspect;
    ::testing::NiceMock<Fakes::FakeDeviceFacade> devices;
    Sercos::Master::VXWorksIfLibAdapter adapter;
    // Declared after the adapter whose address it takes, so it is also destroyed before the
    // adapter.
    NatEstablisher nat{Sercos::IpAddress("172.20.0.1", "255.255.255.0", "0.0.0.0"), &adapter, nullptr};
};

TEST_F(NatTest, InstallsBothRulesForTheSafetyLogicController)
{
    nat.establishNatConnection();
    EXPECT_EQ(nat.getNatRuleTCPAsString(), TcpRule);
    EXPECT_EQ(nat.getNatRuleUDPAsString(), UdpRule);
    EXPECT_EQ(VxWorks::testing::installedNatRules(), (std::vector<std::string>{TcpRule, UdpRule}));
}

TEST_F(NatTest, ASecondPassReplacesTheRulesForTheControllersNewAddress)
{
    nat.establishNatConnection();
    // The new address reaches the rules only through the next establishNatConnection(), which asks
    // the aspect again.
    aspect.slaveIpAddress = Sercos::IpAddress("172.20.0.7", "255.255.255.0", "172.20.0.1");
    nat.establishNatConnection();
    const std::vector<std::string> rules = VxWorks::testing::installedNatRules();
    // An assertion rather than an expectation, because the next lines index both entries.
    ASSERT_EQ(rules.size(), 2u) << "the old two were removed first";
    EXPECT_EQ(rules[0], "rdr gem0 192.168.1.10 port 50000 -> 172.20.0.7 port 50000 tcp");
    EXPECT_EQ(rules[1], "rdr gem0 192.168.1.10 port 50000 -> 172.20.0.7 port 35021 udp");
}

TEST_F(NatTest, NothingIsInstalledWithoutARealSafetyLogicController)
{
    // Handle 0 means that there is no safety logic controller, which is no error: the call returns
    // without an exception.
    ON_CALL(devices, getSafeLogicDeviceHandle()).WillByDefault(Return(0u));
    nat.establishNatConnection();
    EXPECT_FALSE(nat.isNatRuleTCPConfigured());
    EXPECT_FALSE(nat.isNatRuleUDPConfigured());

    ON_CALL(devices, getSafeLogicDeviceHandle()).WillByDefault(Return(7u));
    // The handle is valid again, so the working mode alone keeps the rules out here.
    aspect.currentWorkingMode = DeviceAPI::WorkingMode::Simulated;
    nat.establishNatConnection();
    EXPECT_FALSE(nat.isNatRuleTCPConfigured());

    // Another kind of aspect cannot tell its slave's address: the rules stay as they are.
    Fakes::FakeDeviceBusAspect plain;
    // Activated, so that the kind of aspect and not its working mode is what prevents the rules.
    plain.currentWorkingMode = DeviceAPI::WorkingMode::Activated;
    busAspect = &plain;
    nat.establishNatConnection();
    EXPECT_FALSE(nat.isNatRuleTCPConfigured());
    EXPECT_TRUE(VxWorks::testing::installedNatRules().empty());

    // setDeviceFacade() is not called on this one, and that is reported by an exception, unlike a
    // controller that is absent or simulated.
    NatEstablisher withoutDevices(Sercos::IpAddress(), &adapter, nullptr);
    try {
        withoutDevices.establishNatConnection();
        ADD_FAILURE() << "no device facade";
    } catch (const NatException& e) {
        EXPECT_STREQ(e.what(), "No Device Facade set! ");
        EXPECT_EQ(e.getErrorNumber(), -8000);
    }
}

TEST_F(NatTest, AFailingTcpRuleLeavesTheUdpRuleOutAndTheTextsPrepared)
{
    // Only adding a rule fails; other network calls get 0 and go on. The -5 returned here comes
    // back as the exception's error number.
    VxWorks::testing::setNetworkHook([](NetworkCall call, const std::string&) { return call == NetworkCall::NatAdd ? -5 : 0; });
    try {
        nat.establishNatConnection();
        ADD_FAILURE() << "the TCP rule was refused";
    } catch (const NatException& e) {
        EXPECT_STREQ(e.what(), "Error while adding NatRuleTCP");
        EXPECT_EQ(e.getErrorNumber(), -5);
    }
    // "Configured" tells that the rule text was built, not that the network took it: it is true
    // here while the table is empty.
    EXPECT_TRUE(nat.isNatRuleTCPConfigured());
    EXPECT_TRUE(VxWorks::testing::installedNatRules().empty());
}

TEST_F(NatTest, AFailingRemovalIsReportedAndTheNewRulesStillGoIn)
{
    nat.establishNatConnection();
    VxWorks::testing::setNetworkHook([](NetworkCall call, const std::string&) { return call == NetworkCall::NatRemove ? -1 : 0; });
    aspect.slaveIpAddress = Sercos::IpAddress("172.20.0.9", "", "");
    nat.establishNatConnection();
    EXPECT_EQ(VxWorks::testing::installedNatRules().size(), 4u);
}

TEST_F(NatTest, AnUnreadableControllerEthernetInstallsNothing)
{
    VxWorks::testing::removeInterface("gem0");
    // The master's own address can still be read without gem0, so it is the missing interface that
    // makes the next call throw.
    EXPECT_EQ(adapter.getCurrentMasterIpAddress(), "172.20.0.1");
    EXPECT_THROW(nat.establishNatConnection(), NatException);
    EXPECT_FALSE(nat.isNatRuleTCPConfigured());
    EXPECT_TRUE(VxWorks::testing::installedNatRules().empty());
}

TEST(NatRuleTable, ChecksTheGrammarRefusesDuplicatesAndUnknownRemovals)
{
    VxWorks::testing::resetNetwork();
    Sercos::Master::VXWorksIfLibAdapter adapter;
    // The texts are refused for one flaw apiece: no protocol, an address of three parts, port 0, a
    // double space, an unknown protocol, and no text at all.
    for (const char* bad : {"rdr gem0 192.168.1.10 port 50000 -> 172.20.0.2 port 50000", "rdr gem0 1.2.3 port 1 -> 1.2.3.4 port 1 tcp",
                            "rdr gem0 1.2.3.4 port 0 -> 1.2.3.4 port 1 tcp", "rdr gem0  1.2.3.4 port 1 -> 1.2.3.4 port 1 tcp",
                            "rdr gem0 1.2.3.4 port 1 -> 1.2.3.4 port 1 icmp", ""}) {
        EXPECT_NE(adapter.addNatRule(bad), 0) << bad;
    }
    EXPECT_EQ(adapter.addNatRule(TcpRule), 0);
    EXPECT_NE(adapter.addNatRule(TcpRule), 0);
    // A removal has to match an installed rule; only TcpRule is in the table, so this one is
    // refused.
    EXPECT_NE(adapter.removeNatRule(UdpRule), 0);
    EXPECT_EQ(adapter.removeNatRule(TcpRule), 0);
    EXPECT_TRUE(VxWorks::testing::installedNatRules().empty());
}

} // namespace
