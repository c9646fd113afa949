/*
 * Checks how an IP address, netmask and gateway pass between dotted text and 32-bit numbers. Text
 * is split into four parts, each part is read as a number from 0 to 255, and the first part
 * becomes the highest byte. Printing goes the other way, with the special case that zero prints as
 * empty text, which in turn parses to zero. A part that is out of range ends the construction with
 * an exception.
 */
#include "DeviceAPI/DeviceApiException.hpp"
#include "DeviceAPI/IpAddress.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "common/TestFileScope.hpp"

namespace ZV_TEST_FILE_NAMESPACE {

using DeviceAPI::IpAddress;
using Parts = std::vector<std::string>;

// The text of the exception a parse throws, "" when it parses.
std::string refusalOf(const std::string& text)
{
    // The netmask and gateway are left empty, which parses to zero, so a refusal can come only
    // from the text under test. An exception of another type is not caught here and fails the
    // calling test.
    try {
        IpAddress(text, "", "");
    } catch (const DeviceAPI::DeviceApiDataTypeException_StringRepresentsNoIpAddress& e) {
        EXPECT_EQ(e.getResultCode(), -75);
        return e.what();
    }
    return "";
}

TEST(DeviceIpAddress, SplitsIntoExactlyFourPartsRepeatingTheLastOne)
{
    struct Case {
        const char* text;
        Parts parts;
    };
    // Missing parts are filled with the last one found, so 1.2.3 ends in 3 twice. Surplus dots
    // stay inside the fourth part. An empty part between or after dots counts as a part of its
    // own, so the trailing dot in 1.2.3. gives an empty fourth part and not a second 3.
    const Case cases[] = {
        {"192.168.0.10", {"192", "168", "0", "10"}},
        {"1.2.3", {"1", "2", "3", "3"}},
        {"7", {"7", "7", "7", "7"}},
        {"", {"", "", "", ""}},
        {"1.2.3.4.5", {"1", "2", "3", "4.5"}},
        {"1..2.3", {"1", "", "2", "3"}},
        {"1.2.3.", {"1", "2", "3", ""}},
    };
    const IpAddress address;
    for (const Case& c : cases) {
        EXPECT_EQ(address.splitAtDots(c.text), c.parts) << c.text;
    }
}

TEST(DeviceIpAddress, ParsesTextTheWayTheCLibraryReadsEachComponent)
{
    struct Case {
        const char* text;
        std::uint32_t value;
    };
    // A prefix of 0x means hexadecimal and a leading 0 octal, so 0x0A.010.1.1 becomes 10.8.1.1.
    // Reading stops at the first character that does not fit, leading blanks and a plus sign are
    // accepted, and a part without digits counts as 0.
    const Case cases[] = {
        {"10.1.2.3", 0x0A010203u},
        {"255.255.255.0", 0xFFFFFF00u},
        {"1.2.3.4.5", 0x01020304u}, // the fourth part stops at its dot
        {"1.2.3", 0x01020303u},
        {"0x0A.010.1.1", 0x0A080101u},
        {"010.0.0.1", 0x08000001u}, // octal
        {"08.0.0.1", 0x00000001u},  // the octal read stops at the 8
        {"12abc.0.0.1", 0x0C000001u},
        {" 1.+2.3.4", 0x01020304u},
        {"a.b.c.d", 0u},
        {"", 0u},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(IpAddress(c.text, "", "").ipAddress, c.value) << c.text;
    }
}

TEST(DeviceIpAddress, RefusesComponentsOutOfRangeAndAWrongNumberOfParts)
{
    // 0x100 is 256 and so just past the limit, like the plain 256. The last text has more digits
    // than a 64-bit integer can hold and must be refused as well, not wrapped into the range.
    for (const char* bad : {"256.0.0.1", "1.2.3.256", "-1.0.0.0", "0x100.0.0.0", "99999999999999999999999.1.1.1"}) {
        EXPECT_EQ(refusalOf(bad), "Component value out of range!") << bad;
    }
    const IpAddress address;
    // The parts are passed in directly because splitting a text yields four of them, so a wrong
    // count cannot be reached through the constructor.
    for (const Parts& parts : {Parts{}, Parts{"1", "2", "3"}, Parts{"1", "2", "3", "4", "5"}}) {
        try {
            (void)address.convertToNumber(parts);
            ADD_FAILURE() << parts.size() << " parts were accepted";
        } catch (const DeviceAPI::DeviceApiDataTypeException_StringRepresentsNoIpAddress& e) {
            EXPECT_STREQ(e.what(), "Wrong number of components!");
        }
    }
}

TEST(DeviceIpAddress, AFailedPartEndsTheConstructionWhicheverFieldItIs)
{
    // The address is valid in both lines; the netmask fails in the first and the gateway in the
    // second, so all three fields get the same range check.
    EXPECT_THROW(IpAddress("1.2.3.4", "300.0.0.0", "1.1.1.1"), DeviceAPI::DeviceApiException);
    EXPECT_THROW(IpAddress("1.2.3.4", "255.0.0.0", "1.1.1.999"), DeviceAPI::DeviceApiException);
}

TEST(DeviceIpAddress, PrintsDottedDecimalAndNothingForZero)
{
    struct Case {
        std::uint32_t value;
        const char* text;
    };
    const Case cases[] = {
        {0u, ""},
        {1u, "0.0.0.1"},
        {0x0A010203u, "10.1.2.3"},
        {0xFFFFFF00u, "255.255.255.0"},
        {0xFFFFFFFFu, "255.255.255.255"},
        {0xAC140001u, "172.20.0.1"},
    };
    // The bytes are printed from the highest down: 0xAC140001 is AC, 14, 00, 01 and so 172.20.0.1.
    // Only the whole value zero prints as nothing; zero bytes in other values are printed, as in
    // 0.0.0.1.
    for (const Case& c : cases) {
        EXPECT_EQ(IpAddress::convertIntDataToDotSeperatedString(c.value), c.text) << c.value;
    }

    const IpAddress address("172.20.0.7", "255.255.255.0", "0.0.0.0");
    EXPECT_EQ(address.getIpAsString(), "172.20.0.7");
    EXPECT_EQ(address.getNetmaskAsString(), "255.255.255.0");
    EXPECT_EQ(address.getGatewayAsString(), "");

    const IpAddress empty("", "", "");
    EXPECT_EQ(empty.ipAddress, 0u);
    EXPECT_EQ(empty.netmask, 0u);
    EXPECT_EQ(empty.gateway, 0u);
    EXPECT_EQ(empty.getIpAsString() + "/" + empty.getNetmaskAsString() + "/" + empty.getGatewayAsString(), "//");
}

TEST(DeviceIpAddress, ResetClearsAllThreeAndPrintedTextParsesBack)
{
    IpAddress address("172.20.0.7", "255.255.255.0", "172.20.0.1");
    // The printed form is plain decimal without leading zeros, so reading it back cannot fall into
    // the octal case.
    const IpAddress copy(address.getIpAsString(), address.getNetmaskAsString(), address.getGatewayAsString());
    EXPECT_EQ(copy.ipAddress, address.ipAddress);
    EXPECT_EQ(copy.netmask, address.netmask);
    EXPECT_EQ(copy.gateway, address.gateway);

    address.resetIpAddress();
    EXPECT_EQ(address.ipAddress, 0u);
    EXPECT_EQ(address.netmask, 0u);
    EXPECT_EQ(address.gateway, 0u);
}

TEST(DeviceIpAddress, InvertsTheByteOrderOfAnAddressReadFromTheNetworkStack)
{
    // The bytes 01 00 A8 C0 become C0 A8 00 01. Doing it twice restores the value, so the same
    // call serves for both directions.
    EXPECT_EQ(IpAddress::invertReadIpData(0x0100A8C0u), 0xC0A80001u);
    EXPECT_EQ(IpAddress::convertIntDataToDotSeperatedString(IpAddress::invertReadIpData(0x0100A8C0u)), "192.168.0.1");
    EXPECT_EQ(IpAddress::invertReadIpData(IpAddress::invertReadIpData(0x12345678u)), 0x12345678u);
    EXPECT_EQ(IpAddress::invertReadIpData(0u), 0u);
}

} // namespace
