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

} // namespace DeviceAPI
