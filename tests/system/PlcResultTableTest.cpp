// Every exception class that a caller of the device facade or of the Sercos master facade
// can catch, with the result its PLC wrapper gives for it. No failure may read as success
// (0): the device layer's exceptions and the Sercos range exceptions carry their own
// negative codes, which the wrappers pass on; the other families carry none and the
// wrappers answer with their generic code.

#include "DeviceAPI/DeviceApiException.hpp"
#include "DeviceAPI/Drives/DriveException.hpp"
#include "DeviceAPI/Encoders/EncoderException.hpp"
#include "DeviceAPI/OpenSafety/OpenSafetyException.hpp"
#include "Sercos/IDNExceptions.hpp"
#include "Sercos/Master/ConnectionsException.hpp"
#include "Sercos/Master/SercosPhysicalSlaveException.hpp"
#include "Sercos/Master/ServiceChannelException.hpp"
#include "SercosHw/CoSeMaException.hpp"
#include "Util/HandleManagerException.hpp"
#include "system/PlcResults.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "common/TestFileScope.hpp"

namespace ZV_TEST_FILE_NAMESPACE {

using namespace DeviceAPI;
using SystemTest::PlcResults::Wrapper;
using Code = DeviceApiResult;

// One row pairs a way to throw an exception with the two numbers expected from it, and the test
// below walks the rows one by one. The two numbers are kept apart because they may differ:
// SercosAddressException has the error number -26, yet the device wrapper is expected to answer
// -8000. CoSeMaException shows the same from the other side, with -399 for the PLC and 0x7004 as
// its own number. Rows are filled by position, so the order of the fields is part of the table's
// format.
struct Row {
    // Shown only in failure output. A class listed under more than one wrapper carries a suffix,
    // such as "(IDN)" and "(procedure)" for ServiceChannelException_Timeout, so that the trace
    // tells the rows apart.
    const char* name;
    // Throws when called, not while the table is being built. Holding it as a std::function lets
    // closures of different types share one column: those from the two helpers below and the
    // lambdas written directly in a row. What it throws must derive from Util::Exception, since
    // the test's handler catches nothing else.
    std::function<void()> raise;
    // The same exception can give different results depending on the wrapper it passes through, so
    // the wrapper belongs to the expectation. ServiceChannelException_Timeout is expected as -399
    // through hardMasterIdn and as -12 through hardMasterProcedure;
    // SercosPhysicalSlaveException_IndexOutOfBounds as -305 and -11.
    Wrapper wrapper;
    // What the PLC receives.
    std::int32_t plcResult;
    // The exception's own error number: its code, or 0 for a family without codes.
    int errorNumber;
};

// For classes that can be built from a message alone. E has to be named explicitly, as in
// raising<Sercos::IDNExists>("..."), because it appears in no parameter and cannot be deduced.
// Classes with another constructor, such as DataTypeException_OutOfBounds_Min without arguments or
// CoSeMaException with a number, are thrown by a lambda in their row instead.
template <typename E>
std::function<void()> raising(const char* message)
{
    // The closure keeps the pointer, not the text, so the message must outlive the table; the
    // string literals used in the rows do. Throwing E by its own type keeps the full dynamic type,
    // on which a handler for a derived class depends.
    return [message] { throw E(message); };
}

// For failures whose code is chosen at the throw and not fixed by a class. It throws
// DeviceApiException itself, so a row that needs a derived type with a given code, such as
// Drives::DriveException with DriveNotEnabled, has to spell out its own lambda.
std::function<void()> raisingCode(Code::Type code, const char* message)
{
    // The code is handed on as given, Success included. That is what the "code 0" row uses: it
    // passes Code::Success and expects -8000 both from the wrapper and as the error number, so a
    // failure raised without a code still does not read as 0.
    return [code, message] { throw DeviceApiException(code, message); };
}

// The table is a local static, built on the first call and not during the start-up of the program,
// so it does not depend on the order in which other files' globals are initialised. The returned
// reference stays valid for later calls, which get the same rows again.
const std::vector<Row>& rows()
{
    // Each entry reads name, raise, wrapper, PLC result, error number. The last two are both
    // integers, so swapping them still compiles; it goes unnoticed where they are equal and fails
    // the test where they differ, as with -8000 and -26. Results need not be unique:
    // NoActualValuesWithSimulatedDrive and InvalidWorkingMode both stand at -66, so a class cannot
    // be looked up by its result. Nothing here finds new exception classes by itself; one that is
    // added is checked only once it has a row.
    static const std::vector<Row> table = {
        // The device layer's classes with fixed codes, through the device wrapper.
        {"InvalidDeviceHandle", raising<DeviceApiException_InvalidDeviceHandle>("Invalid DeviceHandle"), Wrapper::device, -1, -1},
        {"NoPhysicalSlaveConnected", raising<DeviceApiException_NoPhysicalSlaveConnected>("getTopologicalAddress"), Wrapper::device, -2, -2},
        {"DeviceInUse", raising<DeviceApiException_DeviceInUse>("Physical Slave already connected"), Wrapper::device, -4, -4},
        {"NoTopologicalAddressConfigured", raising<DeviceApiException_NoTopologicalAddressConfigured>("getConfiguredTopologicalAddress"), Wrapper::device, -10, -10},
        {"TimeoutValueInvalid", raising<DeviceApiException_TimeoutValueInvalid>("Power enable timeout not in [0,5000] milliseconds!"), Wrapper::drive, -13, -13},
        {"InvalidSafeDeviceHandle", raising<DeviceApiException_InvalidSafeDeviceHandle>("Invalid SafeLogicHandle"), Wrapper::device, -27, -27},
        {"DeviceIsConnectedToAxis", raising<DeviceApiException_DeviceIsConnectedToAxis>("Drive is connected to Axis"), Wrapper::drive, -34, -34},
        {"InvalidPositionResolution", raising<DeviceApiException_InvalidPositionResolution>("Position resolution less than one is not allowed"), Wrapper::device, -35, -35},
        {"InvalidGearValue", raising<DeviceApiException_InvalidGearValue>("Gear value less than one is not allowed"), Wrapper::device, -37, -37},
        {"NoSercosAddressConfigured", raising<DeviceApiException_NoSercosAddressConfigured>("getConfiguredBusSpecificDeviceAddress"), Wrapper::device, -40, -40},
        {"UnidentifiedDeviceAddressingMode", raising<DeviceApiException_UnidentifiedDeviceAddressingMode>("setIdentificationMode"), Wrapper::device, -41, -41},
        {"NoDeviceForTopologicalAddressFound", raising<DeviceApiException_Failure_NoDeviceForTopologicalAddressFound>("No OpenSafetyAspect for Topological Address found"), Wrapper::device, -46, -46},
        {"DeviceIsNotConnectedToAxis", raising<DeviceApiException_DeviceIsNotConnectedToAxis>("Device is not connected to Axis"), Wrapper::device, -49, -49},
        {"InvalidIncrementResolution", raising<DeviceApiException_InvalidIncrementResolution>("Increment resolution less than one is not allowed"), Wrapper::device, -52, -52},
        {"EncoderInvalidBusDevice", raising<Encoders::EncoderException_InvalidBusDevice>("Partner Device is not a BusDevice"), Wrapper::device, -57, -57},
        {"EncoderAlreadyConfigured", raising<Encoders::EncoderException_AlreadyConfigured>("EncoderFedByBusDevice was already configured"), Wrapper::device, -58, -58},
        {"InvalidFilterValue", raising<DeviceApiException_InvalidFilterValue>("Filter size is too big"), Wrapper::device, -59, -59},
        {"InvalidDeadTimeValue", raising<DeviceApiException_InvalidDeadTimeValue>("Dead time compensation delay is to high"), Wrapper::device, -60, -60},
        {"DeviceInfoDoesNotMatchTypePlate", raising<DeviceApiException_DeviceInfoDoesNotMatchTypePlate>("No matching device characteristics"), Wrapper::device, -61, -61},
        {"ActualTorqueNotMapped", raising<DeviceApiException_ActualTorqueInCyclicCommunicationNotMapped>("Actual torque not in cyclic data!"), Wrapper::drive, -63, -63},
        {"InvalidStallTorque", raising<Drives::DriveApiException_InvalidStallTorque>("Stall torque is invalid"), Wrapper::drive, -64, -64},
        {"NoActualValuesWithSimulatedDrive", raising<DeviceApiException_NoActualValuesWithSimulatedDrive>("No actual values for simulated drive!"), Wrapper::drive, -66, -66},
        {"InvalidWorkingMode", raising<DeviceApiException_InvalidWorkingMode>("Working mode for Encoders is not changeable"), Wrapper::device, -66, -66},
        {"FatalException", raising<DeviceApiException_FatalException>("takeAxisLock"), Wrapper::device, -67, -67},
        {"NoFreeEntryAvailable", raising<DeviceApiException_NoFreeEntryAvailable>("No free entry available"), Wrapper::device, -68, -68},
        {"InvalidHandle", raising<DeviceApiException_InvalidHandle>("Handle is invalid"), Wrapper::device, -69, -69},
        {"InvalidParameter", raising<DeviceApiException_InvalidParameter>("The busId is zero"), Wrapper::device, -70, -70},
        {"BusParameterListLock", raising<DeviceApiException_BusParameterListLock>("takeLock"), Wrapper::device, -71, -71},
        {"BusParameterDataHandle", raising<DeviceApiException_BusParameterDataHandle>("Handle is out of bounds"), Wrapper::device, -72, -72},
        {"SlaveToMasterData", raising<DeviceApiException_SlaveToMasterData>("Slave to master data is null"), Wrapper::device, -73, -73},
        {"MasterToSlaveData", raising<DeviceApiException_MasterToSlaveData>("Master to slave data is null"), Wrapper::device, -74, -74},
        {"StringRepresentsNoIpAddress", raising<DeviceApiDataTypeException_StringRepresentsNoIpAddress>("Wrong number of components!"), Wrapper::device, -75, -75},
        {"BusIsNotOperational", raising<DeviceApiException_BusIsNotOperational>("BusIsNotOperational"), Wrapper::drive, -76, -76},
        {"DeviceNotAssociatedWithMotion", raising<DeviceApiException_DeviceNotAssociatedWithMotion>("Device has no motion aspect"), Wrapper::device, -77, -77},

        // Codes the thrower gives.
        {"code -14", raisingCode(Code::NotInPhase2, "Sercos not in phase 2"), Wrapper::device, -14, -14},
        {"code -17", raisingCode(Code::SafeLogicalBusAspectRefused, "createSafeLogicalBusAspect"), Wrapper::device, -17, -17},
        {"code -18", raisingCode(Code::SecondSafeLogicController, "createBusSafeLogicController"), Wrapper::device, -18, -18},
        {"code -20", raisingCode(Code::SafeModuleIndexInUse, "Safe Module index is already in use"), Wrapper::safeNode, -20, -20},
        {"code -22", raisingCode(Code::SafeNodeNotCreated, "createSafeNode"), Wrapper::safeNode, -22, -22},
        {"code -29", raisingCode(Code::ConnectionNotAvailable, "Connection not available, no buffer to return"), Wrapper::device, -29, -29},
        {"code -31", raisingCode(Code::NotInPhase4, "Sercos not in phase 4"), Wrapper::drive, -31, -31},
        {"code -32", raisingCode(Code::CyclicDataLock, "lock cyclic data"), Wrapper::drive, -32, -32},
        {"code -33", [] { throw Drives::DriveException(Code::DriveNotEnabled, "Drive is not enabled"); }, Wrapper::drive, -33, -33},
        {"code -36", [] { throw Drives::DriveException(Code::DriveEnabled, "Drive is enabled"); }, Wrapper::drive, -36, -36},
        {"code -38", raisingCode(Code::StaticDeviceNotDeletable, "cannot delete static device"), Wrapper::device, -38, -38},
        {"code -42", raisingCode(Code::ConfigurationChangeNotAllowed, "Device is already connected"), Wrapper::device, -42, -42},
        {"code -50", raisingCode(Code::ScalerChangeBlockedBySynchronousMotion, "Drive axis is used as master for synchronous motion"), Wrapper::device, -50, -50},
        {"code -62", raisingCode(Code::CsvDataNotPrepared, "Sercos data not prepared for CSV!"), Wrapper::drive, -62, -62},
        {"encoder's -54", [] { throw Encoders::EncoderException(Code::EncoderCommunicationError, "Error on encoder detected!"); }, Wrapper::device, -54, -54},
        // A failure built without a code of its own is not a success.
        {"code 0", raisingCode(Code::Success, "no code given"), Wrapper::device, -8000, -8000},
        {"encoder's code 0", [] { throw Encoders::EncoderException(Code::Success, "Error on encoder detected!"); }, Wrapper::device, -8000, -8000},

        // The Sercos range exceptions: their code through the safe-node wrapper, else generic.
        {"SercosAddressException", raising<Sercos::SercosAddressException>("Sercos address out of bounds"), Wrapper::device, -8000, -26},
        {"SafetyAddressException", raising<Sercos::SafetyAddressException>("Safety address out of bounds"), Wrapper::safeNode, -21, -21},
        {"SafeModuleIndexException", raising<Sercos::SafeModuleIndexException>("Safe module index out of bounds"), Wrapper::safeNode, -19, -19},
        {"SafetyDomainNumberException", raising<Sercos::SafetyDomainNumberException>("Safety domain number out of bounds"), Wrapper::safeNode, -23, -23},
        {"ConnectionInputLengthException", raising<Sercos::ConnectionInputLengthException>("Connection input length out of bounds"), Wrapper::safeNode, -24, -24},
        {"ConnectionOutputLengthException", raising<Sercos::ConnectionOutputLengthException>("Connection output length out of bounds"), Wrapper::safeNode, -25, -25},
        {"range code 0", [] { throw Sercos::DataTypeExceptionWithError("out of bounds", 0); }, Wrapper::safeNode, -8000, -8000},

        // Families without codes.
        {"EnumException_BadIntToEnumConversion", raising<Util::EnumException_BadIntToEnumConversion>("WorkingMode type could not be converted"), Wrapper::device, -8000, 0},
        {"EnumException_BadIntToEnumConversion (phase)", raising<Util::EnumException_BadIntToEnumConversion>("PhaseNumerical type could not be converted"), Wrapper::hardMasterPhase, -399, 0},
        {"DataTypeException_OutOfBounds_Min", [] { throw Util::DataTypeException_OutOfBounds_Min(); }, Wrapper::deviceTopologicalAddress, -11, 0},
        {"DataTypeException_OutOfBounds_Max", [] { throw Util::DataTypeException_OutOfBounds_Max(); }, Wrapper::deviceTopologicalAddress, -11, 0},
        {"DataTypeException_OutOfBounds_Max (IDN)", [] { throw Util::DataTypeException_OutOfBounds_Max(); }, Wrapper::hardMasterIdn, -399, 0},
        {"SercosPhysicalSlaveException_IndexOutOfBounds", raising<Sercos::Master::SercosPhysicalSlaveException_IndexOutOfBounds>("getPhysicalSlaveByTopologicalAddress"), Wrapper::hardMasterIdn, -305, 0},
        {"SercosPhysicalSlaveException_NoSlaveAtIndex", raising<Sercos::Master::SercosPhysicalSlaveException_NoSlaveAtIndex>("getPhysicalSlaveByTopologicalAddress"), Wrapper::hardMasterIdn, -305, 0},
        {"SercosPhysicalSlaveException_IndexOutOfBounds (procedure)", raising<Sercos::Master::SercosPhysicalSlaveException_IndexOutOfBounds>("getPhysicalSlaveByTopologicalAddress"), Wrapper::hardMasterProcedure, -11, 0},
        {"SercosPhysicalSlaveException_NoSlaveAtSercosAddress", raising<Sercos::Master::SercosPhysicalSlaveException_NoSlaveAtSercosAddress>("getPhysicalSlaveBySercosAddress"), Wrapper::device, -8000, 0},
        {"OpenSafetyException_IdnInvalid", raising<OpenSafety::OpenSafetyException_IdnInvalid>("Invalid IDN, probably Safe application is not matching"), Wrapper::device, -8000, 0},
        {"OpenSafetyException_IdnWriteFailed", raising<OpenSafety::OpenSafetyException_IdnWriteFailed>("Unexpected feedback"), Wrapper::device, -8000, 0},
        {"OpenSafetyException_InvalidSafetyAddress", [] { throw OpenSafety::OpenSafetyException_InvalidSafetyAddress(); }, Wrapper::safeNode, -8000, 0},
        {"OpenSafetyException_safeNodelock", raising<OpenSafety::OpenSafetyException_safeNodelock>("takeLock"), Wrapper::safeNode, -8000, 0},
        {"ConnectionManagerException_ModificationIsNotAllowed", raising<Sercos::Master::ConnectionManagerException_ModificationIsNotAllowed>(""), Wrapper::drive, -8000, 0},
        {"IDNExists", raising<Sercos::IDNExists>("IDN already in the list"), Wrapper::device, -8000, 0},
        {"IDNSetModificationLocked", raising<Sercos::IDNSetModificationLocked>("IDN list is locked"), Wrapper::device, -8000, 0},
        {"HandleManagerException_ContainerChangeLock", raising<Util::HandleManagerException_ContainerChangeLock>("takeLock"), Wrapper::device, -8000, 0},
        {"ServiceChannelException_Timeout (IDN)", raising<Sercos::Master::ServiceChannelException_Timeout>("Timeout readDataSync"), Wrapper::hardMasterIdn, -399, 0},
        {"ServiceChannelException_Timeout (procedure)", raising<Sercos::Master::ServiceChannelException_Timeout>("Timeout readDataSync"), Wrapper::hardMasterProcedure, -12, 0},
        {"TimeoutException_InvalidTimeoutValue", raising<Util::TimeoutException_InvalidTimeoutValue>("Timout value invalid"), Wrapper::hardMasterProcedure, -13, 0},
        {"NoPhysicalSlaveConnected (procedure)", raising<DeviceApiException_NoPhysicalSlaveConnected>("executeAsyncFunctionBlocking"), Wrapper::hardMasterProcedure, -2, -2},
        {"CoSeMaException", [] { throw Sercos::Master::CoSeMa::CoSeMaException("switch refused", 0x7004); }, Wrapper::hardMasterPhase, -399, 0x7004},
    };
    return table;
}

// Each row is thrown for real and judged inside the handler, where the exception is still the
// current one. The checks are non-fatal, so one run reports every row that disagrees instead of
// stopping at the first.
TEST(PlcResultTable, EveryFailureReachesThePlcAsTheCodeItsWrapperGivesAndNeverAsSuccess)
{
    for (const Row& row : rows()) {
        // All rows fail on the same source lines, so without this trace a report would not say
        // which exception was meant. It lasts for one pass of the loop.
        SCOPED_TRACE(row.name);
        try {
            // An exception from outside the Util::Exception family would pass the handler below
            // and leave the loop, so the test would fail and the rows after it would not be run.
            row.raise();
            // Reached only if the call above returns. Without it, a row that throws nothing would
            // skip the handler and pass unchecked.
            ADD_FAILURE() << "nothing thrown";
        } catch (const Util::Exception& e) {
            // std::current_exception() has to be called within the handler, as outside it the
            // pointer would be null. It refers to the exception as thrown, with its full type,
            // although the handler names only the base class.
            EXPECT_EQ(SystemTest::PlcResults::resultOf(row.wrapper, std::current_exception()), row.plcResult);
            // This looks at the exception alone, without a wrapper. It tells a wrong number in the
            // class apart from a wrong mapping in the wrapper, which the check above would report.
            EXPECT_EQ(e.getErrorNumber(), row.errorNumber);
            // This guards the table itself: if a wrapper answered 0 and somebody adjusted the row
            // to match, the comparison above would pass and this one would still fail.
            EXPECT_NE(row.plcResult, 0);
            // The handler catches by reference, so the cast sees the real type. It gives null for
            // exceptions outside the device layer, such as Sercos::IDNExists, which skip the check
            // because they are not asked for a result code.
            if (const auto* device = dynamic_cast<const DeviceApiException*>(&e)) {
                // A DeviceApiException offers its code through two calls, and both must give the
                // same number. For the "code 0" row that means -8000 from each, not 0 from one of
                // them.
                EXPECT_EQ(device->getResultCode(), row.errorNumber) << "code and error number agree";
            }
        }
    }
}

} // namespace ZV_TEST_FILE_NAMESPACE
