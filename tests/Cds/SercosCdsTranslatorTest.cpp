// The bus state and phase as the PLC sees them, both ways, refused values included.

#include "Cds/SercosCdsTranslator.hpp"
#include "common/TestFileScope.hpp"

#include <gtest/gtest.h>

#include <climits>
#include <string>

namespace ZV_TEST_FILE_NAMESPACE {

using Cds::SercosCdsTranslator;
using Phase = Sercos::Master::PhaseNumerical::Type;

// Checks the translation between the bus master's phase numbers and the values the PLC uses, in
// both directions. The first three tests walk tables of input and expected output and run accepted
// and refused values through the same loop, because refusalOf turns a thrown text into a value
// that can be compared. The last test ties the lookup tables and their masks to the translating
// functions by a round trip.
constexpr int Refused = 999;

// Only a std::string counts as a refusal. An exception of another type passes through and fails
// the test, so a change of the thrown type is noticed here.
template <typename F>
std::string refusalOf(F&& call)
{
    try {
        call();
    } catch (const std::string& text) {
        return text;
    }
    return "accepted";
}

struct Row {
    int from;
    int to; // Refused: the call throws
};

TEST(SercosCdsTranslator, StatesOfTheBusMasterBecomeThePlcStatesAndOthersAreRefused)
{
    const Row rows[] = {{-5, 11}, {-4, Refused}, {-3, Refused}, {-2, 10}, {-1, -1}, {0, 0},       {1, 1},
                        {2, 2},   {3, 3},        {4, 4},        {5, Refused}, {-6, Refused}, {INT_MIN, Refused},
                        {INT_MAX, Refused}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.from);
        if (row.to == Refused) {
            EXPECT_EQ(refusalOf([&] { SercosCdsTranslator::translateStateEnumToPlc(static_cast<Phase>(row.from)); }),
                      "State value not valid!\n");
        } else {
            EXPECT_EQ(SercosCdsTranslator::translateStateEnumToPlc(static_cast<Phase>(row.from)), row.to);
        }
    }
}

TEST(SercosCdsTranslator, PlcStatesBecomeTheBusMastersStatesAndOthersAreRefused)
{
    // The bus master's own numbers -2 and -5 are refused from the PLC, whose values for these two
    // states are 10 and 11.
    const Row rows[] = {{11, -5}, {10, -2},     {-1, -1},     {0, 0},       {1, 1},       {2, 2},
                        {3, 3},   {4, 4},       {5, Refused}, {6, Refused}, {9, Refused}, {12, Refused},
                        {-2, Refused}, {-5, Refused}, {INT_MIN, Refused}, {INT_MAX, Refused}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.from);
        if (row.to == Refused) {
            // This direction asks only that the value is refused; the text is left open.
            EXPECT_NE(refusalOf([&] { SercosCdsTranslator::translateStatePlcToEnum(row.from); }), "accepted");
        } else {
            EXPECT_EQ(SercosCdsTranslator::translateStatePlcToEnum(row.from), static_cast<Phase>(row.to));
        }
    }
}

TEST(SercosCdsTranslator, PhasesAreNrtToCp4UnchangedBothWaysAndNothingElse)
{
    // The states 10 and 11 have no counterpart here: -2 and -5 are states but not phases.
    const Row rows[] = {{-1, -1},     {0, 0},       {1, 1},       {2, 2},      {3, 3},            {4, 4},
                        {5, Refused}, {-2, Refused}, {-5, Refused}, {-3, Refused}, {INT_MIN, Refused},
                        {INT_MAX, Refused}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.from);
        if (row.to == Refused) {
            EXPECT_EQ(refusalOf([&] { SercosCdsTranslator::translatePhaseEnumToPlc(static_cast<Phase>(row.from)); }),
                      "Phase value not valid!\n");
            EXPECT_EQ(refusalOf([&] { SercosCdsTranslator::translatePhasePlcToEnum(row.from); }),
                      "Phase value not valid!\n");
        } else {
            EXPECT_EQ(SercosCdsTranslator::translatePhaseEnumToPlc(static_cast<Phase>(row.from)), row.to);
            EXPECT_EQ(SercosCdsTranslator::translatePhasePlcToEnum(row.from), static_cast<Phase>(row.to));
        }
    }
}

TEST(SercosCdsTranslator, MasksMarkExactlyTheEntriesThatTheTablesFill)
{
    // Bit i stands for phase i - 5: 0x3F9 has bits 0, 3 and 4 to 9 set, which are the phases -5,
    // -2 and -1 to 4.
    EXPECT_EQ(SercosCdsTranslator::StateToPlcMask, 0x3F9u);
    EXPECT_EQ(SercosCdsTranslator::StateFromPlcMask, 0x183Fu);
    for (std::size_t i = 0; i < SercosCdsTranslator::StateToPlc.size(); ++i) {
        if (((SercosCdsTranslator::StateToPlcMask >> i) & 1u) != 0u) {
            // Index 3, for example, holds PLC state 10 and must lead back to phase 3 - 5 = -2.
            EXPECT_EQ(SercosCdsTranslator::translateStatePlcToEnum(SercosCdsTranslator::StateToPlc[i]),
                      static_cast<Phase>(static_cast<int>(i) - 5));
        }
    }
}

} // namespace ZV_TEST_FILE_NAMESPACE
