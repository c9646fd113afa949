/*
 * Turns error numbers of the Sercos hardware manager into device-layer codes, and codes into
 * English text. A translation is a binary search in a table sorted at compile time; a text is
 * found by walking two tables, first the device layer's own codes, then the mirrored
 * hardware-manager codes. Static assertions tie the tables together, so an error listed twice, or
 * a translated code without a meaning, stops the build. The tables are constants, so the functions
 * can be called in any order. Only describe builds a string; the other text functions return
 * pointers to literals.
 */
#include "DeviceAPI/DeviceApiResult.hpp"

#include "Util/Trace.hpp"

#include <algorithm>
#include <array>
#include <cstddef>

namespace DeviceAPI {

namespace {

constexpr int TraceInstance = 4;

// One row of the translation table. Several errors may give the same code (0x20009 and -304 both
// give -304), so the mapping cannot be reversed.
struct Translation {
    // The search key. It is signed because the table also holds negative errors, such as -305,
    // which translate to themselves.
    int coSeMaError;
    // A plain integer rather than DeviceApiResult::Type, since many codes, -2001 for one, have no
    // enumerator.
    std::int32_t code;
};

// A code with its text. The text is a string literal, so a pointer handed to a caller stays valid
// for the whole run and must not be freed.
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

// Works on its own copy of the rows, taken by value, because the constant source table cannot be
// reordered in place.
constexpr std::array<Translation, unsortedTable.size()> sortByError(std::array<Translation, unsortedTable.size()> table)
{
    // The order is ascending by signed error: negative errors first, then 0, 1, 9, 299, then
    // 0x1001 and up. The comparison must use the same field and direction as the search in
    // translateCoSeMaErrorToErrorCode, or that search would miss rows.
    std::sort(table.begin(), table.end(),
              [](const Translation& a, const Translation& b) { return a.coSeMaError < b.coSeMaError; });
    return table;
}

// Being constexpr, the sort runs during compilation and the finished rows are part of the program.
// New rows go into unsortedTable, at any position, with its size adjusted.
constexpr std::array<Translation, unsortedTable.size()> table = sortByError(unsortedTable);

// Relies on the sorted order: equal errors end up next to each other, so comparing neighbours
// finds every duplicate in one pass.
constexpr bool errorsAreUnique()
{
    // Starts at 1 because each step looks back at row i - 1.
    for (std::size_t i = 1; i < table.size(); ++i) {
        if (table[i - 1].coSeMaError == table[i].coSeMaError) {
            return false;
        }
    }
    return true;
}
// With two rows for one error, the search would return whichever the sort had put first, and
// std::sort does not promise an order among equal rows. A duplicate therefore fails the build.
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

// What the device layer's own codes mean, in the words the shell and the controller's log
// show beside a code (a failed device creation, a phase that could not be reached); the
// reference of the externals gives the codes' names.
constexpr Meaning deviceLayerMeanings[] = {
    {DeviceApiResult::InvalidDeviceHandle, "no device has that handle"},
    {DeviceApiResult::NoPhysicalSlaveConnected, "no slave on the bus is bound to the device"},
    {DeviceApiResult::DeviceInUse, "the device is in use"},
    {DeviceApiResult::MasterCommunicationTypeInvalid, "no such direction of cyclic data"},
    {DeviceApiResult::NoTopologicalAddressConfigured, "the device has no topological address configured"},
    {DeviceApiResult::TimeoutValueInvalid, "time-out value invalid"},
    {DeviceApiResult::NotInPhase2, "the bus is not in CP2"},
    {DeviceApiResult::SafeLogicalBusAspectRefused,
     "a safety logic controller is made only while the bus is below CP2"},
    {DeviceApiResult::SecondSafeLogicController, "there is a safety logic controller already"},
    {DeviceApiResult::SafeModuleIndexInUse, "a safe node on the device has that module index already"},
    {DeviceApiResult::SafeNodeNotCreated, "the safe node could not be made"},
    {DeviceApiResult::InvalidSafeDeviceHandle, "no safety device has that handle"},
    {DeviceApiResult::ConnectionNotAvailable, "the device's cyclic connection is not there"},
    {DeviceApiResult::NotInPhase4, "the bus is not in CP4"},
    {DeviceApiResult::CyclicDataLock, "the cyclic data could not be locked"},
    {DeviceApiResult::DriveNotEnabled, "the drive is not enabled"},
    {DeviceApiResult::DeviceIsConnectedToAxis, "the device is connected to an axis"},
    {DeviceApiResult::InvalidPositionResolution, "invalid position resolution"},
    {DeviceApiResult::DriveEnabled, "the drive is enabled"},
    {DeviceApiResult::InvalidGearValue, "invalid gear value"},
    {DeviceApiResult::StaticDeviceNotDeletable, "a static device cannot be deleted"},
    {DeviceApiResult::NoSercosAddressConfigured, "the device has no Sercos address configured"},
    {DeviceApiResult::UnidentifiedDeviceAddressingMode, "the device is addressed in no known way"},
    {DeviceApiResult::ConfigurationChangeNotAllowed,
     "the configuration cannot change in this phase of the bus or while the device is bound to its slave"},
    {DeviceApiResult::NoDeviceForTopologicalAddressFound, "no device at that topological address"},
    {DeviceApiResult::DeviceIsNotConnectedToAxis, "the device is connected to no axis"},
    {DeviceApiResult::ScalerChangeBlockedBySynchronousMotion,
     "the scaling cannot change while the axis is the master of a synchronous motion"},
    {DeviceApiResult::InvalidIncrementResolution, "invalid increment resolution"},
    {DeviceApiResult::EncoderDataNotValid, "the encoder's data are not valid"},
    {DeviceApiResult::EncoderCommunicationError, "the encoder reports a communication error"},
    {DeviceApiResult::EncoderSystemFaultBit17, "the encoder reports a system fault, bit 17"},
    {DeviceApiResult::EncoderSystemFaultBit0, "the encoder reports a system fault, bit 0"},
    {DeviceApiResult::EncoderInvalidBusDevice, "the encoder's bus device is not one it can read"},
    {DeviceApiResult::EncoderAlreadyConfigured, "the encoder is configured already"},
    {DeviceApiResult::InvalidFilterValue, "invalid filter value"},
    {DeviceApiResult::InvalidDeadTimeValue, "invalid dead time value"},
    {DeviceApiResult::DeviceInfoDoesNotMatchTypePlate, "the slave's type plate does not match the device"},
    {DeviceApiResult::CsvDataNotPrepared, "the drive's velocity set-point is not in its cyclic data"},
    {DeviceApiResult::ActualTorqueNotMapped, "the drive's torque is not in its cyclic data"},
    {DeviceApiResult::InvalidStallTorque, "invalid stall torque"},
    {DeviceApiResult::EncoderInitialisationTimedOut, "the encoder's initialisation timed out"},
    {DeviceApiResult::InvalidWorkingMode, "not possible in the device's working mode"},
    {DeviceApiResult::FatalError, "a failure of the device layer itself"},
    {DeviceApiResult::NoFreeEntryAvailable, "no free entry left"},
    {DeviceApiResult::InvalidHandle, "invalid handle"},
    {DeviceApiResult::InvalidParameter, "invalid parameter"},
    {DeviceApiResult::BusParameterListLock, "the bus parameter list could not be locked"},
    {DeviceApiResult::BusParameterDataHandle, "no bus parameter has that handle"},
    {DeviceApiResult::SlaveToMasterDataMissing, "the device's data to the master are not mapped"},
    {DeviceApiResult::MasterToSlaveDataMissing, "the master's data to the device are not mapped"},
    {DeviceApiResult::StringRepresentsNoIpAddress, "the text is no IP address"},
    {DeviceApiResult::BusIsNotOperational, "the bus is not operational"},
    {DeviceApiResult::DeviceNotAssociatedWithMotion, "the device serves no motion"},
    {DeviceApiResult::RequestPending, "the request is queued or in work"},
    {DeviceApiResult::HardwareManagerBusy, "the hardware manager still works on the request"},
    {DeviceApiResult::RequestTimedOut, "the request timed out"},
    {DeviceApiResult::DeviceIndexInvalid, "no slave at that device index"},
    {DeviceApiResult::RequestAbortedByPhaseDown,
     "the slave's service channel takes no requests now (the bus is below CP2 or between phases), or dropped "
     "this one when the bus went down a phase"},
    {DeviceApiResult::RequestStillRunning, "the request is still running"},
    {DeviceApiResult::ServiceChannelQueueFull, "the service channel's queue is full"},
    {DeviceApiResult::RequestNotFound, "no such request"},
    {DeviceApiResult::ResultNotSet, "no result was set"},
    {DeviceApiResult::InvalidIdn, "the slave has no such IDN"},
    {DeviceApiResult::UnknownHardwareManagerError, "an error of the Sercos hardware manager without a code of its own"},
};

// Every code a translation gives has a meaning: a row above or a name of the device layer.
constexpr bool everyTranslationHasAMeaning()
{
    // The order of the rows does not matter here, so the unsorted table serves as well as the
    // sorted one.
    for (const Translation& row : unsortedTable) {
        // The device-layer codes that translations give: 0, -900, -1001, -305 and 299. They have
        // no row in hardwareManagerMeanings, so they are accepted by name. A new translation to
        // another device-layer code, such as RequestTimedOut, must be added to this list, or the
        // assertion below fails.
        bool found = row.code == DeviceApiResult::Success || row.code == DeviceApiResult::ResultNotSet ||
                     row.code == DeviceApiResult::InvalidIdn || row.code == DeviceApiResult::DeviceIndexInvalid ||
                     row.code == DeviceApiResult::HardwareManagerBusy;
        // Any other code needs a row here: 0x7101 translates to -7020, which passes because -7020
        // has a text.
        for (const Meaning& meaning : hardwareManagerMeanings) {
            found = found || meaning.code == row.code;
        }
        if (!found) {
            return false;
        }
    }
    return true;
}
// Adding a translation with a new mirrored code therefore also means adding its text to
// hardwareManagerMeanings.
static_assert(everyTranslationHasAMeaning(), "each translated hardware-manager error has a meaning");

} // namespace

// Needs an exact match; it does not compute a code from the number's pattern. For example, 0x7013
// finds the row with -7019, while 2 has no row and gives UnknownHardwareManagerError (-8000).
// Error 0 has a row too and gives Success.
DeviceApiResult::Type DeviceApiResult::translateCoSeMaErrorToErrorCode(int coSeMaError) noexcept
{
    // Finds the first row whose error is not less than the one sought, in about seven comparisons
    // for the 65 rows.
    const auto found = std::lower_bound(table.begin(), table.end(), coSeMaError,
                                        [](const Translation& row, int error) { return row.coSeMaError < error; });
    // lower_bound also stops at a larger neighbour, so the error itself must be compared: for 2 it
    // stops at the row for 9. An error above the largest row gives end(), which must be ruled out
    // before the row is read.
    if (found != table.end() && found->coSeMaError == coSeMaError) {
        // The cast is well defined even for a code without an enumerator, because Type has a fixed
        // underlying type, std::int32_t. Callers can therefore receive values that no enumerator
        // names, such as -7004.
        return static_cast<Type>(found->code);
    }
    ZV_TRACE_ERROR(TraceInstance) << "translateCoSeMaErrorToErrorCode: ";
    return UnknownHardwareManagerError;
}

// Searches both text tables, so it also covers codes that no translation gives. Success has no row
// in either table and yields null.
const char* DeviceApiResult::meaning(std::int32_t code) noexcept
{
    // Enumerators that share a value need a single row, since the first match wins. The text for
    // -306 thus covers both RequestAbortedByPhaseDown and ChannelNotAcceptingRequests.
    for (const Meaning& row : deviceLayerMeanings) {
        if (row.code == code) {
            return row.text;
        }
    }
    // Reached for codes the device layer has no row for: -7004 is found there, and an unknown code
    // comes back as null. No code has a row in both tables, so the order of the two searches does
    // not change the result.
    return hardwareManagerErrorMeaning(code);
}

// Allocates and is not noexcept, unlike the lookups around it, so it does not suit callers that
// must neither allocate nor throw.
std::string DeviceApiResult::describe(std::int32_t code)
{
    const char* const text = meaning(code);
    const std::string result = "result " + std::to_string(code);
    // The null check has to come first, because building a std::string from a null pointer is
    // undefined. Code -302 gives "the service channel's handshake timed out (result -302)", and 0
    // gives "result 0".
    return text != nullptr ? std::string(text) + " (" + result + ")" : result;
}

// Looks only at the mirrored codes. For -1001 it returns null although a translation gives that
// code, because the device layer names it InvalidIdn; meaning finds its text.
const char* DeviceApiResult::hardwareManagerErrorMeaning(std::int32_t code) noexcept
{
    for (const Meaning& meaning : hardwareManagerMeanings) {
        if (meaning.code == code) {
            return meaning.text;
        }
    }
    // Null tells the caller that there is no text; describe then falls back to the bare number.
    return nullptr;
}

} // namespace DeviceAPI
