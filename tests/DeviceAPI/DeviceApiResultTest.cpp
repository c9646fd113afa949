/*
 * Pins the numbers that the device layer reports. One half feeds hardware-manager errors to the
 * translation and checks the resulting codes, the trace line for an unknown error and that
 * translating takes no memory from the heap. The other half throws the exception classes and
 * checks that each carries its code and the thrower's text unchanged. It also checks that they can
 * be caught as their base or intermediate class. Expected codes are mostly written as literals, so
 * renumbering an enumerator breaks a test instead of passing unseen.
 */
#include "DeviceAPI/DeviceApiException.hpp"
#include "DeviceAPI/DeviceApiResult.hpp"
#include "DeviceAPI/Drives/DriveException.hpp"
#include "DeviceAPI/Encoders/EncoderException.hpp"
#include "common/AllocationCounter.hpp"
#include "Util/TraceCapture.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>
#include "common/TestFileScope.hpp"

namespace ZV_TEST_FILE_NAMESPACE {

using DeviceAPI::DeviceApiException;
using DeviceAPI::DeviceApiResult;

constexpr int DeviceTrace = 4;

// One input of the translation and the code expected for it. Inputs may be hexadecimal errors or
// negative codes that are already translated.
struct TranslationCase {
    int coSeMaError;
    std::int32_t code;
};

// The rows whose code does not follow from the hexadecimal rule, the identity rows, and
// errors without a row.
TEST(DeviceApiResult, TranslatesHardwareManagerErrorsByTheTable)
{
    // Most hexadecimal rows keep the leading digits and turn the last byte into decimal: 0x700A
    // gives -7010 and 0x7013 gives -7019, since 0x13 is 19. 0x7101 breaks this with -7020.
    // Neighbours without a row, such as 0x7014 after 0x7013 or 298 before 299, end at -8000. The
    // smallest int is written as a subtraction because 2147483648 does not fit an int.
    const std::vector<TranslationCase> cases = {
        {0, 0},           {299, 299},        {0x7101, -7020},   {0x700A, -7010},   {0x20003, -302},
        {0x20036, -303},  {0x20009, -304},   {-304, -304},      {-305, -305},      {-7011, -7011},
        {0x700B, -7011},  {-7103, -7103},    {0x7103, -7103},   {1, -900},         {9, -909},
        {0x1001, -1001},  {0x710A, -7110},   {0x7013, -7019},   {0x5005, -5005},   {0x3002, -3002},
        {2, -8000},       {0x7001, -8000},   {0x3001, -8000},   {-1, -8000},       {0x7014, -8000},
        {0x7100, -8000},  {0x710B, -8000},   {0x20004, -8000},  {298, -8000},      {-2147483647 - 1, -8000},
    };
    for (const TranslationCase& c : cases) {
        // The message prints the input in decimal, so a failure in the row 0x7101 is reported as
        // 28929.
        EXPECT_EQ(DeviceApiResult::translateCoSeMaErrorToErrorCode(c.coSeMaError), c.code)
            << "hardware-manager error " << c.coSeMaError;
    }
}

TEST(DeviceApiResult, AnUnknownErrorIsTracedWithoutItsValue)
{
    Util::Trace::Capture capture(DeviceTrace, Util::Trace::Severity::error);
    // Two translations but one expected line: the unknown 0x7001 is traced, the known 0x700A must
    // stay silent.
    EXPECT_EQ(DeviceApiResult::translateCoSeMaErrorToErrorCode(0x7001), DeviceApiResult::UnknownHardwareManagerError);
    EXPECT_EQ(DeviceApiResult::translateCoSeMaErrorToErrorCode(0x700A), -7010);
    const auto lines = capture.lines();
    // ASSERT, because the next lines read the first element and an empty capture has none.
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].text, "translateCoSeMaErrorToErrorCode: ");
    EXPECT_EQ(lines[0].severity, Util::Trace::Severity::error);
}

// The service channel translates in the motion task, the first time included.
TEST(DeviceApiResult, TranslationAllocatesNothing)
{
    // Created before the first translation, so a table built on first use would be counted too.
    TestSupport::AllocationCounter allocations;
    // Runs from the negative identity rows through the 0x7000 errors to 0x71FF. Most of these
    // values have no row, so the path that traces an unknown error is held to zero allocations as
    // well.
    for (int error = -8000; error < 0x7200; ++error) {
        (void)DeviceApiResult::translateCoSeMaErrorToErrorCode(error);
    }
    EXPECT_EQ(allocations.count(), 0u);
}

// The name serves both as the message to throw and as the label in failures. The throw is wrapped
// in a function so that it happens inside the try block of expectCode and not while the table is
// built.
struct ExceptionCase {
    const char* name;
    std::function<void()> raise;
    std::int32_t code;
};

// Catches by the common base, so a class that no longer derives from it escapes and fails the
// test. Both number getters must agree, because callers may use either.
void expectCode(const ExceptionCase& c)
{
    try {
        c.raise();
        ADD_FAILURE() << c.name << ": nothing thrown";
    } catch (const DeviceApiException& e) {
        EXPECT_EQ(e.getResultCode(), c.code) << c.name;
        EXPECT_EQ(e.getErrorNumber(), c.code) << c.name;
        EXPECT_STREQ(e.what(), c.name) << "the thrower's message is kept unchanged";
    }
}

TEST(DeviceApiException, EachClassFixesItsCodeAndKeepsTheThrowersMessage)
{
    using namespace DeviceAPI;
// Takes the label, the thrown type and its message from one token, so they cannot drift apart.
// Qualified names keep their prefix in the text, as in
// "Encoders::EncoderException_AlreadyConfigured".
#define ZV_CASE(Class, code) {#Class, [] { throw Class(#Class); }, code}
    // The codes are not unique: two classes share -66, so a handler that needs to tell them apart
    // must go by type or text.
    const std::vector<ExceptionCase> cases = {
        ZV_CASE(DeviceApiException_InvalidDeviceHandle, -1),
        ZV_CASE(DeviceApiException_NoPhysicalSlaveConnected, -2),
        ZV_CASE(DeviceApiException_DeviceInUse, -4),
        ZV_CASE(DeviceApiException_NoTopologicalAddressConfigured, -10),
        ZV_CASE(DeviceApiException_TimeoutValueInvalid, -13),
        ZV_CASE(DeviceApiException_InvalidSafeDeviceHandle, -27),
        ZV_CASE(DeviceApiException_DeviceIsConnectedToAxis, -34),
        ZV_CASE(DeviceApiException_InvalidPositionResolution, -35),
        ZV_CASE(DeviceApiException_InvalidGearValue, -37),
        ZV_CASE(DeviceApiException_NoSercosAddressConfigured, -40),
        ZV_CASE(DeviceApiException_UnidentifiedDeviceAddressingMode, -41),
        ZV_CASE(DeviceApiException_Failure_NoDeviceForTopologicalAddressFound, -46),
        ZV_CASE(DeviceApiException_DeviceIsNotConnectedToAxis, -49),
        ZV_CASE(DeviceApiException_InvalidIncrementResolution, -52),
        ZV_CASE(Encoders::EncoderException_InvalidBusDevice, -57),
        ZV_CASE(Encoders::EncoderException_AlreadyConfigured, -58),
        ZV_CASE(DeviceApiException_InvalidFilterValue, -59),
        ZV_CASE(DeviceApiException_InvalidDeadTimeValue, -60),
        ZV_CASE(DeviceApiException_DeviceInfoDoesNotMatchTypePlate, -61),
        ZV_CASE(DeviceApiException_ActualTorqueInCyclicCommunicationNotMapped, -63),
        ZV_CASE(Drives::DriveApiException_InvalidStallTorque, -64),
        ZV_CASE(DeviceApiException_NoActualValuesWithSimulatedDrive, -66),
        ZV_CASE(DeviceApiException_InvalidWorkingMode, -66),
        ZV_CASE(DeviceApiException_FatalException, -67),
        ZV_CASE(DeviceApiException_NoFreeEntryAvailable, -68),
        ZV_CASE(DeviceApiException_InvalidHandle, -69),
        ZV_CASE(DeviceApiException_InvalidParameter, -70),
        ZV_CASE(DeviceApiException_BusParameterListLock, -71),
        ZV_CASE(DeviceApiException_BusParameterDataHandle, -72),
        ZV_CASE(DeviceApiException_SlaveToMasterData, -73),
        ZV_CASE(DeviceApiException_MasterToSlaveData, -74),
        ZV_CASE(DeviceApiDataTypeException_StringRepresentsNoIpAddress, -75),
        ZV_CASE(DeviceApiException_BusIsNotOperational, -76),
        ZV_CASE(DeviceApiException_DeviceNotAssociatedWithMotion, -77),
    };
#undef ZV_CASE
    for (const ExceptionCase& c : cases) {
        expectCode(c);
    }
}

TEST(DeviceApiException, TheThrowerGivesTheCodeOfTheBaseAndTheIntermediateClasses)
{
    try {
        // The code is chosen by the thrower here, not fixed by the class. Catching by reference to
        // the most general type keeps the real type, so the cast below can reach the result code.
        throw DeviceApiException(static_cast<DeviceApiResult::Type>(-42), "Device is already connected");
    } catch (const Util::Exception& e) {
        const auto* deviceException = dynamic_cast<const DeviceApiException*>(&e);
        ASSERT_NE(deviceException, nullptr);
        EXPECT_EQ(deviceException->getResultCode(), -42);
        EXPECT_STREQ(e.what(), "Device is already connected");
    }
    try {
        throw DeviceAPI::Drives::DriveException(DeviceApiResult::DriveNotEnabled, "Drive is not enabled");
    } catch (const DeviceApiException& e) {
        // A literal and not the enumerator passed above, so that a changed value of
        // DriveNotEnabled is noticed.
        EXPECT_EQ(e.getResultCode(), -33);
        EXPECT_STREQ(e.what(), "Drive is not enabled");
    }
    try {
        throw DeviceAPI::Encoders::EncoderException(DeviceApiResult::EncoderCommunicationError,
                                                    "Error on encoder detected!");
    } catch (const DeviceApiException& e) {
        EXPECT_EQ(e.getResultCode(), -54);
    }
    // The fixed-code subclasses are caught as their intermediate class.
    EXPECT_THROW(throw DeviceAPI::Drives::DriveApiException_InvalidStallTorque("Stall torque is invalid"),
                 DeviceAPI::Drives::DriveException);
    // A handler for the intermediate class therefore also takes the fixed-code subclasses; one for
    // a subclass has to stand before it.
    EXPECT_THROW(throw DeviceAPI::Encoders::EncoderException_AlreadyConfigured("configured"),
                 DeviceAPI::Encoders::EncoderException);
}

} // namespace
