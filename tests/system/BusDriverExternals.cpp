// The device interface component's 75 externals in the bus driver, and the three through
// which the Sercos hard-master component configures and reads a device's cyclic data: each
// step calls one of them by name, through the row its component registers, with a record
// as a PLC program fills it: mostly sane values and the driver's handles (live, stale,
// invented, of another kind), now and then random bytes with null pointer fields,
// unterminated strings, NaN and huge values. A call that returned changes the driver's
// model as the same call through the facades would; every call must write its result.

#include "system/BusDriver.hpp"

#include "common/FilledRecords.hpp"

#include "Cds/DeviceExternalsTable.hpp"
#include "Cds/SercosHardMasterExternalsTable.hpp"
#include "Cds/SercosHardMasterFunctionWrapper.hpp"
#include "DeviceAPI/MasterCommunicationType.hpp"
#include "ExternalResultMeanings.hpp"
#include "GeneratedSources/Cds/Components/MotionDeviceInterface/MotionDeviceInterfaceDep.hpp"
#include "Sercos/IDN.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace SystemTest {

namespace {

using Sercos::IDN;

// Put into the result field just before the call. If it is still there afterwards, the external
// came back without writing a result, which callDeviceExternal reports as a failure.
constexpr std::int32_t NotWritten = 0x7EADBEEF;
// The driver's limit of living devices: a creation beyond it is not made.
constexpr std::size_t MaximumLivingDevices = 9;
// Replaces the picked handle in a blocking call while waiting is not allowed, so the external is
// still called but not with a handle picked from the model.
constexpr std::uint32_t InventedHandle = 0xE51D359Cu;

// The kind of device a handle field asks for. callDeviceExternal turns it into a filter over the
// modelled devices: drive takes created and static drives, encoder takes both encoder kinds,
// busDevice goes by hasBusAspect, and any picks without a filter.
enum class Role { any, drive, encoder, busDevice };

// What the step gives the record and what it takes from it afterwards.
struct ExternalContext {
    // Random number from 0 to one less than the bound. The results index arrays directly, so the
    // bound has to be the array's size and not zero.
    std::function<std::uint32_t(std::uint32_t)> below;
    // Picks a handle for the given role. The sane and the hostile records both go through it, so
    // random bytes do not remain in the handle fields exercise knows.
    std::function<std::uint32_t(Role)> handle;
    std::function<std::uint32_t()> topological;
    std::function<std::uint16_t()> sercos;
    // Memory lent by the driver for the record's buffer field. exercise passes the pointer on and
    // does not free it.
    std::function<std::uint16_t*()> buffer;
    // A value (IDN and length) of the slave a device is meant for, in a direction.
    std::function<std::pair<std::uint32_t, std::uint16_t>(std::uint32_t handle, bool toMaster)> cyclicValue;
    // When set, the record starts from random bytes instead of zeros, null pointers become more
    // frequent, and most steps that would put in plausible values are skipped.
    bool hostile = false;
    // Blocking calls wait for the service channel: only at CP4, where it answers soon.
    bool blockingAllowed = false;
};

// What exercise reads back from the record once the call has returned. Fields the record type does
// not have keep their defaults, so callDeviceExternal uses a field only for the externals that
// fill it.
struct ExternalOutcome {
    // Starts as NotWritten, so an outcome that was not filled in cannot pass for a success.
    std::int32_t result = NotWritten;
    // The handle field after the call (the new handle of a creation).
    std::uint32_t handle = 0;
    // The one value a setter passes on (an address, a mode, a type, an IDN).
    std::uint32_t value = 0;
    // The vendor device id as the record holds it after the call, cut at its first zero byte or at
    // the end of the field.
    std::string text;
    bool check = false;
    std::uint16_t vendorCode = 0;
    // The bus device an encoder is bound to, when the external names one.
    std::optional<std::uint32_t> partner;
    // What a cyclic mapping asked for.
    std::uint32_t mappedIdn = 0;
    // Length that goes with mappedIdn. The two are kept apart from value because a cyclic mapping
    // already uses value for its direction.
    std::uint16_t mappedLength = 0;
    // A null pointer field went to the call with something to read or write through it.
    bool nullPointer = false;
    // Short description of the handle, the value and a null pointer, used for the line
    // callDeviceExternal remembers about the call.
    std::string record;
};

// below(100) gives 0 to 99, so 20 percent is true for 0 to 19, 0 percent is never true and 100
// percent is true for each draw.
bool chance(ExternalContext& c, std::uint32_t percent) { return c.below(100) < percent; }

// Picks a double that is awkward to convert or to calculate with. Sane records get these values
// too, since a PLC program can pass them in an otherwise correct call.
double hostileDouble(ExternalContext& c)
{
    // Besides NaN, the infinities and very large values, the list has 2^32, one more than an
    // unsigned 32-bit integer holds, and -2147483649, one less than a signed one holds. Dividing
    // by the smallest denormal overflows for ordinary numbers.
    const double values[] = {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                             -std::numeric_limits<double>::infinity(), 1e300, -1e300, 4294967296.0, -2147483649.0,
                             std::numeric_limits<double>::denorm_min()};
    // The bound comes from the array, so a value added to the list is drawn without a change here.
    return values[c.below(static_cast<std::uint32_t>(std::size(values)))];
}

// The IDNs the driver reads and writes anyway; a procedure command that only clears a
// diagnosis; an IDN no slave has.
std::uint32_t parameterIdFor(ExternalContext& c, bool function)
{
    // Procedure commands are kept apart from the parameters that are read and written, so an
    // execute call draws from its own list and a read or write does not hit a command.
    if (function) {
        const IDN functions[] = {IDN::ResetClass1Diagnostic, IDN::VendorCode, IDN::compose('P', 0, 3509, 0, 0)};
        return functions[c.below(3)].getIdnNumber();
    }
    // A fixed list instead of a random number, because these calls can reach a device and the
    // model has to stay able to say what they did.
    const IDN idns[] = {IDN::VendorCode, IDN::DriveStatus, IDN::ActPos, IDN::SerialNumber, IDN::CtrlIMax,
                        IDN::StorageMode, IDN::compose('P', 0, 3500, 0, 0), IDN::DiagnosticMessage};
    return idns[c.below(static_cast<std::uint32_t>(std::size(idns)))].getIdnNumber();
}

// Decided at compile time from the record type. A further external that waits for the service
// channel has to be added here, or exercise would call it with a real handle outside CP4 as well.
// Its record needs a deviceHandle or a driveHandle, as exercise replaces one of the two.
template <typename Record>
constexpr bool isBlocking()
{
    return std::is_same_v<Record, tagfc_busdevicereadasyncdatablockwithbusspecificparamid_struct> ||
           std::is_same_v<Record, tagfc_busdevicereadasyncopdatablockwithbusspecificparamid_struct> ||
           std::is_same_v<Record, tagfc_busdevicewriteasyncdatablockwithbusspecificparamid_struct> ||
           std::is_same_v<Record, tagfc_busdeviceexecuteasyncfunctionblockwithbusspecificparamid_struct> ||
           std::is_same_v<Record, tagfc_drivereadcontinuousstalltorquefromdrive_struct> ||
           std::is_same_v<Record, tagfc_getdeviceerrorid_struct> ||
           std::is_same_v<Record, tagfc_busdevicegettypeplate_struct> ||
           std::is_same_v<Record, tagfc_busdevicegetipaddress_struct>;
}

// Fills a record, calls the external through the row's stub and reads the outcome back. The body
// is instantiated once for each record type, and the requires checks drop the steps for fields
// that type does not have. Order matters: later steps overwrite or read what earlier ones set, and
// the result marker goes in last.
template <typename Record>
ExternalOutcome exercise(const Cds::DeviceExternals::Row& row, Cds::DeviceExternals::Wrappers& wrappers,
                         ExternalContext& c)
{
    // The record is filled and overwritten as raw bytes, which C++ permits only for trivially
    // copyable types.
    static_assert(std::is_trivially_copyable_v<Record>);
    Record record;
    // The random bytes also land in the pointer fields. The buffer and eventIdentifier steps below
    // replace them in both kinds of record, so the external gets null or real memory there.
    if (c.hostile) {
        unsigned char bytes[sizeof(Record)];
        for (unsigned char& byte : bytes) {
            byte = static_cast<unsigned char>(c.below(256));
        }
        std::memcpy(&record, bytes, sizeof record);
    } else {
        // Fields that no later step sets therefore go to the external as zero.
        std::memset(&record, 0, sizeof record);
    }
    ExternalOutcome outcome;

    // The handles the PLC holds, by the role the external reads them in.
    if constexpr (requires { record.deviceHandle; }) {
        // These three records come from the hard-master component and address a device's cyclic
        // data, so their handle is drawn from devices with a bus side. Other records may name a
        // device of whatever kind.
        constexpr bool busDevice = std::is_same_v<Record, tagfc_configurecyclicdataaddidn_struct> ||
                                   std::is_same_v<Record, tagfc_configurecyclicdatagetall_struct> ||
                                   std::is_same_v<Record, tagfc_getconnectiondataaddress_struct>;
        record.deviceHandle = c.handle(busDevice ? Role::busDevice : Role::any);
    }
    if constexpr (requires { record.driveHandle; }) {
        record.driveHandle = c.handle(Role::drive);
    }
    if constexpr (requires { record.encoderHandle; }) {
        record.encoderHandle = c.handle(Role::encoder);
    }
    // Only a binding of an encoder to a bus device is expected to carry this second handle. It is
    // picked independently of the encoder's, so either of them can be stale while the other is
    // live.
    if constexpr (requires { record.busDeviceHandle; }) {
        record.busDeviceHandle = c.handle(Role::busDevice);
    }
    // Values that decide what reaches the bus stay among the driver's own even in a hostile
    // record: the model must be able to follow what a call that returned did.
    if constexpr (requires { record.buffer; }) {
        // About a third of the hostile records and three in a hundred of the sane ones carry a
        // null buffer.
        record.buffer = chance(c, c.hostile ? 30 : 3) ? nullptr : c.buffer();
        // Sane lengths are 2 or 4, as below(2) gives 0 or 1. Hostile ones run from 0 to 40, odd
        // lengths included, but stay bounded so that random bytes cannot ask for more.
        record.length = static_cast<std::uint16_t>(c.hostile ? c.below(41) : 2 + 2 * c.below(2));
        // A null buffer with length 0 does not count, because nothing has to be read or written
        // through it and the call may succeed.
        outcome.nullPointer = record.buffer == nullptr && record.length > 0;
    }
    if constexpr (requires { record.element; }) {
        // A hostile record keeps the random element it was filled with.
        if (!c.hostile) {
            record.element = 7;
        }
    }
    if constexpr (requires { record.parameterId; }) {
        constexpr bool function =
            std::is_same_v<Record, tagfc_busdeviceexecuteasyncfunctionblockwithbusspecificparamid_struct> ||
            std::is_same_v<Record, tagfc_busdeviceexecuteasyncfunctionnoblockwithbusspecificparamid_struct>;
        // Set for hostile records too. For the encoder's bus initialisation this choice is
        // provisional, since a later step replaces it with a cyclic value.
        record.parameterId = parameterIdFor(c, function);
    }
    if constexpr (requires { record.timeout; }) {
        // Taken from this list even in a hostile record, because a random timeout could be huge
        // and hold a blocking call for that long.
        const std::uint32_t timeouts[] = {0, 1, 100, 1000};
        record.timeout = timeouts[c.below(4)];
    }
    // Lives in this stack frame, so the pointer stored in the record is valid during the call. The
    // second number runs from 0x1000 to 0x100F, so identifiers repeat between calls.
    Util::EventIdentifier identifier{0, 0x1000u + c.below(16)};
    if constexpr (requires { record.eventIdentifier; }) {
        // Null in 40 percent of the hostile records and in 3 percent of the sane ones.
        record.eventIdentifier = chance(c, c.hostile ? 40 : 3) ? nullptr : &identifier;
        outcome.nullPointer = record.eventIdentifier == nullptr;
    }
    // In a hostile record the fields set in this block keep their random bytes, so addresses,
    // modes and texts can hold bit patterns no program would choose.
    if (!c.hostile) {
        if constexpr (requires { record.topologicalAddress; }) {
            record.topologicalAddress = c.topological();
        }
        if constexpr (requires { record.busSpecificAddress; }) {
            record.busSpecificAddress = c.sercos();
        }
        if constexpr (requires { record.identificationMode; }) {
            // Nine draws in ten give 0 or 1. The tenth gives 0 to 8, which brings in numbers
            // beyond the two usual ones. The working mode and the communication type below are
            // drawn the same way.
            record.identificationMode = static_cast<decltype(record.identificationMode)>(c.below(chance(c, 90) ? 2 : 9));
        }
        if constexpr (requires { record.workingMode; }) {
            record.workingMode = static_cast<std::uint16_t>(c.below(chance(c, 90) ? 2 : 9));
        }
        if constexpr (requires { record.communicationType; }) {
            record.communicationType = static_cast<std::uint16_t>(c.below(chance(c, 90) ? 2 : 9));
        }
        if constexpr (requires { record.vendorDeviceId; record.check; }) {
            const char* const ids[] = {"ZV-SIMDRIVE", "ZV-SIMIO", "OTHER", ""};
            // strncpy fills the rest of the field with zeros. Hostile records skip this step, so
            // their text may lack a terminator.
            std::strncpy(record.vendorDeviceId, ids[c.below(4)], sizeof record.vendorDeviceId);
            // Most records carry one fixed code and the others a random 16-bit one, so the
            // information check sees codes that differ as well.
            record.vendorCode = chance(c, 85) ? 0x00A5 : static_cast<std::uint16_t>(c.below(0x10000));
            record.check = chance(c, 70) ? 1 : 0;
        }
        if constexpr (requires { record.name; }) {
            std::strncpy(record.name, "device", sizeof record.name);
        }
    }
    // Also done for hostile records, because the model adds this IDN to the drive's mapping when
    // the call succeeds.
    if constexpr (std::is_same_v<Record, tagfc_drivemapcyclicdataforcsv_struct> ||
                  std::is_same_v<Record, tagfc_drivemapcyclicdataforcst_struct>) {
        constexpr bool csv = std::is_same_v<Record, tagfc_drivemapcyclicdataforcsv_struct>;
        // Mostly the command value that fits the mode: velocity for CSV, torque for CST. Otherwise
        // an S parameter with a number from 0 to 4095, the range the 12-bit block number of an IDN
        // can hold.
        record.idn = chance(c, 85) ? (csv ? IDN::SetVel : IDN::SetTorque).getIdnNumber()
                                   : IDN::compose('S', 0, c.below(4096), 0, 0).getIdnNumber();
    }
    if constexpr (std::is_same_v<Record, tagfc_drivereadcontinuousstalltorquefromdrive_struct>) {
        record.idn = IDN::ContinuousStallCurrent.getIdnNumber();
    }
    if constexpr (std::is_same_v<Record, tagfc_encoderinitializeforbuscommunication_struct>) {
        // Overrides the parameter chosen above. After a success the model enters this IDN in the
        // mapping of the bus device, not of the encoder.
        record.parameterId = (chance(c, 50) ? IDN::ActVel : IDN::IoInputData).getIdnNumber();
    }
    if constexpr (std::is_same_v<Record, tagfc_configurecyclicdataaddidn_struct>) {
        if (!c.hostile) {
            // Depends on the handle and the communication type already in the record, so it has to
            // stay behind the steps that set them. Type 1 asks for a value towards the master, the
            // other types for one in the opposite direction.
            const auto [idn, length] = c.cyclicValue(record.deviceHandle, record.communicationType == 1);
            record.idn = idn;
            record.length = length;
        }
    }
    // From here on awkward doubles go into sane records as well, in one of five. Without them a
    // conversion keeps the zero or the random bytes from the start.
    if constexpr (std::is_same_v<Record, tagfc_motiondeviceconvertincrementstounits_struct>) {
        if (chance(c, 20)) {
            record.increments = hostileDouble(c);
        }
    }
    if constexpr (std::is_same_v<Record, tagfc_motiondeviceconvertunitstoincrements_struct>) {
        if (chance(c, 20)) {
            record.units = hostileDouble(c);
        }
    }
    if constexpr (requires { record.delayInMs; }) {
        if (chance(c, 20)) {
            record.delayInMs = hostileDouble(c);
        }
    }
    if constexpr (requires { record.positionResolution; }) {
        if (chance(c, 20)) {
            record.positionResolution = hostileDouble(c);
        }
    }
    // Comes after the steps that pick handles, so that nothing puts a picked one back. With one,
    // the call could wait on a service channel that does not answer in this phase.
    if constexpr (isBlocking<Record>()) {
        if (!c.blockingAllowed) {
            if constexpr (requires { record.deviceHandle; }) {
                record.deviceHandle = InventedHandle;
            } else {
                record.driveHandle = InventedHandle;
            }
        }
    }
    if constexpr (requires { record.result; }) {
        // Set after the other fields, so that neither random bytes nor an earlier step can look
        // like a result the external wrote.
        record.result = NotWritten;
    }

    // The stub gets the record's bare address and cannot check its type. The row and the record
    // type therefore have to belong to the same external, which callDeviceExternal ensures by
    // pairing them by name.
    row.stub(wrappers, &record);

    outcome.result = record.result;
    // Read after the call on purpose: a creation hands its new handle back in this field. For
    // other externals it is the handle that went in, unless the call changed it.
    if constexpr (requires { record.deviceHandle; }) {
        outcome.handle = record.deviceHandle;
        outcome.record = "handle " + std::to_string(record.deviceHandle);
    } else if constexpr (requires { record.driveHandle; }) {
        outcome.handle = record.driveHandle;
        outcome.record = "drive " + std::to_string(record.driveHandle);
    } else if constexpr (requires { record.encoderHandle; }) {
        outcome.handle = record.encoderHandle;
        outcome.record = "encoder " + std::to_string(record.encoderHandle);
    }
    // The first field found in this chain becomes the value. The bus device handle is tested first
    // because the encoder binding needs both its partner and its parameter. A record with a
    // communication type and an IDN yields the type, so the order decides what callDeviceExternal
    // gets to see.
    if constexpr (requires { record.busDeviceHandle; }) {
        outcome.value = record.parameterId;
        outcome.partner = record.busDeviceHandle;
        outcome.record += ", bus device " + std::to_string(record.busDeviceHandle);
    } else if constexpr (requires { record.topologicalAddress; }) {
        outcome.value = record.topologicalAddress;
    } else if constexpr (requires { record.busSpecificAddress; }) {
        outcome.value = record.busSpecificAddress;
    } else if constexpr (requires { record.identificationMode; }) {
        outcome.value = record.identificationMode;
    } else if constexpr (requires { record.workingMode; }) {
        outcome.value = record.workingMode;
    } else if constexpr (requires { record.communicationType; }) {
        outcome.value = record.communicationType;
    } else if constexpr (requires { record.idn; }) {
        outcome.value = record.idn;
    }
    // Here value already holds the direction, so the IDN and its length travel in fields of their
    // own.
    if constexpr (std::is_same_v<Record, tagfc_configurecyclicdataaddidn_struct>) {
        outcome.mappedIdn = record.idn;
        outcome.mappedLength = record.length;
        outcome.record += ", IDN " + IDN(record.idn).asString() + " [" + std::to_string(record.length) + "]";
    }
    if constexpr (requires { record.vendorDeviceId; record.check; }) {
        // strnlen stops at the end of the field, so a text without a terminator is not read past
        // its array.
        outcome.text.assign(record.vendorDeviceId, strnlen(record.vendorDeviceId, sizeof record.vendorDeviceId));
        outcome.check = record.check != 0;
        outcome.vendorCode = record.vendorCode;
    }
    // A zero is left out of the description, so a line without a value can also mean that the
    // value was 0.
    if (outcome.value != 0) {
        outcome.record += ", value " + std::to_string(outcome.value);
    }
    if (outcome.nullPointer) {
        outcome.record += ", null pointer";
    }
    return outcome;
}

using Exercise = ExternalOutcome (*)(const Cds::DeviceExternals::Row&, Cds::DeviceExternals::Wrappers&,
                                     ExternalContext&);

// Ties an external's name to the exercise instantiation for its record. The name is compared with
// the one in the component's row, so both have to be spelled alike, lower case included.
struct ExternalRecord {
    const char* name;
    Exercise exercise;
};

// Each row's record, by the external's name.
const ExternalRecord externalRecords[] = {
    {"fc_setname", &exercise<tagfc_setname_struct>},
    {"fc_setdiagnosticcomponentid", &exercise<tagfc_setdiagnosticcomponentid_struct>},
    {"fc_setdeviceinformation", &exercise<tagfc_setdeviceinformation_struct>},
    {"fc_setdesiredworkingmode", &exercise<tagfc_setdesiredworkingmode_struct>},
    {"fc_motiondevicesetpositionresolution", &exercise<tagfc_motiondevicesetpositionresolution_struct>},
    {"fc_motiondevicesetinvertdirection", &exercise<tagfc_motiondevicesetinvertdirection_struct>},
    {"fc_motiondevicesetincrementresolution", &exercise<tagfc_motiondevicesetincrementresolution_struct>},
    {"fc_motiondevicesetgearfactor", &exercise<tagfc_motiondevicesetgearfactor_struct>},
    {"fc_motiondevicesetfilteraverageduration", &exercise<tagfc_motiondevicesetfilteraverageduration_struct>},
    {"fc_motiondevicesetdeadtimecompensationdelay", &exercise<tagfc_motiondevicesetdeadtimecompensationdelay_struct>},
    {"fc_motiondevicegetscaledpositionfeedbackinlimits", &exercise<tagfc_motiondevicegetscaledpositionfeedbackinlimits_struct>},
    {"fc_motiondevicegetscaledfeedbackvelocity", &exercise<tagfc_motiondevicegetscaledfeedbackvelocity_struct>},
    {"fc_motiondevicegetscaledfeedbackacceleration", &exercise<tagfc_motiondevicegetscaledfeedbackacceleration_struct>},
    {"fc_motiondevicegetpositionresolution", &exercise<tagfc_motiondevicegetpositionresolution_struct>},
    {"fc_motiondevicegetpositionfeedbackvalue", &exercise<tagfc_motiondevicegetpositionfeedbackvalue_struct>},
    {"fc_motiondevicegetinvertdirection", &exercise<tagfc_motiondevicegetinvertdirection_struct>},
    {"fc_motiondevicegetincrementresolution", &exercise<tagfc_motiondevicegetincrementresolution_struct>},
    {"fc_motiondevicegetgearout", &exercise<tagfc_motiondevicegetgearout_struct>},
    {"fc_motiondevicegetgearin", &exercise<tagfc_motiondevicegetgearin_struct>},
    {"fc_motiondevicegetfilteraverageduration", &exercise<tagfc_motiondevicegetfilteraverageduration_struct>},
    {"fc_motiondevicegetdeadtimecompensationdelay", &exercise<tagfc_motiondevicegetdeadtimecompensationdelay_struct>},
    {"fc_motiondeviceconvertunitstoincrements", &exercise<tagfc_motiondeviceconvertunitstoincrements_struct>},
    {"fc_motiondeviceconvertincrementstounits", &exercise<tagfc_motiondeviceconvertincrementstounits_struct>},
    {"fc_markstaticbusdrivefordeletion", &exercise<tagfc_markstaticbusdrivefordeletion_struct>},
    {"fc_markfordeletion", &exercise<tagfc_markfordeletion_struct>},
    {"fc_isdrivewarningactive", &exercise<tagfc_isdrivewarningactive_struct>},
    {"fc_isdrivereadyforpoweron", &exercise<tagfc_isdrivereadyforpoweron_struct>},
    {"fc_getname", &exercise<tagfc_getname_struct>},
    {"fc_getdeviceerrorid", &exercise<tagfc_getdeviceerrorid_struct>},
    {"fc_getdesiredworkingmode", &exercise<tagfc_getdesiredworkingmode_struct>},
    {"fc_getcurrentworkingmode", &exercise<tagfc_getcurrentworkingmode_struct>},
    {"fc_getactualvelocity", &exercise<tagfc_getactualvelocity_struct>},
    {"fc_getactualtorque", &exercise<tagfc_getactualtorque_struct>},
    {"fc_getactualposition", &exercise<tagfc_getactualposition_struct>},
    {"fc_encoderinitializeforeventcommunication", &exercise<tagfc_encoderinitializeforeventcommunication_struct>},
    {"fc_encoderinitializeforbuscommunication", &exercise<tagfc_encoderinitializeforbuscommunication_struct>},
    {"fc_drivesetpowerenabletimeoutinmilliseconds", &exercise<tagfc_drivesetpowerenabletimeoutinmilliseconds_struct>},
    {"fc_drivereadcontinuousstalltorquefromdrive", &exercise<tagfc_drivereadcontinuousstalltorquefromdrive_struct>},
    {"fc_drivemapcyclicdataforcsv", &exercise<tagfc_drivemapcyclicdataforcsv_struct>},
    {"fc_drivemapcyclicdataforcst", &exercise<tagfc_drivemapcyclicdataforcst_struct>},
    {"fc_drivegettorqueinnm", &exercise<tagfc_drivegettorqueinnm_struct>},
    {"fc_drivegetpowerenabletimeoutinmilliseconds", &exercise<tagfc_drivegetpowerenabletimeoutinmilliseconds_struct>},
    {"fc_drivegetpositioncommandvalue", &exercise<tagfc_drivegetpositioncommandvalue_struct>},
    {"fc_drivegetcsxoperationmodestatus", &exercise<tagfc_drivegetcsxoperationmodestatus_struct>},
    {"fc_devicegetcommunicationstate", &exercise<tagfc_devicegetcommunicationstate_struct>},
    {"fc_createstaticbusdriveandreturnhandle", &exercise<tagfc_createstaticbusdriveandreturnhandle_struct>},
    {"fc_createencoderfedbyeventandreturnhandle", &exercise<tagfc_createencoderfedbyeventandreturnhandle_struct>},
    {"fc_createencoderfedbybusdeviceandreturnhandle", &exercise<tagfc_createencoderfedbybusdeviceandreturnhandle_struct>},
    {"fc_createbusdriveandreturnhandle", &exercise<tagfc_createbusdriveandreturnhandle_struct>},
    {"fc_createbusdeviceandreturnhandle", &exercise<tagfc_createbusdeviceandreturnhandle_struct>},
    {"fc_busdevicewriteasyncdatanoblockwithbusspecificparamid", &exercise<tagfc_busdevicewriteasyncdatanoblockwithbusspecificparamid_struct>},
    {"fc_busdevicewriteasyncdatablockwithbusspecificparamid", &exercise<tagfc_busdevicewriteasyncdatablockwithbusspecificparamid_struct>},
    {"fc_busdeviceswitchbusdeviceidentificationled", &exercise<tagfc_busdeviceswitchbusdeviceidentificationled_struct>},
    {"fc_busdevicesetipconfigmode", &exercise<tagfc_busdevicesetipconfigmode_struct>},
    {"fc_busdevicesetidentificationmode", &exercise<tagfc_busdevicesetidentificationmode_struct>},
    {"fc_busdevicesetconfiguredtopologicaladdress", &exercise<tagfc_busdevicesetconfiguredtopologicaladdress_struct>},
    {"fc_busdevicesetconfiguredbusspecificdeviceaddress16bit", &exercise<tagfc_busdevicesetconfiguredbusspecificdeviceaddress16bit_struct>},
    {"fc_busdeviceresetbusdevicediagnosis", &exercise<tagfc_busdeviceresetbusdevicediagnosis_struct>},
    {"fc_busdevicereadasyncopdatablockwithbusspecificparamid", &exercise<tagfc_busdevicereadasyncopdatablockwithbusspecificparamid_struct>},
    {"fc_busdevicereadasyncdatanoblockwithbusspecificparamid", &exercise<tagfc_busdevicereadasyncdatanoblockwithbusspecificparamid_struct>},
    {"fc_busdevicereadasyncdatablockwithbusspecificparamid", &exercise<tagfc_busdevicereadasyncdatablockwithbusspecificparamid_struct>},
    {"fc_busdevicereadasyncbuscommunicationresult", &exercise<tagfc_busdevicereadasyncbuscommunicationresult_struct>},
    {"fc_busdevicegettypeplate", &exercise<tagfc_busdevicegettypeplate_struct>},
    {"fc_busdevicegettopologicaladdress", &exercise<tagfc_busdevicegettopologicaladdress_struct>},
    {"fc_busdevicegetrealbusspecificdeviceaddress16bit", &exercise<tagfc_busdevicegetrealbusspecificdeviceaddress16bit_struct>},
    {"fc_busdevicegetphysicalconnectionstate", &exercise<tagfc_busdevicegetphysicalconnectionstate_struct>},
    {"fc_busdevicegetipconfigmode", &exercise<tagfc_busdevicegetipconfigmode_struct>},
    {"fc_busdevicegetipaddress", &exercise<tagfc_busdevicegetipaddress_struct>},
    {"fc_busdevicegetidentificationmode", &exercise<tagfc_busdevicegetidentificationmode_struct>},
    {"fc_busdevicegetconfiguredtopologicaladdress", &exercise<tagfc_busdevicegetconfiguredtopologicaladdress_struct>},
    {"fc_busdevicegetconfiguredbusspecificdeviceaddress16bit", &exercise<tagfc_busdevicegetconfiguredbusspecificdeviceaddress16bit_struct>},
    {"fc_busdeviceexecuteasyncfunctionnoblockwithbusspecificparamid", &exercise<tagfc_busdeviceexecuteasyncfunctionnoblockwithbusspecificparamid_struct>},
    {"fc_busdeviceexecuteasyncfunctionblockwithbusspecificparamid", &exercise<tagfc_busdeviceexecuteasyncfunctionblockwithbusspecificparamid_struct>},
    {"fc_busdeviceclearmastercyclicconfiguration", &exercise<tagfc_busdeviceclearmastercyclicconfiguration_struct>},
    {"fc_busdeviceabortasyncbuscommunicationrequestcauseoftimeout", &exercise<tagfc_busdeviceabortasyncbuscommunicationrequestcauseoftimeout_struct>},};

// The Sercos hard-master component's externals of the device layer that configure and read
// a device's cyclic data, each through the row the component hands its record on to.
const ExternalRecord hardMasterCyclicRecords[] = {
    {"fc_configurecyclicdataaddidn", &exercise<tagfc_configurecyclicdataaddidn_struct>},
    {"fc_configurecyclicdatagetall", &exercise<tagfc_configurecyclicdatagetall_struct>},
    {"fc_getconnectiondataaddress", &exercise<tagfc_getconnectiondataaddress_struct>},
};

// What a drive maps by itself when it is created and whenever a direction is cleared.
std::map<std::uint32_t, std::uint16_t> defaultDriveMapping(std::uint32_t direction)
{
    // A drive thus starts with status (2) and actual position (4) towards the master, and control
    // (2) and position command (4) the other way. A direction other than DeviceToMaster gets the
    // second pair.
    if (direction == DeviceAPI::MasterCommunicationType::DeviceToMaster) {
        return {{IDN::DriveStatus.getIdnNumber(), 2}, {IDN::ActPos.getIdnNumber(), 4}};
    }
    return {{IDN::DriveControl.getIdnNumber(), 2}, {IDN::SetPos.getIdnNumber(), 4}};
}

template <std::size_t N>
const ExternalRecord* recordNamed(const ExternalRecord (&records)[N], const char* name)
{
    // Compares the characters and not the pointers, since the two tables hold separate string
    // literals. Without a match the caller gets null and reports it.
    const auto found = std::find_if(std::begin(records), std::end(records),
                                    [&](const ExternalRecord& e) { return std::strcmp(e.name, name) == 0; });
    return found != std::end(records) ? found : nullptr;
}

template <std::size_t N>
const Cds::DeviceExternals::Row* rowNamed(const std::array<Cds::DeviceExternals::Row, N>& rows, const char* name)
{
    // The same search over a component's rows. The pointer returned refers into the table passed
    // in, so it is valid as long as that table.
    const auto found = std::find_if(rows.begin(), rows.end(),
                                    [&](const Cds::DeviceExternals::Row& r) { return std::strcmp(r.name, name) == 0; });
    return found != rows.end() ? &*found : nullptr;
}

} // namespace

// One random step: picks an external and its record, calls it through exercise, checks the result
// and then brings the model in line. Calls that failed leave the model alone, except for a cyclic
// mapping, whose refusal can still have changed a connection.
void BusDriver::callDeviceExternal()
{
    // Only compares the number of entries. An external renamed on one side still compiles and is
    // noticed when its row is drawn and no record is found.
    static_assert(std::size(externalRecords) == Cds::DeviceExternals::MotionDeviceInterfaceRows.size());
    // The component's externals, and in one step of six the hard-master component's cyclic
    // configuration of a device (a PLC program's own mappings, most of them at start-up).
    const ExternalRecord* record = nullptr;
    const Cds::DeviceExternals::Row* row = nullptr;
    if (chance(83)) {
        // Here the row is drawn and the record looked up, in the other branch the reverse. In
        // both, the drawn entry exists and only the looked-up one can be null, which is why the
        // message below can name the one that is not null.
        row = &Cds::DeviceExternals::MotionDeviceInterfaceRows[below(
            static_cast<std::uint32_t>(Cds::DeviceExternals::MotionDeviceInterfaceRows.size()))];
        record = recordNamed(externalRecords, row->name);
    } else {
        record = &hardMasterCyclicRecords[below(static_cast<std::uint32_t>(std::size(hardMasterCyclicRecords)))];
        row = rowNamed(Cds::DeviceExternals::SercosHardMasterDeviceRows, record->name);
    }
    if (row == nullptr || record == nullptr) {
        failure(std::string("no row or no record for ") + (row != nullptr ? row->name : record->name));
        return;
    }
    const std::string name = row->name;
    // rfind with position 0 can match only at the start of the name, so this is a prefix test.
    const bool creation = name.rfind("fc_create", 0) == 0;
    // Decided before the call, because a creation that went through would leave the driver with a
    // device above its limit. The step then does nothing.
    if (creation && devices_.size() >= MaximumLivingDevices) {
        return;
    }

    // The component's pair of wrappers over this module; they keep nothing between calls.
    Cds::DeviceApiFunctionWrapper deviceWrapper(system_->devices(), system_->master());
    Cds::DriveApiFunctionWrapper driveWrapper(system_->devices(), system_->master());
    Cds::DeviceExternals::Wrappers wrappers{deviceWrapper, driveWrapper};

    ExternalContext context;
    context.below = [this](std::uint32_t bound) { return below(bound); };
    // Static drives count as drives, and both encoder kinds as encoders. Role::any leaves the
    // switch and picks without a filter.
    context.handle = [this](Role role) {
        switch (role) {
        case Role::drive:
            return pickHandleOf(
                [](const Device& device) { return device.kind == Kind::drive || device.kind == Kind::staticDrive; });
        case Role::encoder:
            return pickHandleOf([](const Device& device) {
                return device.kind == Kind::encoderByBus || device.kind == Kind::encoderByEvent;
            });
        case Role::busDevice:
            return pickHandleOf([this](const Device& device) { return hasBusAspect(device.kind); });
        case Role::any:
            break;
        }
        return pickHandle();
    };
    context.topological = [this] { return pickTopologicalAddress(); };
    context.sercos = [this] { return pickSercosAddress(); };
    context.buffer = [this] { return buffer(); };
    context.cyclicValue = [this](std::uint32_t handle, bool toMaster) { return pickCyclicValue(handle, toMaster); };
    context.hostile = chance(25);
    // Compared with CP4 alone, so in other phases exercise swaps the handle of a blocking call for
    // the invented one.
    context.blockingAllowed = phase() == Sercos::Master::PhaseNumerical::Cp4;

    const ExternalOutcome outcome = record->exercise(*row, wrappers, context);
    // Counted before the checks, so results that then fail, NotWritten included, are in the counts
    // as well.
    ++resultCounts_[outcome.result];
    remember(name + (context.hostile ? " (hostile record, " : " (") + outcome.record + ") -> " +
             std::to_string(outcome.result));
    // Without a result there is no telling what the call did, so the model is not touched.
    if (outcome.result == NotWritten) {
        failure(name + " did not write its result");
        return;
    }
    // Null means the reference has no entry for this code. The step goes on after the failure,
    // because the call may still have changed a device and the model has to follow.
    if (Host::externalResultMeaning(name, outcome.result) == nullptr) {
        failure(name + " gave the PLC the code " + std::to_string(outcome.result) +
                ", which the reference of the externals does not list for its component");
    }
    // Whatever had to pass through the null pointer cannot have been read or written, so a result
    // of 0 would be wrong.
    if (outcome.nullPointer && outcome.result == 0) {
        failure(name + " succeeded with a null pointer field");
        return;
    }
    // Handled ahead of the general exit for failed calls, since the connection has to be refreshed
    // after a refusal too.
    if (name == "fc_configurecyclicdataaddidn") {
        if (Device* const device = modelOf(outcome.handle); device != nullptr) {
            // emplace keeps an entry that is already there: an IDN mapped with length 4 stays at 4
            // when it is added again with length 2.
            if (outcome.result == 0) {
                (outcome.value == DeviceAPI::MasterCommunicationType::DeviceToMaster ? device->mappedAt
                                                                                    : device->mappedMdt)
                    .emplace(outcome.mappedIdn, outcome.mappedLength);
                // The flag stays set once it is true. Changing the mapping of a device whose
                // safety is set up ends what the model can foretell about it.
                device->unpredictable = device->unpredictable || device->safetySetUp;
            }
            // A mapping that is refused may have made the direction's connection before.
            refreshConnection(*device);
        }
        return;
    }
    if (outcome.result != 0) {
        return;
    }

    // The model follows what returned, as for the same call through the facades.
    if (creation) {
        const std::uint32_t handle = outcome.handle;
        // New handles have to keep rising: after 12, a 13 is accepted, while 12 or 7 fails even if
        // that device is long gone. Otherwise a stale handle held by the PLC could suddenly name a
        // new device.
        if (handle <= highestHandle_ || devices_.count(handle) != 0) {
            failure("the new device got the handle " + std::to_string(handle) + " already handed out");
            return;
        }
        highestHandle_ = handle;
        // The index operator makes the model's entry with default values, and the branches below
        // set only what differs for the kind.
        Device& device = devices_[handle];
        device.handle = handle;
        if (name == "fc_createbusdeviceandreturnhandle") {
            device.kind = Kind::busDevice;
        } else if (name == "fc_createbusdriveandreturnhandle" || name == "fc_createstaticbusdriveandreturnhandle") {
            // Both drive kinds begin with the default mapping in both directions and a connection
            // towards the master, as a drive maps these values when it is created.
            device.kind = name == "fc_createbusdriveandreturnhandle" ? Kind::drive : Kind::staticDrive;
            device.mappedAt = defaultDriveMapping(DeviceAPI::MasterCommunicationType::DeviceToMaster);
            device.mappedMdt = defaultDriveMapping(DeviceAPI::MasterCommunicationType::MasterToDevice);
            device.atConnection = true;
        } else {
            // The last branch takes the remaining creation names as encoders, and those not fed by
            // an event as fed by a bus device. An external that creates another kind needs a
            // branch of its own before this one.
            device.kind = name == "fc_createencoderfedbyeventandreturnhandle" ? Kind::encoderByEvent : Kind::encoderByBus;
        }
        return;
    }
    // A call can succeed for a handle the model has no device for, and then there is nothing to
    // follow.
    Device* const device = modelOf(outcome.handle);
    if (device == nullptr) {
        return;
    }
    if (name == "fc_markfordeletion" || name == "fc_markstaticbusdrivefordeletion") {
        // Deleting one device with safety set up makes the behaviour of the others with safety set
        // up unpredictable too. This has to happen before forget, while the device's model can
        // still be read.
        if (device->safetySetUp) {
            for (auto& [other, model] : devices_) {
                model.unpredictable = model.unpredictable || model.safetySetUp;
            }
        }
        forget(outcome.handle);
        return;
    }
    // Assumes a change of configuration. The last branch takes this back for externals whose
    // effect the model does not track, such as the getters.
    bool configured = true;
    if (name == "fc_busdevicesetconfiguredtopologicaladdress") {
        device->topological = outcome.value;
    } else if (name == "fc_busdevicesetconfiguredbusspecificdeviceaddress16bit") {
        device->sercos = static_cast<std::uint16_t>(outcome.value);
    } else if (name == "fc_busdevicesetidentificationmode") {
        device->mode = static_cast<DeviceAPI::AddressIdentification::Type>(outcome.value);
    } else if (name == "fc_setdesiredworkingmode") {
        device->desired = static_cast<DeviceAPI::WorkingMode::type>(outcome.value);
    } else if (name == "fc_setdeviceinformation") {
        // All three parts of the requirement are replaced together, and the id and vendor code are
        // kept even when the check is switched off.
        device->informationCheck = outcome.check;
        device->requiredDeviceId = outcome.text;
        device->requiredVendorCode = outcome.vendorCode;
    } else if (name == "fc_busdeviceclearmastercyclicconfiguration") {
        // A cleared direction is not empty for a drive: it falls back to the default pair, so a
        // third value added earlier disappears and the two defaults stay. Other devices end up
        // with an empty mapping.
        const bool drive = device->kind == Kind::drive || device->kind == Kind::staticDrive;
        (outcome.value == DeviceAPI::MasterCommunicationType::DeviceToMaster ? device->mappedAt : device->mappedMdt) =
            drive ? defaultDriveMapping(outcome.value) : std::map<std::uint32_t, std::uint16_t>{};
    } else if (name == "fc_drivemapcyclicdataforcsv" || name == "fc_drivemapcyclicdataforcst") {
        // The velocity command is entered with length 4 and the torque command with 2. An IDN that
        // is already mapped keeps its length.
        device->mappedMdt.emplace(outcome.value, static_cast<std::uint16_t>(name == "fc_drivemapcyclicdataforcsv" ? 4 : 2));
    } else if (name == "fc_encoderinitializeforbuscommunication" && outcome.partner) {
        // The encoder reads its value from the bus device, so it is the partner's mapping that
        // grows, with length 4, and the partner's connection that is refreshed. The partner may
        // have no model, and then nothing is entered.
        if (Device* const partner = modelOf(*outcome.partner); partner != nullptr) {
            partner->mappedAt.emplace(outcome.value, static_cast<std::uint16_t>(4));
            refreshConnection(*partner);
        }
    } else {
        configured = false;
    }
    // Applies to the device whose handle the call carried. For the encoder binding that is the
    // encoder and not its partner.
    if (configured) {
        device->unpredictable = device->unpredictable || device->safetySetUp;
    }
}

// ---------------------------------------------------------------------------------------
// Outside the module's life

void BusDriver::callExternalOutsideTheModulesLife()
{
    // An external of the device interface or the Sercos hard-master component as it answers
    // before the module is loaded and after it is unloaded: through the wrappers that have
    // no module behind them, over a record of zeros and one of all ones. Each writes a
    // generic code of its family the same into both and changes nothing the driver models.
    const TestCommon::FilledRecords records;
    // The two records begin with opposite bits, so a place where they agree after the calls must
    // have been written. The search at the end relies on this.
    const auto& zeros = records.zeros;
    const auto& ones = records.ones;
    Cds::DeviceExternals::Wrappers devices{Cds::DeviceApiFunctionWrapper::detached(),
                                           Cds::DriveApiFunctionWrapper::detached()};
    std::string name;
    std::vector<std::int32_t> generic;
    if (chance(50)) {
        const auto& rows = Cds::DeviceExternals::MotionDeviceInterfaceRows;
        const Cds::DeviceExternals::Row& row = rows[below(static_cast<std::uint32_t>(rows.size()))];
        name = row.name;
        row.stub(devices, zeros.get());
        row.stub(devices, ones.get());
        // A null record has nothing to compare. The call only shows that the stub returns when it
        // gets one.
        row.stub(devices, nullptr);
        generic = {-8000};
    } else {
        // The hard master's wrappers contain the device wrappers, so its rows for the device layer
        // are without a module as well.
        Cds::SercosHardMasterExternals::Wrappers wrappers{devices, Cds::SercosHardMasterFunctionWrapper::detached()};
        const auto& rows = Cds::SercosHardMasterExternals::Rows;
        const auto& row = rows[below(static_cast<std::uint32_t>(rows.size()))];
        name = row.name;
        row.stub(wrappers, zeros.get());
        row.stub(wrappers, ones.get());
        row.stub(wrappers, nullptr);
        // This family answers with several generic codes depending on the external, and 0 is among
        // those accepted.
        generic = {-8000, -399, -44, -47, 0};
    }
    remember(name + " outside the module's life");
    // The hard master's log-only externals have no result to write.
    if (name == "fc_getmotioncycletaskloadoflastcycle" || name == "fc_resetlowestidletimeonsercosrecorded" ||
        name == "fc_getidletimeonsercosinlastcycle" || name == "fc_getlowestidletimeonsercosever") {
        // The record of zeros has to be all zeros still, as these externals only log.
        if (std::any_of(std::begin(zeros->bytes), std::end(zeros->bytes), [](unsigned char b) { return b != 0; })) {
            failure(name + " outside the module's life wrote into its record");
        }
        return;
    }
    bool written = false;
    // Four bytes are tried first, then two. A 16-bit result usually has neighbours that still
    // differ between the records, so the wide comparison misses it and the narrow one finds it.
    for (std::size_t width : {std::size_t{4}, std::size_t{2}}) {
        for (std::size_t at = 0; at + width <= sizeof zeros->bytes && !written; at += width) {
            // Bytes that differ still show the opposite fillings, or something derived from them,
            // and cannot be a code written the same into both.
            if (std::memcmp(zeros->bytes + at, ones->bytes + at, width) != 0) {
                continue;
            }
            std::int32_t code = 0;
            if (width == 4) {
                std::memcpy(&code, zeros->bytes + at, 4);
            } else {
                // Going through a signed 16-bit value keeps the sign: the bytes of 0xE0C0 become
                // -8000 and not 57536.
                std::int16_t half = 0;
                std::memcpy(&half, zeros->bytes + at, 2);
                code = half;
            }
            // A place where the records agree without holding a generic code leaves this false,
            // and the search moves on. The first match ends both loops.
            written = std::find(generic.begin(), generic.end(), code) != generic.end();
        }
    }
    if (!written) {
        failure(name + " outside the module's life wrote no generic code");
    }
}

} // namespace SystemTest
