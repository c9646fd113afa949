/*
 * Creates a bus drive, puts axis D on it, powers the axis, checks the drive, and then undoes all
 * of that, calling nothing but externals found in the runtime's function table. The constructor
 * resolves the externals; beforeBus() and onBus() hand out ordered step lists whose entries point
 * to the member functions below. A step makes its calls, writes the result code and a text into
 * the Report and returns a status, where Pending means that the condition it polls has not come
 * yet. The steps share drive_, axis_ and powered_: earlier steps set them, later ones pass them to
 * the externals, and the teardown steps read them to find out whether there is anything to undo.
 */
#include "PlcProgramDevices.hpp"

#include "GeneratedSources/Cds/Components/MotionDeviceInterface/MotionDeviceInterfaceDep.hpp"
#include "GeneratedSources/Cds/Components/ZavudeVivuru/ZavudeVivuruDep.hpp"

namespace Host {

namespace {

// The numbers the PLC writes and reads, as the motion and device libraries define them.
constexpr std::uint32_t CoordinateAxis = 1;
constexpr std::int32_t StateDisabled = 1;
constexpr std::int32_t StateStandstill = 2;
constexpr std::uint32_t PowerEnableTimeoutMs = 2000;
constexpr std::uint16_t CommunicatingInOperation = 0;
// The drive's diagnostic number is not in its cyclic data.
constexpr std::int64_t DiagnosisNotMapped = 147;
constexpr std::uint32_t CyclicSynchronousPosition = 0;

// Poll limits in task cycles (4 ms each), whose time the bus's cycles count: the bus comes up
// within a few seconds, a drive is enabled within its power-enable time-out.
constexpr std::uint32_t BusLimit = 7500;
// 750 cycles of 4 ms are 3000 ms, which leaves a second beyond the drive's own 2000 ms
// power-enable time-out, so the drive's time-out can run out before the poll gives up.
constexpr std::uint32_t PowerLimit = 750;

} // namespace

// Looks an external up by name and signature hash together. The cast to a function taking Record*
// relies on that hash: the table yields an untyped entry, and a record of another layout would be
// read and written wrongly. A failed lookup adds the name to missing and goes on, so one pass
// collects all absent externals.
template <typename Record>
void PlcProgramDevices::resolve(const Runtime::FunctionTable& functions, External<Record>& external,
                                std::vector<std::string>& missing)
{
    external.function = reinterpret_cast<void (*)(Record*)>(functions.find(external.name, external.hash));
    if (external.function == nullptr) {
        missing.emplace_back(external.name);
    }
}

PlcProgramDevices::PlcProgramDevices(const Runtime::FunctionTable& functions, std::vector<std::string>& missing,
                                     std::uint32_t topologicalAddress)
    : topologicalAddress_(topologicalAddress)
{
    resolve(functions, createbusdrive, missing);
    resolve(functions, setaddress, missing);
    resolve(functions, getaddress, missing);
    resolve(functions, settimeout, missing);
    resolve(functions, gettimeout, missing);
    resolve(functions, communicationstate, missing);
    resolve(functions, readyforpoweron, missing);
    resolve(functions, getdeviceerrorid, missing);
    resolve(functions, csxmode, missing);
    resolve(functions, markfordeletion, missing);
    resolve(functions, axiscreate, missing);
    resolve(functions, connectdevice, missing);
    resolve(functions, setaxispowerstate, missing);
    resolve(functions, getaxisstate, missing);
    resolve(functions, axisdeletebyhandle, missing);
    resolve(functions, drivegeterror, missing);
    resolve(functions, driveisenabled, missing);
}

// The list order matters: the address and the time-out are written to the handle that the first
// step obtains.
std::vector<PlcProgramDevices::Step> PlcProgramDevices::beforeBus() const
{
    return {
        {"create a bus drive", false, &PlcProgramDevices::createDrive},
        {"drive: topological address " + std::to_string(topologicalAddress_) + ", read back", false,
         &PlcProgramDevices::addressDrive},
        {"drive: power-enable time-out 2000 ms, read back", false, &PlcProgramDevices::setPowerEnableTimeout},
    };
}

// The entries flagged true are the teardown, in reverse order of the setup: power off, wait for
// Disabled, delete the axis, then give up the drive it was connected to. Each of them returns
// Skipped when its counterpart never took effect, so they can run after a failure at any earlier
// point.
std::vector<PlcProgramDevices::Step> PlcProgramDevices::onBus()
{
    return {
        {"drive: poll it in operation and ready for power on", false, &PlcProgramDevices::pollOperation},
        {"drive: read its error id, 147 expected", false,
         &PlcProgramDevices::readErrorId},
        {"axis D on the drive: created and connected", false, &PlcProgramDevices::createAxis},
        {"power D", false, &PlcProgramDevices::powerAxis},
        {"poll Standstill of D", false, &PlcProgramDevices::pollStandstill},
        {"drive: no error and enabled (hard-master externals)", false, &PlcProgramDevices::checkDriveEnabled},
        {"drive: cyclic-synchronous mode 0 (position)", false, &PlcProgramDevices::readOperationMode},
        {"power off D", true, &PlcProgramDevices::powerOffAxis},
        {"poll Disabled of D", true, &PlcProgramDevices::pollDisabled},
        {"delete D", true, &PlcProgramDevices::deleteAxis},
        {"drive: marked for deletion", true, &PlcProgramDevices::markDrive},
    };
}

// Stores the code before judging it, so the report keeps the result of the latest call even when
// the step fails. Zero alone counts as success.
bool PlcProgramDevices::ok(Report& report, std::int64_t result)
{
    report.result = result;
    return result == 0;
}

// Callers must fill report.values first, because a failure puts its reason in front of that text:
// a wait for Standstill that runs out in state 1 reports "not Standstill", the reason from over(),
// then "; D state 1". The condition is tested before the limit, so reaching it in the very last
// cycle still passes.
PlcStepStatus PlcProgramDevices::poll(Report& report, std::uint32_t limit, bool reached, const char* what)
{
    if (reached) {
        return PlcStepStatus::Passed;
    }
    std::string why;
    if (report.bus.over(limit, report.cycles, why)) {
        report.values = std::string("not ") + what + why + "; " + report.values;
        return PlcStepStatus::Failed;
    }
    return PlcStepStatus::Pending;
}

PlcStepStatus PlcProgramDevices::createDrive(Report& report)
{
    // Result fields start at -1 here and in the other records, so a call that leaves its record
    // untouched counts as failed.
    tagfc_createbusdriveandreturnhandle_struct r{-1, 0};
    createbusdrive(r);
    if (!ok(report, r.result)) {
        return PlcStepStatus::Failed;
    }
    // Set only after success; markDrive() takes a zero handle to mean that there is no drive.
    drive_ = r.driveHandle;
    report.values = "drive handle " + std::to_string(drive_);
    return PlcStepStatus::Passed;
}

PlcStepStatus PlcProgramDevices::addressDrive(Report& report)
{
    tagfc_busdevicesetconfiguredtopologicaladdress_struct set{drive_, topologicalAddress_, -1};
    setaddress(set);
    if (!ok(report, set.result)) {
        return PlcStepStatus::Failed;
    }
    tagfc_busdevicegetconfiguredtopologicaladdress_struct get{drive_, -1, 0};
    getaddress(get);
    if (!ok(report, get.result)) {
        return PlcStepStatus::Failed;
    }
    report.values = "configured address " + std::to_string(get.topologicalAddress);
    return get.topologicalAddress == topologicalAddress_ ? PlcStepStatus::Passed : PlcStepStatus::Failed;
}

PlcStepStatus PlcProgramDevices::setPowerEnableTimeout(Report& report)
{
    tagfc_drivesetpowerenabletimeoutinmilliseconds_struct set{drive_, PowerEnableTimeoutMs, -1};
    settimeout(set);
    if (!ok(report, set.result)) {
        return PlcStepStatus::Failed;
    }
    tagfc_drivegetpowerenabletimeoutinmilliseconds_struct get{drive_, -1, 0};
    gettimeout(get);
    if (!ok(report, get.result)) {
        return PlcStepStatus::Failed;
    }
    report.values = "time-out " + std::to_string(get.timeoutInMs) + " ms";
    if (get.timeoutInMs != PowerEnableTimeoutMs) {
        return PlcStepStatus::Failed;
    }
    return PlcStepStatus::Passed;
}

PlcStepStatus PlcProgramDevices::pollOperation(Report& report)
{
    // The state starts at 0xFFFF because 0 is the value waited for; an output never written must
    // not look like "in operation".
    tagfc_devicegetcommunicationstate_struct state{drive_, -1, 0xFFFF};
    communicationstate(state);
    if (!ok(report, state.result)) {
        return PlcStepStatus::Failed;
    }
    bool ready = false;
    // Readiness is asked for only once the drive communicates in operation; until then ready stays
    // false and the step remains pending.
    if (state.communicationState == CommunicatingInOperation) {
        tagfc_isdrivereadyforpoweron_struct r{drive_, -1, 0};
        readyforpoweron(r);
        if (!ok(report, r.result)) {
            return PlcStepStatus::Failed;
        }
        ready = r.readyForPowerOn != 0;
    }
    report.values = "communication state " + std::to_string(state.communicationState) + ", ready for power on " +
                    (ready ? "TRUE" : "FALSE");
    return poll(report, BusLimit, ready, "in operation and ready");
}

// Bypasses ok() because success here is the non-zero code 147 together with error id 0; a plain 0
// result fails the step.
PlcStepStatus PlcProgramDevices::readErrorId(Report& report)
{
    tagfc_getdeviceerrorid_struct r{drive_, -1, 0xFFFF};
    getdeviceerrorid(r);
    report.result = r.result;
    report.values = "error id " + std::to_string(r.errorId);
    return r.result == DiagnosisNotMapped && r.errorId == 0 ? PlcStepStatus::Passed : PlcStepStatus::Failed;
}

PlcStepStatus PlcProgramDevices::createAxis(Report& report)
{
    // The external writes the new handle straight into axis_ through the pointer. If connecting
    // fails afterwards, axis_ is already set, so deleteAxis() still removes the unconnected axis.
    tagfc_axiscreate_struct create{CoordinateAxis, &axis_, -1};
    axiscreate(create);
    if (!ok(report, create.result)) {
        return PlcStepStatus::Failed;
    }
    tagfc_connectdevice_struct connect{axis_, drive_, -1};
    connectdevice(connect);
    if (!ok(report, connect.result)) {
        return PlcStepStatus::Failed;
    }
    report.values = "axis handle " + std::to_string(axis_);
    if (watch_ != nullptr) {
        watch_->axisCreated("D", axis_);
    }
    return PlcStepStatus::Passed;
}

PlcStepStatus PlcProgramDevices::powerAxis(Report& report)
{
    tagfc_setaxispowerstate_struct r{axis_, 1, -1};
    setaxispowerstate(r);
    // Records that the power request was accepted, not that the axis reached Standstill. If the
    // later poll fails, the axis is therefore still powered off.
    powered_ = ok(report, r.result);
    return powered_ ? PlcStepStatus::Passed : PlcStepStatus::Failed;
}

// A failing state read ends the wait at once; only a successful read of another state keeps it
// pending.
PlcStepStatus PlcProgramDevices::pollAxisState(Report& report, std::int32_t wanted, const char* what)
{
    tagfc_getaxisstate_struct r{axis_, -1, -1};
    getaxisstate(r);
    if (!ok(report, r.result)) {
        return PlcStepStatus::Failed;
    }
    report.values = "D state " + std::to_string(r.axisState);
    return poll(report, PowerLimit, r.axisState == wanted, what);
}

PlcStepStatus PlcProgramDevices::pollStandstill(Report& report)
{
    return pollAxisState(report, StateStandstill, "Standstill");
}

PlcStepStatus PlcProgramDevices::checkDriveEnabled(Report& report)
{
    tagfc_drivegeterror_struct error{drive_, -1, 0xFF};
    drivegeterror(error);
    if (!ok(report, error.result)) {
        return PlcStepStatus::Failed;
    }
    // Starting at 0xFF, and comparing with exactly 1 below, keeps an unwritten output from passing
    // as enabled.
    tagfc_driveisenabled_struct enabled{drive_, -1, 0xFF};
    driveisenabled(enabled);
    if (!ok(report, enabled.result)) {
        return PlcStepStatus::Failed;
    }
    report.values = std::string("error ") + (error.error != 0 ? "TRUE" : "FALSE") + ", enabled " +
                    (enabled.enabled != 0 ? "TRUE" : "FALSE");
    return error.error == 0 && enabled.enabled == 1 ? PlcStepStatus::Passed : PlcStepStatus::Failed;
}

PlcStepStatus PlcProgramDevices::readOperationMode(Report& report)
{
    // The expected mode is 0, so the field starts with all bits set to tell an unwritten value
    // from a match.
    tagfc_drivegetcsxoperationmodestatus_struct r{drive_, -1, 0xFFFFFFFFu};
    csxmode(r);
    if (!ok(report, r.result)) {
        return PlcStepStatus::Failed;
    }
    report.values = "mode " + std::to_string(r.operationModeStatus);
    return r.operationModeStatus == CyclicSynchronousPosition ? PlcStepStatus::Passed : PlcStepStatus::Failed;
}

// Leaves powered_ set, since pollDisabled() needs it to know that there is a power-off to wait
// for.
PlcStepStatus PlcProgramDevices::powerOffAxis(Report& report)
{
    if (!powered_) {
        return PlcStepStatus::Skipped;
    }
    tagfc_setaxispowerstate_struct r{axis_, 0, -1};
    setaxispowerstate(r);
    return ok(report, r.result) ? PlcStepStatus::Passed : PlcStepStatus::Failed;
}

PlcStepStatus PlcProgramDevices::pollDisabled(Report& report)
{
    if (!powered_) {
        return PlcStepStatus::Skipped;
    }
    return pollAxisState(report, StateDisabled, "Disabled");
}

PlcStepStatus PlcProgramDevices::deleteAxis(Report& report)
{
    if (axis_ == 0) {
        return PlcStepStatus::Skipped;
    }
    // The watch is told before the call, while the handle still names an existing axis.
    if (watch_ != nullptr) {
        watch_->axisDeleting(axis_);
    }
    tagfc_axisdeletebyhandle_struct r{axis_, -1};
    axisdeletebyhandle(r);
    if (!ok(report, r.result)) {
        return PlcStepStatus::Failed;
    }
    // Cleared only on success; after a failed delete the handle stays, and a repeated call would
    // try again.
    axis_ = 0;
    return PlcStepStatus::Passed;
}

PlcStepStatus PlcProgramDevices::markDrive(Report& report)
{
    if (drive_ == 0) {
        return PlcStepStatus::Skipped;
    }
    tagfc_markfordeletion_struct r{drive_, -1};
    markfordeletion(r);
    if (!ok(report, r.result)) {
        return PlcStepStatus::Failed;
    }
    // The text is built before drive_ is cleared, otherwise it would report handle 0.
    report.values = "drive handle " + std::to_string(drive_);
    drive_ = 0;
    return PlcStepStatus::Passed;
}

} // namespace Host
