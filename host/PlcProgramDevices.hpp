#pragma once

// The end-to-end PLC program's bus drive: created, addressed and configured through the
// device interface component's externals while the bus is down; once the bus is up, checked
// ready, its diagnosis read, an axis connected, powered, freed and deleted, and the drive
// marked for deletion. Like the rest of the program it reaches the module only through
// externals looked up by name and signature hash, one step per task cycle, every wait a
// poll limited in the bus's cycles (PlcBusCycles).

#include "ExternalCallNote.hpp"
#include "PlcBusCycles.hpp"
#include "PlcProgramWatch.hpp"

#include "Runtime/ComponentManager.hpp"

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

struct tagfc_createbusdriveandreturnhandle_struct;
struct tagfc_busdevicesetconfiguredtopologicaladdress_struct;
struct tagfc_busdevicegetconfiguredtopologicaladdress_struct;
struct tagfc_drivesetpowerenabletimeoutinmilliseconds_struct;
struct tagfc_drivegetpowerenabletimeoutinmilliseconds_struct;
struct tagfc_devicegetcommunicationstate_struct;
struct tagfc_isdrivereadyforpoweron_struct;
struct tagfc_getdeviceerrorid_struct;
struct tagfc_drivegetcsxoperationmodestatus_struct;
struct tagfc_markfordeletion_struct;
struct tagfc_axiscreate_struct;
struct tagfc_connectdevice_struct;
struct tagfc_setaxispowerstate_struct;
struct tagfc_getaxisstate_struct;
struct tagfc_axisdeletebyhandle_struct;
struct tagfc_drivegeterror_struct;
struct tagfc_driveisenabled_struct;

namespace Host {

// Skipped: the step had nothing to act on (what it would undo was never made).
enum class PlcStepStatus { Pending, Passed, Failed, Skipped };

class PlcProgramDevices {
public:
    // What a step records: the result of its last external call and what it read.
    struct Report {
        std::int64_t& result;
        std::string& values;
        // Task cycles the step has run so far (0 in its first).
        std::uint32_t cycles;
        // What its waits count.
        PlcBusCycles& bus;
    };

    struct Step {
        std::string name;
        // Also run after a step failed: it frees what the program made.
        bool cleanup;
        PlcStepStatus (PlcProgramDevices::*run)(Report&);
    };

    // Looks up the externals; the names of those missing go to missing. The drive is the
    // one at topologicalAddress on the ring.
    PlcProgramDevices(const Runtime::FunctionTable& functions, std::vector<std::string>& missing,
                      std::uint32_t topologicalAddress = 1);

    // Told of the axis D: once it is connected, and before it is deleted.
    void watch(PlcProgramWatch* watch) { watch_ = watch; }

    // Before the bus goes up: the drive created, addressed and configured.
    std::vector<Step> beforeBus() const;
    // On the bus: from the poll of its operation to the drive marked for deletion.
    static std::vector<Step> onBus();

private:
    template <typename Record>
    struct External {
        const char* name;
        std::uint32_t hash;
        void (*function)(Record*) = nullptr;

        void operator()(Record& record) const
        {
            lastExternalCalled = name;
            function(&record);
        }
    };
    template <typename Record>
    void resolve(const Runtime::FunctionTable& functions, External<Record>& external,
                 std::vector<std::string>& missing);

    PlcStepStatus createDrive(Report& report);
    PlcStepStatus addressDrive(Report& report);
    PlcStepStatus setPowerEnableTimeout(Report& report);
    PlcStepStatus pollOperation(Report& report);
    PlcStepStatus readErrorId(Report& report);
    PlcStepStatus createAxis(Report& report);
    PlcStepStatus powerAxis(Report& report);
    PlcStepStatus pollStandstill(Report& report);
    PlcStepStatus checkDriveEnabled(Report& report);
    PlcStepStatus readOperationMode(Report& report);
    PlcStepStatus powerOffAxis(Report& report);
    PlcStepStatus pollDisabled(Report& report);
    PlcStepStatus deleteAxis(Report& report);
    PlcStepStatus markDrive(Report& report);

    static bool ok(Report& report, std::int64_t result);
    // A wait for the motion task: its limit is the time of that many task cycles (see
    // PlcBusCycles).
    static PlcStepStatus poll(Report& report, std::uint32_t limit, bool reached, const char* what);
    PlcStepStatus pollAxisState(Report& report, std::int32_t wanted, const char* what);

    External<tagfc_createbusdriveandreturnhandle_struct> createbusdrive{"fc_createbusdriveandreturnhandle", 0xcc30b019};
    External<tagfc_busdevicesetconfiguredtopologicaladdress_struct> setaddress{
        "fc_busdevicesetconfiguredtopologicaladdress", 0x56887cf4};
    External<tagfc_busdevicegetconfiguredtopologicaladdress_struct> getaddress{
        "fc_busdevicegetconfiguredtopologicaladdress", 0x37b5e408};
    External<tagfc_drivesetpowerenabletimeoutinmilliseconds_struct> settimeout{
        "fc_drivesetpowerenabletimeoutinmilliseconds", 0x57c26d33};
    External<tagfc_drivegetpowerenabletimeoutinmilliseconds_struct> gettimeout{
        "fc_drivegetpowerenabletimeoutinmilliseconds", 0xe8b08238};
    External<tagfc_devicegetcommunicationstate_struct> communicationstate{"fc_devicegetcommunicationstate",
                                                                          0xb29e0a39};
    External<tagfc_isdrivereadyforpoweron_struct> readyforpoweron{"fc_isdrivereadyforpoweron", 0xbf3e6b39};
    External<tagfc_getdeviceerrorid_struct> getdeviceerrorid{"fc_getdeviceerrorid", 0x35007308};
    External<tagfc_drivegetcsxoperationmodestatus_struct> csxmode{"fc_drivegetcsxoperationmodestatus", 0x14a29fd9};
    External<tagfc_markfordeletion_struct> markfordeletion{"fc_markfordeletion", 0xba4ff645};
    External<tagfc_axiscreate_struct> axiscreate{"fc_axiscreate", 0x80cd248b};
    External<tagfc_connectdevice_struct> connectdevice{"fc_connectdevice", 0xdb7e3a56};
    External<tagfc_setaxispowerstate_struct> setaxispowerstate{"fc_setaxispowerstate", 0xc280d3f8};
    External<tagfc_getaxisstate_struct> getaxisstate{"fc_getaxisstate", 0x39ab2d37};
    External<tagfc_axisdeletebyhandle_struct> axisdeletebyhandle{"fc_axisdeletebyhandle", 0x56fbb7ca};
    // The drive's error and enable as the Sercos hard-master component exports them.
    External<tagfc_drivegeterror_struct> drivegeterror{"fc_drivegeterror", 0xa08f391f};
    External<tagfc_driveisenabled_struct> driveisenabled{"fc_driveisenabled", 0xa7a3aed1};

    std::uint32_t topologicalAddress_;
    PlcProgramWatch* watch_ = nullptr;
    std::uint32_t drive_ = 0;
    std::uint32_t axis_ = 0;
    bool powered_ = false;
};

} // namespace Host
