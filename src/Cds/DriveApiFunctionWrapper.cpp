/*
 * Answers drive calls that arrive as flat records. Apart from the two creating calls, which give
 * out handles, a method reads a drive handle from the record, looks the drive up in the device
 * layer, calls it and puts any answer into the same record. Each method passes P::run a constant
 * description, a table that turns exceptions into result codes, and a lambda with the actual work;
 * the lambda returns the code for the path without an exception. Between calls the wrapper itself
 * holds just its pointers to the device layer and the Sercos master.
 */
#include "Cds/DriveApiFunctionWrapper.hpp"

#include "Cds/DeviceApiWrapperSupport.hpp"
#include "DeviceAPI/DeviceFacadeIf.hpp"
#include "DeviceAPI/Drives/DriveIf.hpp"
#include "RefValueChain/Jobs/OperationModeStatus.hpp"
#include "Sercos/Master/ConnectionsException.hpp"
#include "Sercos/Master/SercosMasterFacadeIf.hpp"

namespace Cds {

using namespace DeviceWrapping;
using DeviceAPI::DeviceApiException;
using DeviceAPI::DeviceApiException_InvalidDeviceHandle;

namespace {

// Returned by drivegettorqueinnm as an ordinary result, not thrown, so no row of its exception
// table is involved. Both returns of that lambda must have one type, so this constant has to keep
// the type of Ok.
constexpr std::int32_t TorqueBelowCp2 = -306;
// The fixed code of drivesetenable for a drive that is connected to an axis; other device-layer
// errors of that call keep the code they carry.
constexpr std::int32_t DriveConnectedToAxis = -34;

// A drive maps its default cyclic data as it is made: while the bus connections are active
// (CP3, CP4) the connection manager refuses that, and the drive is not made. The PLC gets
// the device layer's code for a configuration change it does not allow.
constexpr auto CreateCatches = P::catchTable(
    P::on<DeviceApiException>(P::carried(), P::traceTextUnsignedCodeAndMessage("<<<Create slave handle error ")),
    P::on<Sercos::Master::ConnectionManagerException_ModificationIsNotAllowed>(
        P::fixed(DeviceAPI::DeviceApiResult::ConfigurationChangeNotAllowed),
        P::traceText("<<<Create slave handle error: the bus connections are active")),
    P::onAnything(P::fixed(Generic), P::traceText("<<<Create slave handle generic error")));

// The traced readers and setters: the device layer's code, else -8000.
constexpr auto TracedCatches(const char* deviceLayerText, const char* utilText, const char* unexpectedText)
{
    // The rows go from the device layer's exceptions over Util::Exception to anything else, and
    // this order matters as in a chain of catch clauses. The callers store the table in a
    // constexpr variable, so the texts must be string literals or other constants that live as
    // long as the program.
    return P::catchTable(P::on<DeviceApiException>(P::carried(), P::traceTextAndShown(deviceLayerText)),
                         P::on<Util::Exception>(P::fixed(Generic), P::traceTextAndShown(utilText)),
                         P::onAnything(P::fixed(Generic), P::traceText(unexpectedText)));
}

} // namespace

// Gives a wrapper that was made without a device layer and a master, for callers that need an
// object to refer to before the real one exists.
DriveApiFunctionWrapper& DriveApiFunctionWrapper::detached() noexcept
{
    // Built on the first call, and the language makes that safe when several threads arrive at
    // once. Later calls return the same object, so its users share it.
    static DriveApiFunctionWrapper wrapper;
    return wrapper;
}

// Keeps only the addresses, so both objects must outlive the wrapper. Every record method here
// works with devices_, while master_ is needed by drivegettorqueinnm alone, for the bus phase.
DriveApiFunctionWrapper::DriveApiFunctionWrapper(DeviceAPI::DeviceFacadeIf& devices,
                                                 Sercos::Master::SercosMasterFacadeIf& master)
    : devices_(&devices), master_(&master)
{
}

// ---------------------------------------------------------------------------------------
// Creation

void DriveApiFunctionWrapper::createbusdriveandreturnhandle(tagfc_createbusdriveandreturnhandle_struct* p) noexcept
{
    using R = tagfc_createbusdriveandreturnhandle_struct;
    // Describes the call once for all calls: the name, and the record field that takes the result
    // code. There is no function here that resets the outputs, so a caller must look at result
    // before using driveHandle.
    static constexpr P::Method<R> method{"createbusdriveandreturnhandle", &R::result};
    P::run<P::NoScope>(InfoRule, devices_, method, p, CreateCatches, [this](R& r) {
        ZV_TRACE_INFO(TraceInstance) << ">>>Create drive handle";
        // If the device layer throws, control leaves the lambda at this line, so neither the
        // record's handle nor the closing trace is written, and CreateCatches supplies the code.
        const std::uint32_t handle = devices_->createBusDriveAndReturnHandle();
        r.driveHandle = handle;
        ZV_TRACE_INFO(TraceInstance) << "<<<Create slave handle " << handle;
        return Ok;
    });
}

// Follows the same path as createbusdriveandreturnhandle, with the same exception table and the
// same handle traces. Just the device-layer call and the name in the description differ, so a
// change to the error codes of one creating call belongs in CreateCatches and reaches both.
void DriveApiFunctionWrapper::createstaticbusdriveandreturnhandle(
    tagfc_createstaticbusdriveandreturnhandle_struct* p) noexcept
{
    using R = tagfc_createstaticbusdriveandreturnhandle_struct;
    static constexpr P::Method<R> method{"createstaticbusdriveandreturnhandle", &R::result};
    P::run<P::NoScope>(InfoRule, devices_, method, p, CreateCatches, [this](R& r) {
        ZV_TRACE_INFO(TraceInstance) << ">>>Create drive handle";
        const std::uint32_t handle = devices_->createStaticBusDriveAndReturnHandle();
        r.driveHandle = handle;
        ZV_TRACE_INFO(TraceInstance) << "<<<Create slave handle " << handle;
        return Ok;
    });
}

// ---------------------------------------------------------------------------------------
// Small readers and writers; no traces

void DriveApiFunctionWrapper::driveisenabled(tagfc_driveisenabled_struct* p) noexcept
{
    using R = tagfc_driveisenabled_struct;
    // The third part sets the output to its neutral value. It gives P::run a way to clear a record
    // that is used again, so that a 1 from an earlier call is not taken for the state of a drive
    // that could not be read.
    static constexpr P::Method<R> method{"driveisenabled", &R::result, [](R& r) noexcept { r.enabled = 0; }};
    P::run<P::NoScope>(ErrorRule, devices_, method, p, DeviceCatches, [this](R& r) {
        const std::uint32_t handle = r.driveHandle;
        // Lookup, check and query form one expression: a throw in any of them skips the
        // assignment, and DeviceCatches turns it into a result code.
        r.enabled = present(devices_->getDriveByHandle(handle))->checkEnabled() ? 1 : 0;
        return Ok;
    });
}

void DriveApiFunctionWrapper::drivegeterror(tagfc_drivegeterror_struct* p) noexcept
{
    using R = tagfc_drivegeterror_struct;
    // Since 0 is also the reset value, it means that the drive has no error only when result
    // reports success. The answer is a plain yes or no; an error number is not part of it.
    static constexpr P::Method<R> method{"drivegeterror", &R::result, [](R& r) noexcept { r.error = 0; }};
    P::run<P::NoScope>(ErrorRule, devices_, method, p, DeviceCatches, [this](R& r) {
        const std::uint32_t handle = r.driveHandle;
        r.error = present(devices_->getDriveByHandle(handle))->checkError() ? 1 : 0;
        return Ok;
    });
}

void DriveApiFunctionWrapper::drivegetcontrolword(tagfc_drivegetcontrolword_struct* p) noexcept
{
    using R = tagfc_drivegetcontrolword_struct;
    // A control word of 0 can be a real reading or the reset value, and result is what tells the
    // two apart.
    static constexpr P::Method<R> method{"drivegetcontrolword", &R::result, [](R& r) noexcept { r.controlWord = 0; }};
    P::run<P::NoScope>(ErrorRule, devices_, method, p, DeviceCatches, [this](R& r) {
        const std::uint32_t handle = r.driveHandle;
        r.controlWord = present(devices_->getDriveByHandle(handle))->getControlWord();
        return Ok;
    });
}

void DriveApiFunctionWrapper::drivegetstatusword(tagfc_drivegetstatusword_struct* p) noexcept
{
    using R = tagfc_drivegetstatusword_struct;
    static constexpr P::Method<R> method{"drivegetstatusword", &R::result, [](R& r) noexcept { r.statusWord = 0; }};
    P::run<P::NoScope>(ErrorRule, devices_, method, p, DeviceCatches, [this](R& r) {
        const std::uint32_t handle = r.driveHandle;
        // The word is passed on whole, without masking. A caller that wants the operation mode
        // uses drivegetcsxoperationmodestatus, where the drive derives it from the status word.
        r.statusWord = present(devices_->getDriveByHandle(handle))->getStatusWord();
        return Ok;
    });
}

void DriveApiFunctionWrapper::getmodulovalue(tagfc_getmodulovalue_struct* p) noexcept
{
    using R = tagfc_getmodulovalue_struct;
    // The reset value 0 is not a usable modulo range, so a caller that divides by this field must
    // check result first.
    static constexpr P::Method<R> method{"getmodulovalue", &R::result, [](R& r) noexcept { r.moduloValue = 0; }};
    P::run<P::NoScope>(ErrorRule, devices_, method, p, DeviceCatches, [this](R& r) {
        const std::uint32_t handle = r.driveHandle;
        r.moduloValue = present(devices_->getDriveByHandle(handle))->getModuloValue();
        return Ok;
    });
}

void DriveApiFunctionWrapper::drivegetpositioncommandvalue(tagfc_drivegetpositioncommandvalue_struct* p) noexcept
{
    using R = tagfc_drivegetpositioncommandvalue_struct;
    // Has no reset function, unlike getmodulovalue. The lambda writes positionCommandValue only
    // after a successful read, so on failure the field is not an answer.
    static constexpr P::Method<R> method{"drivegetpositioncommandvalue", &R::result};
    P::run<P::NoScope>(ErrorRule, devices_, method, p, DeviceCatches, [this](R& r) {
        const std::uint32_t handle = r.driveHandle;
        r.positionCommandValue = present(devices_->getDriveByHandle(handle))->readPositionCommandValue();
        return Ok;
    });
}

void DriveApiFunctionWrapper::drivesetenable(tagfc_drivesetenable_struct* p) noexcept
{
    using R = tagfc_drivesetenable_struct;
    static constexpr P::Method<R> method{"drivesetenable", &R::result};
    // The axis case stands ahead of the general DeviceApiException row and has to stay there, so
    // that it gives -34 and not a carried code.
    static constexpr auto catches =
        P::catchTable(P::on<DeviceAPI::DeviceApiException_DeviceIsConnectedToAxis>(P::fixed(DriveConnectedToAxis)),
                      P::on<DeviceApiException>(P::carried()), P::onAnything(P::fixed(Generic)));
    P::run<P::NoScope>(ErrorRule, devices_, method, p, catches, [this](R& r) {
        const std::uint32_t handle = r.driveHandle;
        // Any value but 0 enables: 1 and 255 both become true. No axis check is made at this
        // level; a connected axis shows up as the exception that the table above turns into -34.
        present(devices_->getDriveByHandle(handle))->enableDriveOnlyIfNoAxisIsConnected(r.enable != 0);
        return Ok;
    });
}

void DriveApiFunctionWrapper::writepositioncommandvalue(tagfc_writepositioncommandvalue_struct* p) noexcept
{
    using R = tagfc_writepositioncommandvalue_struct;
    static constexpr P::Method<R> method{"writepositioncommandvalue", &R::result};
    P::run<P::NoScope>(ErrorRule, devices_, method, p, DeviceCatches, [this](R& r) {
        const std::uint32_t handle = r.driveHandle;
        // The value goes to the drive as it stands in the record, with no scaling or range check
        // at this level.
        present(devices_->getDriveByHandle(handle))->writePositionCommandValue(r.positionCommandValue);
        return Ok;
    });
}

void DriveApiFunctionWrapper::drivemapcyclicdataforcsv(tagfc_drivemapcyclicdataforcsv_struct* p) noexcept
{
    using R = tagfc_drivemapcyclicdataforcsv_struct;
    static constexpr P::Method<R> method{"drivemapcyclicdataforcsv", &R::result};
    P::run<P::NoScope>(ErrorRule, devices_, method, p, DeviceCatches, [this](R& r) {
        const std::uint32_t handle = r.driveHandle;
        // Differs from drivemapcyclicdataforcst in the drive method alone. The lambda writes no
        // output field, so the caller learns the outcome from result.
        present(devices_->getDriveByHandle(handle))->mapCyclicDataForCSV(r.idn);
        return Ok;
    });
}

void DriveApiFunctionWrapper::drivemapcyclicdataforcst(tagfc_drivemapcyclicdataforcst_struct* p) noexcept
{
    using R = tagfc_drivemapcyclicdataforcst_struct;
    static constexpr P::Method<R> method{"drivemapcyclicdataforcst", &R::result};
    P::run<P::NoScope>(ErrorRule, devices_, method, p, DeviceCatches, [this](R& r) {
        const std::uint32_t handle = r.driveHandle;
        present(devices_->getDriveByHandle(handle))->mapCyclicDataForCST(r.idn);
        return Ok;
    });
}

void DriveApiFunctionWrapper::drivereadcontinuousstalltorquefromdrive(
    tagfc_drivereadcontinuousstalltorquefromdrive_struct* p) noexcept
{
    using R = tagfc_drivereadcontinuousstalltorquefromdrive_struct;
    static constexpr P::Method<R> method{"drivereadcontinuousstalltorquefromdrive", &R::result};
    P::run<P::NoScope>(ErrorRule, devices_, method, p, DeviceCatches, [this](R& r) {
        const std::uint32_t handle = r.driveHandle;
        // The lambda puts no torque into the record: success says that the drive carried out the
        // read, not what the value is.
        present(devices_->getDriveByHandle(handle))->readContinuousStallTorque(r.idn);
        return Ok;
    });
}

// ---------------------------------------------------------------------------------------
// Traced readers and setters

void DriveApiFunctionWrapper::drivegetcsxoperationmodestatus(tagfc_drivegetcsxoperationmodestatus_struct* p) noexcept
{
    using R = tagfc_drivegetcsxoperationmodestatus_struct;
    // The description and the three trace texts use the name drivegetoperationmodestatus, without
    // csx, so this is the text to search for in a trace.
    static constexpr P::Method<R> method{"drivegetoperationmodestatus", &R::result};
    static constexpr auto catches = TracedCatches("drivegetoperationmodestatus DeviceApiException ",
                                                  "drivegetoperationmodestatus: ",
                                                  "drivegetoperationmodestatus unexpected exception");
    P::run<P::NoScope>(ErrorRule, devices_, method, p, catches, [this](R& r) {
        // Must come before the lookup: if the handle is invalid or the drive throws, the record
        // then holds NotAvailable and not the mode of an earlier call.
        r.operationModeStatus = RefValueChain::OperationModeStatus::NotAvailable;
        const std::uint32_t handle = r.driveHandle;
        r.operationModeStatus =
            static_cast<std::uint32_t>(present(devices_->getDriveByHandle(handle))->getCsxModeFromStatusWord());
        return Ok;
    });
}

void DriveApiFunctionWrapper::drivegettorqueinnm(tagfc_drivegettorqueinnm_struct* p) noexcept
{
    using R = tagfc_drivegettorqueinnm_struct;
    // Traced as gettorqueinnm, without the drive prefix of the method.
    static constexpr P::Method<R> method{"gettorqueinnm", &R::result};
    static constexpr auto catches =
        TracedCatches("gettorqueinnm DriveApiException ", "gettorqueinnm: ", "gettorqueinnm unexpected exception");
    P::run<P::NoScope>(ErrorRule, devices_, method, p, catches, [this](R& r) {
        // The phase is checked before the handle, so below CP2 the answer is -306 even for a
        // handle that does not exist, and torqueInNm stays unwritten. The comparison is strict:
        // CP1 is refused, CP2 passes.
        if (master_->getActualPhase() < Sercos::Master::PhaseNumerical::Cp2) {
            return TorqueBelowCp2;
        }
        const std::uint32_t handle = r.driveHandle;
        // A decipercent is a tenth of a percent, so an input of 1000 means 100 percent. A
        // percentage has no value in Nm by itself, which is why the drive does the conversion.
        r.torqueInNm = present(devices_->getDriveByHandle(handle))->convertTorqueFromDecipercentageToNm(r.torqueInDecipercent);
        return Ok;
    });
}

void DriveApiFunctionWrapper::drivegetpowerenabletimeoutinmilliseconds(
    tagfc_drivegetpowerenabletimeoutinmilliseconds_struct* p) noexcept
{
    using R = tagfc_drivegetpowerenabletimeoutinmilliseconds_struct;
    static constexpr P::Method<R> method{"drivegetpowerenabletimeoutinmilliseconds", &R::result};
    static constexpr auto catches = TracedCatches("drivegetpowerenabletimeoutinmilliseconds DeviceApiException ",
                                                  "drivegetpowerenabletimeoutinmilliseconds: ",
                                                  "drivegetpowerenabletimeoutinmilliseconds unexpected exception");
    P::run<P::NoScope>(ErrorRule, devices_, method, p, catches, [this](R& r) {
        // Cleared before the lookup, so a failed call leaves 0 and not an old timeout. A 0 counts
        // as the drive's setting only together with a successful result.
        r.timeoutInMs = 0;
        const std::uint32_t handle = r.driveHandle;
        r.timeoutInMs = present(devices_->getDriveByHandle(handle))->getPowerEnableTimeoutInMilliseconds();
        return Ok;
    });
}

void DriveApiFunctionWrapper::drivesetpowerenabletimeoutinmilliseconds(
    tagfc_drivesetpowerenabletimeoutinmilliseconds_struct* p) noexcept
{
    using R = tagfc_drivesetpowerenabletimeoutinmilliseconds_struct;
    // Traced as setpowerenabletimeout, shorter than the method's name. The getter for the same
    // setting traces under its full name.
    static constexpr P::Method<R> method{"setpowerenabletimeout", &R::result};
    static constexpr auto catches = TracedCatches("setpowerenabletimeout DeviceApiException ",
                                                  "setpowerenabletimeout: ", "setpowerenabletimeout unexpected exception");
    P::run<P::NoScope>(ErrorRule, devices_, method, p, catches, [this](R& r) {
        const std::uint32_t handle = r.driveHandle;
        // The timeout is handed over in milliseconds without a range check here; a refusal by the
        // drive comes back as an exception and gets its code from the table.
        present(devices_->getDriveByHandle(handle))->setPowerEnableTimeoutInMilliseconds(r.timeoutInMs);
        return Ok;
    });
}

void DriveApiFunctionWrapper::isdrivewarningactive(tagfc_isdrivewarningactive_struct* p) noexcept
{
    using R = tagfc_isdrivewarningactive_struct;
    static constexpr P::Method<R> method{"isdrivewarningactive", &R::result};
    static constexpr const char* DeviceLayerText = "isdrivewarningactive DeviceApiException ";
    // Written out in place of TracedCatches because an invalid handle gets the fixed code -1 here,
    // while other device-layer errors keep their own. Its row must stay ahead of the general one.
    static constexpr auto catches =
        P::catchTable(P::on<DeviceApiException_InvalidDeviceHandle>(P::fixed(-1), P::traceTextAndShown(DeviceLayerText)),
                      P::on<DeviceApiException>(P::carried(), P::traceTextAndShown(DeviceLayerText)),
                      P::on<Util::Exception>(P::fixed(Generic), P::traceText("isdrivewarningactive Util::Exception")),
                      P::onAnything(P::fixed(Generic), P::traceText("isdrivewarningactive unexpected exception")));
    P::run<P::NoScope>(ErrorRule, devices_, method, p, catches, [this](R& r) {
        // A drive that cannot be read leaves 0, which looks like no warning, so result has to be
        // checked before the flag is believed.
        r.warningActive = 0;
        const std::uint32_t handle = r.driveHandle;
        r.warningActive = present(devices_->getDriveByHandle(handle))->isDriveWarningActive() ? 1 : 0;
        return Ok;
    });
}

void DriveApiFunctionWrapper::isdrivereadyforpoweron(tagfc_isdrivereadyforpoweron_struct* p) noexcept
{
    using R = tagfc_isdrivereadyforpoweron_struct;
    static constexpr P::Method<R> method{"isdrivereadyforpoweron", &R::result};
    static constexpr const char* DeviceLayerText = "isdrivereadyforpoweron DeviceApiException ";
    // Has no row for Util::Exception, unlike isdrivewarningactive. Such an exception falls to the
    // last row if it is not a device-layer one; the code is the same Generic, and just the trace
    // text differs.
    static constexpr auto catches =
        P::catchTable(P::on<DeviceApiException_InvalidDeviceHandle>(P::fixed(-1), P::traceTextAndShown(DeviceLayerText)),
                      P::on<DeviceApiException>(P::carried(), P::traceTextAndShown(DeviceLayerText)),
                      P::onAnything(P::fixed(Generic), P::traceText("isdrivereadyforpoweron unexpected exception")));
    P::run<P::NoScope>(ErrorRule, devices_, method, p, catches, [this](R& r) {
        // Set before the lookup, so a drive whose state cannot be read counts as not ready.
        r.readyForPowerOn = 0;
        const std::uint32_t handle = r.driveHandle;
        r.readyForPowerOn = present(devices_->getDriveByHandle(handle))->isReadyForPowerOn() ? 1 : 0;
        return Ok;
    });
}

void DriveApiFunctionWrapper::getactualtorque(tagfc_getactualtorque_struct* p) noexcept
{
    using R = tagfc_getactualtorque_struct;
    static constexpr P::Method<R> method{"getactualtorque", &R::result};
    static constexpr const char* DeviceLayerText = "getactualtorque DeviceApiException ";
    // Four causes get fixed codes, so that a PLC program can tell them apart: -1 for an invalid
    // handle, -76 for a bus that is not operational, -63 for a torque that is not mapped in the
    // cyclic data and -66 for a simulated drive. They stand ahead of the general row, which passes
    // on the carried code.
    static constexpr auto catches = P::catchTable(
        P::on<DeviceApiException_InvalidDeviceHandle>(P::fixed(-1), P::traceTextAndShown(DeviceLayerText)),
        P::on<DeviceAPI::DeviceApiException_BusIsNotOperational>(P::fixed(-76), P::traceTextAndShown(DeviceLayerText)),
        P::on<DeviceAPI::DeviceApiException_ActualTorqueInCyclicCommunicationNotMapped>(
            P::fixed(-63), P::traceTextAndShown(DeviceLayerText)),
        P::on<DeviceAPI::DeviceApiException_NoActualValuesWithSimulatedDrive>(P::fixed(-66),
                                                                              P::traceTextAndShown(DeviceLayerText)),
        P::on<DeviceApiException>(P::carried(), P::traceTextAndShown(DeviceLayerText)),
        P::on<Util::Exception>(P::fixed(Generic), P::traceText("getactualtorque Util::Exception")),
        P::onAnything(P::fixed(Generic), P::traceText("getactualtorque unexpected exception")));
    P::run<P::NoScope>(ErrorRule, devices_, method, p, catches, [this](R& r) {
        const std::uint32_t handle = r.driveHandle;
        // Unlike drivegettorqueinnm, this call makes no phase check of its own; a bus that is not
        // ready arrives as an exception and gives -76. The field is written on success alone and
        // is not preset, so it counts only when result reports success.
        r.torqueInNm = present(devices_->getDriveByHandle(handle))->getActualTorque();
        return Ok;
    });
}

} // namespace Cds
