#include "DeviceAPI/DeviceApiResult.hpp"

#include "Util/Trace.hpp"

#include <algorithm>
#include <array>
#include <cstddef>

namespace DeviceAPI {

namespace {

constexpr int TraceInstance = 4;

struct Translation {
    int coSeMaError;
    std::int32_t code;
};

struct Meaning {
    std::int32_t code;
    const char* text;
};

// Every error the hardware manager is known to return, with its device-layer code. Most
// rows follow the rule 0xG0NN -> -(G * 1000 + NN), NN read as hexadecimal, but not all,
// so the table is written out rather than computed. Sorted by error at compile time, so
// the first translation (possibly in the motion task) neither builds nor allocates.
constexpr std::array<Translation, 65> unsortedTable{{
    {0, 0},           {-7011, -7011},   {-304, -304},     {-7103, -7103},   {1, -900},        {9, -909},
    {0x1001, -1001},  {0x1009, -1009},  {0x2001, -2001},  {0x2002, -2002},  {0x2003, -2003},  {0x2004, -2004},
    {0x2005, -2005},  {0x3002, -3002},  {0x3003, -3003},  {0x3004, -3004},  {0x3005, -3005},  {0x4001, -4001},
    {0x4002, -4002},  {0x4003, -4003},  {0x4004, -4004},  {0x4005, -4005},  {0x5001, -5001},  {0x5002, -5002},
    {0x5003, -5003},  {0x7101, -7020},  {0x7102, -7102},  {0x7103, -7103},  {0x7104, -7104},  {0x7105, -7105},
    {0x7106, -7106},  {0x20009, -304},  {-305, -305},     {0x5004, -5004},  {0x5005, -5005},  {0x6001, -6001},
    {0x6002, -6002},  {0x6003, -6003},  {0x6004, -6004},  {0x6005, -6005},  {0x7002, -7002},  {0x7003, -7003},
    {0x7004, -7004},  {0x7005, -7005},  {0x7006, -7006},  {0x7007, -7007},  {0x7008, -7008},  {0x7009, -7009},
    {0x700A, -7010},  {0x700B, -7011},  {0x700C, -7012},  {0x700D, -7013},  {0x700E, -7014},  {0x700F, -7015},
    {0x7010, -7016},  {0x7011, -7017},  {0x7012, -7018},  {0x7013, -7019},  {0x7107, -7107},  {0x7108, -7108},
    {0x7109, -7109},  {0x710A, -7110},  {0x20003, -302},  {0x20036, -303},  {299, 299},
}};

constexpr std::array<Translation, unsortedTable.size()> sortByError(std::array<Translation, unsortedTable.size()> table)
{
    std::sort(table.begin(), table.end(),
              [](const Translation& a, const Translation& b) { return a.coSeMaError < b.coSeMaError; });
    return table;
}

constexpr std::array<Translation, unsortedTable.size()> table = sortByError(unsortedTable);

constexpr bool errorsAreUnique()
{
    for (std::size_t i = 1; i < table.size(); ++i) {
        if (table[i - 1].coSeMaError == table[i].coSeMaError) {
            return false;
        }
    }
    return true;
}
static_assert(errorsAreUnique(), "each hardware-manager error has one translation");

// What the codes of the hardware manager's errors mean where the device layer gives them
// no name of its own. The reference of the externals reads these rows as the meanings of
// the device components' codes, and the shell prints them beside a service channel's
// result: one text for both.
constexpr Meaning hardwareManagerMeanings[] = {
    {-302, "the service channel's handshake timed out"},
    {-303, "the service channel works from CP2 on"},
    {-304, "the service channel is busy"},
    {-909, "the hardware manager's error 9"},
    {-1009, "element 0 cannot be accessed"},
    {-2001, "the IDN has no name"},
    {-2002, "the name is too short"},
    {-2003, "the name is too long"},
    {-2004, "the name is read-only"},
    {-2005, "the name is write-protected in this phase"},
    {-3002, "the attribute is too short"},
    {-3003, "the attribute is too long"},
    {-3004, "the attribute is read-only"},
    {-3005, "the attribute is write-protected in this phase"},
    {-4001, "the IDN has no unit"},
    {-4002, "the unit is too short"},
    {-4003, "the unit is too long"},
    {-4004, "the unit is read-only"},
    {-4005, "the unit is write-protected in this phase"},
    {-5001, "the IDN has no minimum"},
    {-5002, "the minimum is too short"},
    {-5003, "the minimum is too long"},
    {-5004, "the minimum is read-only"},
    {-5005, "the minimum is write-protected in this phase"},
    {-6001, "the IDN has no maximum"},
    {-6002, "the maximum is too short"},
    {-6003, "the maximum is too long"},
    {-6004, "the maximum is read-only"},
    {-6005, "the maximum is write-protected in this phase"},
    {-7002, "the operation data is too short"},
    {-7003, "the operation data is too long"},
    {-7004, "the operation data is read-only"},
    {-7005, "the operation data is write-protected in this phase"},
    {-7006, "the value is below the minimum"},
    {-7007, "the value is above the maximum"},
    {-7008, "the operation data is invalid"},
    {-7009, "the operation data is protected by a password"},
    {-7010, "the operation data is write-protected: it is configured cyclically"},
    {-7011, "invalid indirect addressing"},
    {-7012, "the operation data is write-protected by other settings"},
    {-7013, "the hardware manager's error 0x700D"},
    {-7014, "the hardware manager's error 0x700E"},
    {-7015, "the hardware manager's error 0x700F"},
    {-7016, "the procedure command is already active"},
    {-7017, "the procedure command cannot be interrupted"},
    {-7018, "the procedure command cannot be run now"},
    {-7019, "the procedure command cannot be run with these parameters"},
    {-7020, "the hardware manager's error 0x7101"},
    {-7102, "the hardware manager's error 0x7102"},
    {-7103, "the hardware manager's error 0x7103"},
    {-7104, "the hardware manager's error 0x7104"},
    {-7105, "the hardware manager's error 0x7105"},
    {-7106, "the hardware manager's error 0x7106"},
    {-7107, "the hardware manager's error 0x7107"},
    {-7108, "the hardware manager's error 0x7108"},
    {-7109, "the hardware manager's error 0x7109"},
    {-7110, "the hardware manager's error 0x710A"},
};

// Every code a translation gives has a meaning: a row above or a name of the device layer.
constexpr bool everyTranslationHasAMeaning()
{
    for (const Translation& row : unsortedTable) {
        bool found = row.code == DeviceApiResult::Success || row.code == DeviceApiResult::ResultNotSet ||
                     row.code == DeviceApiResult::InvalidIdn || row.code == DeviceApiResult::DeviceIndexInvalid ||
                     row.code == DeviceApiResult::HardwareManagerBusy;
        for (const Meaning& meaning : hardwareManagerMeanings) {
            found = found || meaning.code == row.code;
        }
        if (!found) {
            return false;
        }
    }
    return true;
}
static_assert(everyTranslationHasAMeaning(), "each translated hardware-manager error has a meaning");

} // namespace

DeviceApiResult::Type DeviceApiResult::translateCoSeMaErrorToErrorCode(int coSeMaError) noexcept
{
    const auto found = std::lower_bound(table.begin(), table.end(), coSeMaError,
                                        [](const Translation& row, int error) { return row.coSeMaError < error; });
    if (found != table.end() && found->coSeMaError == coSeMaError) {
        return static_cast<Type>(found->code);
    }
    ZV_TRACE_ERROR(TraceInstance) << "translateCoSeMaErrorToErrorCode: ";
    return UnknownHardwareManagerError;
}

const char* DeviceApiResult::hardwareManagerErrorMeaning(std::int32_t code) noexcept
{
    for (const Meaning& meaning : hardwareManagerMeanings) {
        if (meaning.code == code) {
            return meaning.text;
        }
    }
    return nullptr;
}

} // namespace DeviceAPI
