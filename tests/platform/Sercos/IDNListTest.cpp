/*
 * Checks the list that packs IDNs one after another into a connection's data and hands out the
 * byte position of each. The fixture makes a fresh list for 100 IDNs and 1492 data bytes, so a
 * test starts empty. The tests cover mapping and look-up, refusals that must leave count and
 * length as they were, both limits, copying the numbers into a caller's buffer, and reading from
 * one thread while another maps.
 */
#include "Os/OsFacadeIf.hpp"
#include "Sercos/ConnectionConfigurationIDNList.hpp"
#include "Sercos/IDNExceptions.hpp"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <thread>
#include "common/TestFileScope.hpp"

namespace ZV_TEST_FILE_NAMESPACE {

using Sercos::IDN;

class IDNListTest : public ::testing::Test {
protected:
    Sercos::ConnectionConfigurationIDNList list{Os::OsFacade::getOsInterface(), 100, 1492};
};

TEST_F(IDNListTest, MapsInOrderAndReportsPositionsAndLengths)
{
    EXPECT_EQ(list.mapIDN(IDN::DriveControl, 2), 0);
    // A position is the sum of the lengths mapped before it: 0, then 2, then 2 + 4 = 6, with 2 + 4
    // + 2 = 8 bytes in total.
    EXPECT_EQ(list.mapIDN(IDN::SetPos, 4), 2);
    EXPECT_EQ(list.mapIDN(IDN::SetTorque, 2), 6);
    EXPECT_EQ(list.getTotalDataLength(), 8u);
    EXPECT_EQ(list.getIdnCount(), 3u);
    EXPECT_EQ(list.getDataPosition(IDN::SetPos), 2);
    EXPECT_EQ(list.getDataLength(IDN::SetPos), 4);
    EXPECT_EQ(list.getIdn(2), IDN::SetTorque);
    EXPECT_TRUE(list.hasIDN(IDN::SetTorque));
    EXPECT_FALSE(list.hasIDN(IDN::SetVel));
    EXPECT_THROW(list.getDataPosition(IDN::SetVel), Sercos::IDNNotFound);
    EXPECT_THROW(list.getDataLength(IDN::SetVel), Sercos::IDNNotFound);
    EXPECT_THROW(list.getIdn(3), Sercos::IDNNotFound);
    EXPECT_EQ(list.asString(), "S-0-0134[2] S-0-0047[4] S-0-0080[2]");
    list.clear();
    EXPECT_EQ(list.getTotalDataLength(), 0u);
    EXPECT_EQ(list.asString(), "(empty)");
    EXPECT_EQ(list.mapIDN(IDN::SetVel, 4), 0) << "positions start again after a clear";
}

TEST_F(IDNListTest, RefusedChangesChangeNothing)
{
    list.mapIDN(IDN::DriveControl, 2);
    // Run after a refusal, so that an exception thrown after a partial change to count or length
    // is noticed.
    const auto unchanged = [&] {
        EXPECT_EQ(list.getIdnCount(), 1u);
        EXPECT_EQ(list.getTotalDataLength(), 2u);
    };
    EXPECT_THROW(list.mapIDN(IDN::DriveControl, 2), Sercos::IDNExists);
    unchanged();
    EXPECT_THROW(list.mapIDN(IDN::SetPos, 0), Sercos::IDNInvalid);
    unchanged();
    // The limit counts what is already mapped: 2 + 1491 = 1493 is one byte too many, while 1490
    // fits further down.
    EXPECT_THROW(list.mapIDN(IDN::SetPos, 1491), Sercos::IDNSetDataFull);
    unchanged();
    list.disallowModification();
    EXPECT_FALSE(list.isModificationAllowed());
    EXPECT_THROW(list.mapIDN(IDN::SetPos, 4), Sercos::IDNSetModificationLocked);
    EXPECT_THROW(list.clear(), Sercos::IDNSetModificationLocked);
    unchanged();
    EXPECT_TRUE(list.hasIDN(IDN::DriveControl)) << "a locked list still answers";
    list.allowModification();
    EXPECT_EQ(list.mapIDN(IDN::SetPos, 1490), 2) << "exactly 1492 bytes fit";
    EXPECT_THROW(list.mapIDN(IDN::SetVel, 1), Sercos::IDNSetDataFull);
}

TEST_F(IDNListTest, HoldsAtMostItsNumberOfIdns)
{
    // The numbers differ because a repeated IDN would throw IDNExists, and one byte each keeps the
    // total at 100, far from the byte limit, so that only the count can refuse the next one.
    for (std::uint32_t i = 0; i < 100; ++i) {
        list.mapIDN(IDN::compose('P', 0, 100 + i, 0, 0), 1);
    }
    EXPECT_THROW(list.mapIDN(IDN::SetPos, 1), Sercos::IDNSetFull);
    EXPECT_EQ(list.getIdnCount(), 100u);
    EXPECT_EQ(list.getTotalDataLength(), 100u);
}

TEST_F(IDNListTest, CopyOutStaysWithinTheCallersBytes)
{
    for (std::uint32_t i = 0; i < 80; ++i) {
        list.mapIDN(IDN::compose('P', 0, 200 + i, 0, 0), 2);
    }
    // A PLC record of 260 bytes between two guard words.
    struct {
        std::uint32_t before = 0xA5A5A5A5u;
        std::array<std::uint32_t, 65> record{};
        std::uint32_t after = 0x5A5A5A5Au;
    } area;
    // The size is given in bytes: 260 / 4 = 65 of the 80 numbers fit, the last being 200 + 64 =
    // 264.
    EXPECT_EQ(list.copyIdnNumbers(area.record.data(), 260), 65u);
    EXPECT_EQ(area.before, 0xA5A5A5A5u);
    EXPECT_EQ(area.after, 0x5A5A5A5Au);
    EXPECT_EQ(area.record[0], IDN::compose('P', 0, 200, 0, 0).getIdnNumber());
    EXPECT_EQ(area.record[64], IDN::compose('P', 0, 264, 0, 0).getIdnNumber());

    std::array<std::uint32_t, 4> small{};
    EXPECT_EQ(list.copyIdnNumbers(small.data(), 7), 1u) << "only whole entries";
    EXPECT_EQ(list.copyIdnNumbers(nullptr, 100), 0u);
}

TEST_F(IDNListTest, ServesMappingAndReadingThreadsAtOnce)
{
    std::atomic<bool> done{false};
    std::thread reader([&] {
        while (!done.load()) {
            (void)list.asString();
            (void)list.getTotalDataLength();
            (void)list.hasIDN(IDN::SetPos);
        }
    });
    // The main thread maps while the reader queries; the reader is joined before the final length
    // check.
    for (std::uint32_t i = 0; i < 100; ++i) {
        list.mapIDN(IDN::compose('P', 0, 300 + i, 0, 0), 4);
    }
    done.store(true);
    reader.join();
    EXPECT_EQ(list.getTotalDataLength(), 400u);
}

} // namespace
