/*
 * Checks the IDN value type in its three forms: separate fields, one packed 32-bit number and
 * text. Fields and numbers are converted both ways, then the accepted and refused spellings are
 * parsed. Refused input has to leave the target as it was, whether it comes through init, a setter
 * or tryParse. The last test walks the catalogue and compares names and numbers in both
 * directions.
 */
#include "Sercos/IDN.hpp"
#include "Sercos/IDNExceptions.hpp"

#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>
#include "common/TestFileScope.hpp"

namespace ZV_TEST_FILE_NAMESPACE {

using Sercos::IDN;

TEST(IDN, FieldsAndNumberBothWays)
{
    IDN connectionLength;
    connectionLength.init('S', 0, 1050, 1, 5);
    // The instance fills the top byte and the element the next one: 1 and 5 give 0x0105, and 1050
    // is 0x41A in the low 12 bits.
    EXPECT_EQ(connectionLength.getIdnNumber(), 0x0105041Au);
    EXPECT_EQ(connectionLength.asString(), "S-0-1050.1.5");

    IDN logger;
    logger.init('P', 0, 1500, 0, 7);
    // The letter P sets bit 15: 0x8000 + 1500 (0x5DC) = 0x85DC, with element 7 in the byte above.
    EXPECT_EQ(logger.getIdnNumber(), 0x000785DCu);
    EXPECT_EQ(logger.asString(), "P-0-1500.0.7");

    const IDN fromNumber(0x000785DCu);
    EXPECT_EQ(fromNumber.getTypeLetter(), 'P');
    EXPECT_EQ(fromNumber.getParameterSet(), 0u);
    EXPECT_EQ(fromNumber.getNumber(), 1500u);
    EXPECT_EQ(fromNumber.getStructureInstance(), 0u);
    EXPECT_EQ(fromNumber.getStructureElement(), 7u);
    EXPECT_EQ(IDN::parse("S-0-1050.1.5").getIdnNumber(), 0x0105041Au);
    EXPECT_EQ(IDN::parse("P-0-1500.0.7"), logger);

    IDN highest;
    // Each field at its maximum fills all 32 bits and gives a text of 16 characters, which
    // MaxTextLength has to cover.
    highest.init('P', 7, 4095, 255, 255);
    EXPECT_EQ(highest.getIdnNumber(), 0xFFFFFFFFu);
    EXPECT_EQ(highest.asString(), "P-7-4095.255.255");
    EXPECT_LE(highest.asString().size(), IDN::MaxTextLength);
}

TEST(IDN, TextFormsAndCatalogueNamesParse)
{
    EXPECT_EQ(IDN::DriveControl.asString(), "S-0-0134");
    std::ostringstream shown;
    shown << IDN::SetPos;
    EXPECT_EQ(shown.str(), "S-0-0047");
    // Leading zeros and a .0.0 suffix make no difference, and a catalogue name is accepted as
    // well.
    for (const char* text : {"S-0-134", "S-0-0134", "S-0-0134.0.0", "DriveControl"}) {
        EXPECT_EQ(IDN::parse(text), IDN::DriveControl) << text;
    }
    // Among these are values one past their range (set 8, number 4096, instance or element 256),
    // half a suffix, a trailing dot and a lower-case letter.
    for (const char* text : {"", "S", "X-0-0134", "S-8-0134", "S-0-4096", "S-0-1050.256.1", "S-0-1050.1.256",
                             "S-0-1050.1", "S-0-1050.1.5.", "S--1050", "s-0-0134", "S-0-12a", "NoSuchName"}) {
        IDN idn = IDN::DriveStatus;
        EXPECT_FALSE(IDN::tryParse(text, idn)) << text;
        EXPECT_EQ(idn, IDN::DriveStatus) << "a refused text changes nothing";
        EXPECT_THROW(IDN::parse(text), Sercos::IDNInvalid) << text;
    }
}

TEST(IDN, RefusedFieldsLeaveTheIdnUnchanged)
{
    struct Case {
        char letter;
        std::uint32_t set, number, instance, element;
    };
    const Case refused[] = {{'X', 0, 1, 0, 0}, {'s', 0, 1, 0, 0}, {'S', 8, 1, 0, 0},
                            {'S', 0, 4096, 0, 0}, {'P', 0, 1, 256, 0}, {'P', 0, 1, 0, 256}};
    for (const Case& c : refused) {
        IDN idn = IDN::ActPos;
        EXPECT_THROW(idn.init(c.letter, c.set, c.number, c.instance, c.element), Sercos::IDNInvalid)
            << c.letter << ' ' << c.set << ' ' << c.number << ' ' << c.instance << ' ' << c.element;
        EXPECT_EQ(idn, IDN::ActPos);
    }
    IDN idn = IDN::compose('S', 0, 1507, 0, 130);
    idn.setStructureInstance(3);
    EXPECT_EQ(idn.asString(), "S-0-1507.3.130");
    EXPECT_THROW(idn.setStructureInstance(256), Sercos::IDNInvalid);
    EXPECT_THROW(idn.setStructureElement(256), Sercos::IDNInvalid);
    EXPECT_EQ(idn.asString(), "S-0-1507.3.130");
}

TEST(IDN, CatalogueHasEveryNameOnceWithItsStandardNumber)
{
    std::set<std::string> names;
    std::set<std::uint32_t> numbers;
    for (const IDN::CatalogueEntry& entry : IDN::catalogue()) {
        // insert reports false for a duplicate; a number listed twice would also leave nameOf with
        // two possible answers.
        EXPECT_TRUE(names.insert(entry.name).second) << entry.name;
        EXPECT_TRUE(numbers.insert(entry.idnNumber).second) << entry.name;
        EXPECT_STREQ(IDN::nameOf(IDN(entry.idnNumber)), entry.name);
    }
    // A few standard numbers the bus depends on.
    EXPECT_EQ(IDN::DriveControl.getIdnNumber(), 134u);
    EXPECT_EQ(IDN::DriveStatus.getIdnNumber(), 135u);
    EXPECT_EQ(IDN::DiagnosticNumber.getIdnNumber(), 390u);
    EXPECT_EQ(IDN::ResetClass1Diagnostic.getIdnNumber(), 99u);
    EXPECT_EQ(IDN::SercosAddressParameter.getIdnNumber(), 1040u);
    EXPECT_EQ(IDN::ActivateNetworkSettings.getIdnNumber(), 1048u);
    EXPECT_EQ(IDN::VendorCode.asString(), "S-0-1300.0.3");
    EXPECT_EQ(IDN::nameOf(IDN(0x7FFFu)), nullptr);
}

} // namespace
