/*
 * Checks how an IP address is parsed, printed and turned into parameter images, and how the
 * provider hands out slave addresses from the master's subnet. The provider tests go through the
 * real adapter, which reads the interface "pli0" of the test network. A test therefore sets up
 * that interface first and builds the provider after it. Every address the provider hands out or
 * registers joins its pool, beside the master's own.
 */
#include "DeviceAPI/DeviceApiException.hpp"
#include "Sercos/IpAddressProvider.hpp"
#include "Sercos/Master/SercosPhysicalSlaveException.hpp"
#include "Sercos/Master/VXWorksIfLibAdapter.hpp"
#include "VxWorks/testing/NetworkTestHooks.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/TestFileScope.hpp"

namespace ZV_TEST_FILE_NAMESPACE {

using Sercos::IpAddress;
using Sercos::IpAddressProvider;

// Joins address, netmask and gateway with slashes. A part that is not set leaves its place blank,
// so a trailing slash means there is no gateway.
std::string text(const IpAddress& address)
{
    return address.getIpAsString() + "/" + address.getNetmaskAsString() + "/" + address.getGatewayAsString();
}

TEST(SercosIpAddress, BuildsTheImagesOfTheIpParameters)
{
    const IpAddress address("172.20.0.5", "255.255.255.0", "172.20.0.1");
    const std::vector<unsigned char> ip{4, 0, 4, 0, 0xAC, 0x14, 0x00, 0x05};
    const std::vector<unsigned char> mask{4, 0, 4, 0, 0xFF, 0xFF, 0xFF, 0x00};
    const std::vector<unsigned char> gateway{4, 0, 4, 0, 0xAC, 0x14, 0x00, 0x01};
    EXPECT_EQ(address.getIpVarIdn(), ip);
    EXPECT_EQ(address.getNetmaskVarIdn(), mask);
    EXPECT_EQ(address.getGatewayVarIdn(), gateway);
    EXPECT_EQ(IpAddress().getIpVarIdn(), (std::vector<unsigned char>{4, 0, 4, 0, 0, 0, 0, 0}));
    EXPECT_EQ(address.convertToIpIdn(0xAC140001u), IpAddress("172.20.0.1", "", "").getIpVarIdn());
}

// An octet of 256 is refused in the address and in the gateway alike, while a missing last octet
// is taken as 0.
TEST(SercosIpAddress, ReadsTextAsTheDeviceIpAddressDoes)
{
    EXPECT_THROW(IpAddress("172.20.0.256", "", ""), DeviceAPI::DeviceApiDataTypeException_StringRepresentsNoIpAddress);
    EXPECT_THROW(IpAddress("", "", "1.2.3.256"), DeviceAPI::DeviceApiDataTypeException_StringRepresentsNoIpAddress);
    EXPECT_EQ(text(IpAddress("172.20.0", "255.255.255.255", "")), "172.20.0.0/255.255.255.255/");
    EXPECT_EQ(text(IpAddress("0.0.0.0", "", "")), "//") << "an address not set prints as nothing";
}

// The network is shared by all tests, so it is reset before and after each one; a changed or
// removed interface would otherwise reach the next test.
class ProviderTest : public ::testing::Test {
protected:
    ProviderTest() { VxWorks::testing::resetNetwork(); }
    ~ProviderTest() override { VxWorks::testing::resetNetwork(); }

    Sercos::Master::VXWorksIfLibAdapter adapter;
};

TEST_F(ProviderTest, HandsOutTheSubnetFromNetworkPlusOneWithTheMasterAsGateway)
{
    IpAddressProvider provider(adapter);
    EXPECT_EQ(text(provider.getMasterIp()), "172.20.0.1/255.255.255.0/");
    EXPECT_EQ(text(provider.requestSlaveIp()), "172.20.0.2/255.255.255.0/172.20.0.1");
    EXPECT_EQ(text(provider.requestSlaveIp()), "172.20.0.3/255.255.255.0/172.20.0.1");
    EXPECT_EQ(text(provider.requestSlaveIp()), "172.20.0.4/255.255.255.0/172.20.0.1");

    provider.releaseAllSlaveIps();
    EXPECT_EQ(provider.getPoolSize(), 1u);
    EXPECT_EQ(provider.requestSlaveIp().getIpAsString(), "172.20.0.2");
}

TEST_F(ProviderTest, SkipsManualAddressesAndRefusesAddressesInUse)
{
    IpAddressProvider provider(adapter);
    provider.addManuallyConfiguredIpAddressToThePool(IpAddress("172.20.0.3", "255.255.255.0", "172.20.0.1"));
    EXPECT_EQ(provider.requestSlaveIp().getIpAsString(), "172.20.0.2");
    EXPECT_EQ(provider.requestSlaveIp().getIpAsString(), "172.20.0.4");

    EXPECT_THROW(provider.addManuallyConfiguredIpAddressToThePool(IpAddress("172.20.0.1", "255.255.0.0", "")),
                 Sercos::Master::SercosPhysicalSlaveException_IpAlreadyInUseBySercosMaster);
    // The same address with another netmask is the same address.
    EXPECT_THROW(provider.addManuallyConfiguredIpAddressToThePool(IpAddress("172.20.0.2", "255.0.0.0", "")),
                 Sercos::Master::SercosPhysicalSlaveException_IpAlreadyInUseByOtherSlave);
    // The master, the manual .3 and the handed out .2 and .4; the two refused addresses added
    // nothing.
    EXPECT_EQ(provider.getPoolSize(), 4u);
}

TEST_F(ProviderTest, AMasterInsideTheSubnetIsSkippedAndTheSubnetEndsBeforeItsBroadcast)
{
    VxWorks::testing::setInterface("pli0", "172.20.0.10", 0xFFFFFFF0u); // 172.20.0.0/28
    IpAddressProvider provider(adapter);
    std::vector<std::string> handedOut;
    try {
        for (int i = 0; i < 20; ++i) {
            handedOut.push_back(provider.requestSlaveIp().getIpAsString());
        }
        ADD_FAILURE() << "a /28 has no room for 20 slaves";
    } catch (const Sercos::Master::SercosPhysicalSlaveException_ProfileNrtFailed&) {
        // Reported per slave by the IP assignment, as a failed profile.
    }
    ASSERT_EQ(handedOut.size(), 13u) << "1 to 14 without the master's 10";
    EXPECT_EQ(handedOut.front(), "172.20.0.1");
    EXPECT_EQ(handedOut[8], "172.20.0.9");
    EXPECT_EQ(handedOut[9], "172.20.0.11");
    EXPECT_EQ(handedOut.back(), "172.20.0.14");
}

TEST_F(ProviderTest, AnUnreadablePortGivesTheDefaults)
{
    VxWorks::testing::removeInterface("pli0");
    const IpAddress config = adapter.getCurrentSercosMasterIpConfig();
    EXPECT_EQ(text(config), "172.20.0.1/255.255.255.0/");
    VxWorks::testing::setInterface("pli0", "10.1.2.3", 0xFFFF0000u);
    EXPECT_EQ(adapter.getCurrentSercosMasterGateway(), "0.0.0.0");
    EXPECT_EQ(text(adapter.getCurrentSercosMasterIpConfig()), "10.1.2.3/255.255.0.0/");
    IpAddressProvider provider(adapter);
    EXPECT_EQ(text(provider.requestSlaveIp()), "10.1.0.1/255.255.0.0/10.1.2.3");
}

} // namespace
