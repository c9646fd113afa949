// The IO-parameter read the debug component's shell functions use, over the IO manager
// stand-in: the first connector of the type, its parameter, and each refusal with its text.

#include "GeneratedSources/Cds/Components/ZavudeVivuruSercosHardMaster/ZavudeVivuruSercosHardMasterComponent.hpp"
#include "Runtime/IoManager.hpp"
#include "Util/Exceptions.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>

#include "common/TestFileScope.hpp"

namespace ZV_TEST_FILE_NAMESPACE {

namespace Component = Cds::Components::ZavudeVivuruSercosHardMaster;

// Each test puts an IO manager behind the component's frame pointer, fills an IoConfiguration with
// connectors and parameters, hands it over with configure and then reads by connector type and
// parameter id. Reads that must succeed are called directly, so a throw fails the test; refusals
// go through failureOf, which turns the exception into its text. The frame pointer lives outside
// the fixture, so it is set before each test and cleared afterwards.
constexpr std::uint16_t DriveType = 0x8103;
constexpr std::uint16_t OtherType = 0x8000;

class ReadParameterFromDeviceType : public ::testing::Test {
protected:
    ReadParameterFromDeviceType() { Component::Frame::pICmpIoMgr = &io; }
    // io dies with the fixture but the pointer does not; left set, it would lead a later user to a
    // destroyed manager.
    ~ReadParameterFromDeviceType() override { Component::Frame::pICmpIoMgr = nullptr; }

    // An unrelated connector first, then two of the type: the first of them is the one read.
    void configureTwoDevices()
    {
        Runtime::IoConfiguration configuration;
        const std::size_t other = configuration.addConnector(OtherType);
        // Id 7 exists on all three connectors with different values, so the value read tells which
        // connector was used.
        configuration.addIntParameter(other, 7, 0x11111111u);
        const std::size_t first = configuration.addConnector(DriveType);
        configuration.addIntParameter(first, 7, 0xA1B2C3D4u);
        // Two bytes long, unlike the others; the test with the oversized buffer depends on that.
        configuration.addIntParameter(first, 8, 0x0102u, 2);
        const std::size_t second = configuration.addConnector(DriveType);
        configuration.addIntParameter(second, 7, 0x22222222u);
        // Id 9 exists on the second connector of the type only, to show that the search does not
        // go on past the first.
        configuration.addIntParameter(second, 9, 0x33333333u);
        io.configure(configuration);
    }

    // The message of what the read throws; empty when it throws nothing.
    std::string failureOf(unsigned type, unsigned id, void* buffer, unsigned size)
    {
        // Any other exception type passes through and fails the test.
        try {
            Component::readParameterFromDeviceType(type, id, buffer, size);
        } catch (const Util::Exception& e) {
            return e.what();
        }
        return {};
    }

    Runtime::IoManager io;
};

TEST_F(ReadParameterFromDeviceType, ReadsTheParameterOfTheFirstConnectorOfThatType)
{
    configureTwoDevices();
    std::uint32_t value = 0;
    Component::readParameterFromDeviceType(DriveType, 7, &value, sizeof value);
    EXPECT_EQ(value, 0xA1B2C3D4u);
    // Two bytes asked of a four-byte parameter: stored low byte first as D4 C3 B2 A1, its first
    // two bytes read as 0xC3D4.
    std::uint16_t low = 0;
    Component::readParameterFromDeviceType(DriveType, 7, &low, sizeof low);
    EXPECT_EQ(low, 0xC3D4u);
}

TEST_F(ReadParameterFromDeviceType, EachRefusalThrowsItsTextAndLeavesTheBufferAlone)
{
    configureTwoDevices();
    struct Case {
        const char* what;
        unsigned type;
        unsigned id;
        const char* message;
    };
    // 0x18103 cut to 16 bits would be 0x8103, which is DriveType, so this case fails if the type
    // is narrowed before the comparison.
    const Case cases[] = {
        {"no connector of the type", 0x8102, 7, "Device handle not found"},
        {"a type wider than a connector type", 0x18103, 7, "Device handle not found"},
        {"a parameter only a later connector of the type has", DriveType, 9, "Parameter handle not found"},
        {"no such parameter", DriveType, 1000, "Parameter handle not found"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A pattern that no configured parameter holds, so even a partial write would show.
        std::uint32_t buffer = 0x5A5A5A5Au;
        EXPECT_EQ(failureOf(c.type, c.id, &buffer, sizeof buffer), c.message);
        EXPECT_EQ(buffer, 0x5A5A5A5Au);
    }
}

TEST_F(ReadParameterFromDeviceType, WithoutAConfigurationOrAnIoManagerTheConnectorListIsNotFound)
{
    // The manager is installed here but not yet configured; further down it is configured but no
    // longer installed. Both give the same text.
    std::uint32_t buffer = 0;
    EXPECT_EQ(failureOf(DriveType, 7, &buffer, sizeof buffer), "ConnectorList not found");
    configureTwoDevices();
    Component::Frame::pICmpIoMgr = nullptr;
    EXPECT_EQ(failureOf(DriveType, 7, &buffer, sizeof buffer), "ConnectorList not found");
}

TEST_F(ReadParameterFromDeviceType, AParameterWithoutValueIsAFailedRead)
{
    Runtime::IoConfiguration configuration;
    const std::size_t device = configuration.addConnector(DriveType);
    // The connector and the parameter are both found, so the refusal comes from the read itself
    // and not from a lookup.
    configuration.addParameter(device, 7, nullptr, 0);
    io.configure(configuration);
    std::uint32_t buffer = 0;
    EXPECT_EQ(failureOf(DriveType, 7, &buffer, sizeof buffer), "Read parameter failed");
}

TEST_F(ReadParameterFromDeviceType, ABufferLargerThanTheParameterGetsItsBytesThenZeros)
{
    configureTwoDevices();
    std::array<std::uint8_t, 8> buffer{};
    // Filled with a non-zero byte so that the six trailing zeros must have been written by the
    // read.
    buffer.fill(0xEE);
    Component::readParameterFromDeviceType(DriveType, 8, buffer.data(), static_cast<unsigned>(buffer.size()));
    EXPECT_EQ(buffer, (std::array<std::uint8_t, 8>{0x02, 0x01, 0, 0, 0, 0, 0, 0}));
}

TEST_F(ReadParameterFromDeviceType, ANullBufferIsRefusedUnlessNothingIsAsked)
{
    configureTwoDevices();
    EXPECT_EQ(failureOf(DriveType, 7, nullptr, 4), "Buffer is null");
    // With size 0 the null pointer is accepted, and failureOf returns its empty text for no
    // exception.
    EXPECT_EQ(failureOf(DriveType, 7, nullptr, 0), "");
}

} // namespace ZV_TEST_FILE_NAMESPACE
