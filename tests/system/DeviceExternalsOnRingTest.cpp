// The device interface component loaded by the runtime stand-in on the simulated ring: a
// PLC task's calls of the device and drive externals, each looked up by name and signature
// hash in the runtime's function table, against real devices bound to ring slaves. The
// device and drive externals that the Sercos hard-master component exports are called
// through its rows, over wrappers of the same module, as that component hands them on.

#include "Cds/DeviceExternalsTable.hpp"
#include "DeviceAPI/AsyncBusCommunicationIf.hpp"
#include "DeviceAPI/BusAspectIf.hpp"
#include "DeviceAPI/DeviceApiResult.hpp"
#include "DeviceAPI/DeviceIf.hpp"
#include "DeviceAPI/MasterCommunicationType.hpp"
#include "GeneratedSources/Cds/Components/ModuleGraph.hpp"
#include "GeneratedSources/Cds/Components/MotionDeviceInterface/MotionDeviceInterfaceComponent.hpp"
#include "GeneratedSources/Cds/Components/MotionDeviceInterface/MotionDeviceInterfaceDep.hpp"
#include "Runtime/PlcRuntime.hpp"
#include "Sercos/IDN.hpp"
#include "SercosSim/Fault.hpp"
#include "common/RuntimeLogDrain.hpp"
#include "system/SercosRingSystem.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <memory>
#include <sstream>
#include <string>

#include "common/TestFileScope.hpp"

namespace ZV_TEST_FILE_NAMESPACE {

using namespace std::chrono_literals;
using Sercos::IDN;
using SystemTest::Phase;
using SystemTest::ringParameterValue;

constexpr std::uint16_t ByTopologicalAddress = 0;
constexpr std::uint16_t ByBusSpecificAddress = 1;
constexpr std::uint16_t DeviceToMaster = 1;
constexpr std::int32_t InProgress = 8;
constexpr std::int32_t DiagnosisNotMapped = 147;

const std::string LongFirmware(100, 'F');

// Two drives (Sercos addresses 11 and 12) and an I/O station (13) whose firmware text (its
// software revision) is longer than a PLC string; 250 us cycles bring the bus up in a quarter of the time.
std::string slaveLines()
{
    return "drive address=11\ndrive address=12\nio address=13 name=\"Station 13\" hardware=HW-7 serial=SN-4711 "
           "order=ORD-13 loader=BL-2 application=Remote-IO\nparam S-0-1300.0.9 attr=0x440000 value=" +
           LongFirmware + "\n";
}

class DeviceExternalsOnRing : public ::testing::Test {
protected:
    DeviceExternalsOnRing()
    {
        Cds::Components::useModuleGraph(&system.module());
        static const Runtime::ComponentEntry components[] = {{"MotionDeviceInterface", MotionDeviceInterface__Entry}};
        loaded = runtime.load(components);
    }
    ~DeviceExternalsOnRing() override
    {
        runtime.unload();
        Cds::Components::useModuleGraph(nullptr);
        (void)TestCommon::drainRuntimeLog();
    }

    // As an IEC program calls an external: looked up by its name and the hash the table
    // registers for it, then called with the record.
    template <typename Record>
    void call(const char* name, Record& record)
    {
        const auto& rows = Cds::DeviceExternals::MotionDeviceInterfaceRows;
        const auto row = std::find_if(rows.begin(), rows.end(),
                                      [&](const Cds::DeviceExternals::Row& r) { return std::strcmp(r.name, name) == 0; });
        ASSERT_NE(row, rows.end()) << name;
        PFEXTERNAL const function = runtime.functions().find(name, row->signatureHash);
        ASSERT_NE(function, nullptr) << name;
        reinterpret_cast<void (*)(Record*)>(function)(&record);
    }

    // An external of the Sercos hard-master component, as its stub hands it on.
    template <typename Record>
    void callHardMaster(const char* name, Record& record)
    {
        const auto& rows = Cds::DeviceExternals::SercosHardMasterDeviceRows;
        const auto row = std::find_if(rows.begin(), rows.end(),
                                      [&](const Cds::DeviceExternals::Row& r) { return std::strcmp(r.name, name) == 0; });
        ASSERT_NE(row, rows.end()) << name;
        row->stub(hardMaster, &record);
    }

    std::uint32_t create(const char* name)
    {
        tagfc_createbusdeviceandreturnhandle_struct r{-1, 0};
        call(name, r);
        EXPECT_EQ(r.result, 0) << name;
        return r.deviceHandle;
    }

    std::int32_t setTopologicalAddress(std::uint32_t handle, std::uint32_t address)
    {
        tagfc_busdevicesetconfiguredtopologicaladdress_struct r{handle, address, -1};
        call("fc_busdevicesetconfiguredtopologicaladdress", r);
        return r.result;
    }

    // For a failed wait on a drive: its status word as the module last read it and as the
    // ring's slave holds it, the slave's diagnostic number, the drive's communication state,
    // the bus's phase and the telegram buffers the hardware refused, so that a drive in
    // error, one whose data do not arrive and one that was never read tell themselves apart.
    std::string whereTheDriveStands(std::uint32_t drive, std::size_t slave)
    {
        tagfc_drivegetstatusword_struct status{drive, -1, 0};
        callHardMaster("fc_drivegetstatusword", status);
        tagfc_devicegetcommunicationstate_struct communication{drive, -1, 0};
        call("fc_devicegetcommunicationstate", communication);
        std::ostringstream text;
        text << std::hex << "; status word 0x" << status.statusWord << " (result " << std::dec << status.result
             << "), on the ring 0x" << std::hex << ringParameterValue(system.ring(), slave, IDN::DriveStatus)
             << ", diagnostic number 0x" << ringParameterValue(system.ring(), slave, IDN::DiagnosticNumber) << std::dec
             << ", communication state " << communication.communicationState << " (result " << communication.result
             << "), phase " << system.master().getActualPhase() << ", ring cycle " << system.ring().cycle()
             << ", buffer registrations refused " << Sercos::Master::CoSeMa::testing::refusedBufferRegistrations();
        return text.str();
    }

    // A case whose call answers the result it expects.
    struct Row {
        const char* what;
        std::int32_t result;
        std::function<std::int32_t()> call;
    };
    void expectRows(const char* when, std::initializer_list<Row> rows)
    {
        for (const Row& row : rows) {
            EXPECT_EQ(row.call(), row.result) << when << ": " << row.what;
        }
    }

    std::int32_t setIdentificationMode(std::uint32_t handle, std::uint16_t mode)
    {
        tagfc_busdevicesetidentificationmode_struct r{handle, mode, -1};
        call("fc_busdevicesetidentificationmode", r);
        return r.result;
    }

    // Before the module: its tasks reach the runtime's stand-ins until they stop.
    Runtime::PlcRuntime runtime;
    SystemTest::SercosRingSystem system{slaveLines(), FacadeController::defaultBuilders(),
                                        "ring cycle=250us clock=master"};
    Cds::DeviceApiFunctionWrapper hardMasterDevices{system.devices(), system.master()};
    Cds::DriveApiFunctionWrapper hardMasterDrives{system.devices(), system.master()};
    Cds::DeviceExternals::Wrappers hardMaster{hardMasterDevices, hardMasterDrives};
    RTS_RESULT loaded = 1;
};

TEST_F(DeviceExternalsOnRing, APlcProgramCreatesAddressesAndUsesDrivesAndADeviceOnTheRingThroughExternals)
{
    ASSERT_EQ(loaded, 0u);
    ASSERT_TRUE(system.start());

    // The devices: a drive at topological address 1, a second drive whose diagnostic
    // number the master maps into its AT, and the station by its Sercos address.
    const std::uint32_t drive = create("fc_createbusdriveandreturnhandle");
    const std::uint32_t mapped = create("fc_createbusdriveandreturnhandle");
    const std::uint32_t station = create("fc_createbusdeviceandreturnhandle");
    ASSERT_TRUE(drive != 0 && mapped != 0 && station != 0);
    EXPECT_EQ(setIdentificationMode(drive, ByTopologicalAddress), 0);
    EXPECT_EQ(setTopologicalAddress(drive, 1), 0);
    EXPECT_EQ(setTopologicalAddress(mapped, 2), 0);
    EXPECT_EQ(setIdentificationMode(station, ByBusSpecificAddress), 0);
    tagfc_busdevicesetconfiguredbusspecificdeviceaddress16bit_struct sercos{station, 13, -1};
    call("fc_busdevicesetconfiguredbusspecificdeviceaddress16bit", sercos);
    EXPECT_EQ(sercos.result, 0);
    tagfc_busdevicegetconfiguredtopologicaladdress_struct configured{drive, -1, 0};
    call("fc_busdevicegetconfiguredtopologicaladdress", configured);
    EXPECT_EQ(configured.result, 0);
    EXPECT_EQ(configured.topologicalAddress, 1u);
    tagfc_busdevicegetidentificationmode_struct mode{station, -1, 9};
    call("fc_busdevicegetidentificationmode", mode);
    EXPECT_EQ(mode.result, 0);
    EXPECT_EQ(mode.identificationMode, ByBusSpecificAddress);

    // The diagnostic number into the second drive's AT; asked again, the IDN is there
    // already, at the same position; a connection type of 2 is none.
    const std::uint32_t diagnosticNumber = IDN::DiagnosticNumber.getIdnNumber();
    tagfc_configurecyclicdataaddidn_struct addIdn{mapped, DeviceToMaster, diagnosticNumber, 4, -1, 0};
    callHardMaster("fc_configurecyclicdataaddidn", addIdn);
    ASSERT_EQ(addIdn.result, 0);
    tagfc_configurecyclicdataaddidn_struct again{mapped, DeviceToMaster, diagnosticNumber, 4, -1, 0};
    callHardMaster("fc_configurecyclicdataaddidn", again);
    EXPECT_EQ(again.result, -5);
    EXPECT_EQ(again.dataPosition, addIdn.dataPosition);
    tagfc_configurecyclicdataaddidn_struct badType{mapped, 2, diagnosticNumber, 4, -1, 0};
    callHardMaster("fc_configurecyclicdataaddidn", badType);
    EXPECT_EQ(badType.result, -8);
    EXPECT_EQ(badType.dataPosition, 0xFFFFu);

    // The power-enable time-out: up to 5000 ms is taken, above it nothing changes.
    for (const auto& [milliseconds, result, readBack] :
         {std::tuple{1234u, 0, 1234u}, std::tuple{5000u, 0, 5000u}, std::tuple{5001u, -13, 5000u}}) {
        tagfc_drivesetpowerenabletimeoutinmilliseconds_struct set{drive, milliseconds, -1};
        call("fc_drivesetpowerenabletimeoutinmilliseconds", set);
        EXPECT_EQ(set.result, result) << milliseconds;
        tagfc_drivegetpowerenabletimeoutinmilliseconds_struct get{drive, -1, 0};
        call("fc_drivegetpowerenabletimeoutinmilliseconds", get);
        EXPECT_EQ(get.result, 0);
        EXPECT_EQ(get.timeoutInMs, readBack) << milliseconds;
    }

    // Below CP2 the drive's bus is not in operation and its devices have no slave yet.
    expectRows("in NRT",
               {Row{"torque conversion below CP2: -306, the torque untouched", -306,
                    [&] {
                        tagfc_drivegettorqueinnm_struct r{drive, 1000, 0, -7.0};
                        call("fc_drivegettorqueinnm", r);
                        return r.torqueInNm == -7.0 ? r.result : 1;
                    }},
                Row{"scaled feedback velocity: the value, then -31", -31,
                    [&] {
                        tagfc_motiondevicegetscaledfeedbackvelocity_struct r{drive, 0, -7.0};
                        call("fc_motiondevicegetscaledfeedbackvelocity", r);
                        return r.velocity == -7.0 ? 1 : r.result;
                    }},
                Row{"type plate without a physical slave: -2", -2,
                    [&] {
                        auto r = std::make_unique<tagfc_busdevicegettypeplate_struct>();
                        r->deviceHandle = station;
                        call("fc_busdevicegettypeplate", *r);
                        return r->result;
                    }},
                Row{"safe node type plate below CP2: 0 and empty texts, the controller not asked", 0,
                    [&] {
                        tagfc_getsafenodetypeplate_struct r{0xE51D359Cu, 2, -1, "x", "x", "x"};
                        callHardMaster("fc_getsafenodetypeplate", r);
                        return r.firmwareVersion[0] == 0 && r.hardwareVersion[0] == 0 && r.vendorDeviceId[0] == 0
                                   ? r.result
                                   : 1;
                    }}});

    // The host asks for CP4, as long as no PLC call does.
    ASSERT_TRUE(system.reach(Phase::Cp4)) << "phase " << system.master().getActualPhase() << ", error "
                                          << std::hex << system.master().getPhaseChangeErrorNumber() << std::dec
                                          << " from phase " << system.master().getPhaseBeforeError() << ", ring cycle "
                                          << system.ring().cycle();
    tagfc_busdevicegettopologicaladdress_struct real{drive, -1, 0};
    call("fc_busdevicegettopologicaladdress", real);
    EXPECT_EQ(real.result, 0);
    EXPECT_EQ(real.topologicalAddress, 1u);
    tagfc_busdevicegetrealbusspecificdeviceaddress16bit_struct stationAddress{station, -1, 0};
    call("fc_busdevicegetrealbusspecificdeviceaddress16bit", stationAddress);
    EXPECT_EQ(stationAddress.result, 0);
    EXPECT_EQ(stationAddress.busSpecificAddress, 13u);
    tagfc_busdevicegettopologicaladdress_struct stationPlace{station, -1, 0};
    call("fc_busdevicegettopologicaladdress", stationPlace);
    EXPECT_EQ(stationPlace.topologicalAddress, 3u);

    tagfc_isdrivereadyforpoweron_struct ready{drive, -1, 0};
    EXPECT_TRUE(system.waitForRingCycles(
        [&] {
            call("fc_isdrivereadyforpoweron", ready);
            return ready.result == 0 && ready.readyForPowerOn != 0;
        },
        20000))
        << "result " << ready.result << whereTheDriveStands(drive, 0);

    // A blocking read of the first drive's Sercos address gives the ring's value.
    std::uint16_t data[8] = {};
    tagfc_busdevicereadasyncopdatablockwithbusspecificparamid_struct blocking{
        drive, IDN::SercosAddressParameter.getIdnNumber(), data, 2, -1};
    call("fc_busdevicereadasyncopdatablockwithbusspecificparamid", blocking);
    EXPECT_EQ(blocking.result, 0);
    EXPECT_EQ(data[0], ringParameterValue(system.ring(), 0, IDN::SercosAddressParameter));
    EXPECT_EQ(data[0], 11u);

    // A polled read: queued (298 or 299), then 0 with the station's vendor code.
    std::uint16_t polled[8] = {};
    tagfc_busdevicereadasyncdatanoblockwithbusspecificparamid_struct start{
        station, IDN::VendorCode.getIdnNumber(), 7, polled, 2, -1, 0};
    call("fc_busdevicereadasyncdatanoblockwithbusspecificparamid", start);
    EXPECT_TRUE(start.result == DeviceAPI::DeviceApiResult::RequestPending || start.result == DeviceAPI::DeviceApiResult::HardwareManagerBusy) << start.result;
    tagfc_busdevicereadasyncbuscommunicationresult_struct poll{station, start.requestId, -1};
    EXPECT_TRUE(system.waitForRingCycles(
        [&] {
            call("fc_busdevicereadasyncbuscommunicationresult", poll);
            return poll.result != DeviceAPI::DeviceApiResult::RequestPending && poll.result != DeviceAPI::DeviceApiResult::HardwareManagerBusy &&
                   poll.result != DeviceAPI::DeviceApiResult::RequestStillRunning;
        },
        8000));
    EXPECT_EQ(poll.result, 0);
    EXPECT_EQ(polled[0], ringParameterValue(system.ring(), 2, IDN::VendorCode));

    // A polled write of the first drive's storage mode.
    std::uint16_t storage[2] = {1, 0};
    tagfc_busdevicewriteasyncdatanoblockwithbusspecificparamid_struct write{
        drive, IDN::StorageMode.getIdnNumber(), storage, 2, 7, -1, 0};
    call("fc_busdevicewriteasyncdatanoblockwithbusspecificparamid", write);
    EXPECT_TRUE(write.result == DeviceAPI::DeviceApiResult::RequestPending || write.result == DeviceAPI::DeviceApiResult::HardwareManagerBusy) << write.result;
    poll = {drive, write.requestId, -1};
    EXPECT_TRUE(system.waitForRingCycles(
        [&] {
            call("fc_busdevicereadasyncbuscommunicationresult", poll);
            return poll.result != DeviceAPI::DeviceApiResult::RequestPending &&
                   poll.result != DeviceAPI::DeviceApiResult::HardwareManagerBusy &&
                   poll.result != DeviceAPI::DeviceApiResult::RequestStillRunning;
        },
        8000));
    EXPECT_EQ(poll.result, 0);
    EXPECT_EQ(ringParameterValue(system.ring(), 0, IDN::StorageMode), 1);

    // A procedure command started without blocking is in progress (8); the device layer
    // then reports it done.
    tagfc_busdeviceexecuteasyncfunctionnoblockwithbusspecificparamid_struct function{
        drive, IDN::ResetClass1Diagnostic.getIdnNumber(), -1, 0};
    call("fc_busdeviceexecuteasyncfunctionnoblockwithbusspecificparamid", function);
    EXPECT_EQ(function.result, InProgress);
    EXPECT_TRUE(system.waitForRingCycles(
        [&] {
            return system.devices().getAsyncBusCommunicationAspectByHandle(drive)->getCurrentAsyncFunctionStatus() ==
                   DeviceAPI::DeviceApiResult::Success;
        },
        8000));
    // Blocking: done (0), or refused before the device is touched with a time-out of 0. The
    // time-out is the PLC's, in wall-clock time: long enough for a loaded host.
    tagfc_busdeviceexecuteasyncfunctionblockwithbusspecificparamid_struct blockingFunction{
        drive, IDN::ResetClass1Diagnostic.getIdnNumber(), 30000, -1};
    call("fc_busdeviceexecuteasyncfunctionblockwithbusspecificparamid", blockingFunction);
    EXPECT_EQ(blockingFunction.result, 0);
    blockingFunction = {drive, IDN::ResetClass1Diagnostic.getIdnNumber(), 0, -1};
    call("fc_busdeviceexecuteasyncfunctionblockwithbusspecificparamid", blockingFunction);
    EXPECT_EQ(blockingFunction.result, -13);

    // The station's type plate: the ring slave's texts, the firmware cut to 80 characters.
    auto plate = std::make_unique<tagfc_busdevicegettypeplate_struct>();
    std::memset(plate.get(), 0x55, sizeof *plate);
    plate->deviceHandle = station;
    call("fc_busdevicegettypeplate", *plate);
    EXPECT_EQ(plate->result, 0);
    EXPECT_EQ(std::string(plate->firmwareVersion), LongFirmware.substr(0, 80));
    EXPECT_STREQ(plate->hardwareVersion, "HW-7");
    EXPECT_STREQ(plate->deviceSerialNumber, "SN-4711");
    EXPECT_STREQ(plate->deviceName, "Station 13");
    EXPECT_STREQ(plate->orderNumber, "ORD-13");
    EXPECT_STREQ(plate->firmwareLoaderRevision, "BL-2");
    EXPECT_STREQ(plate->vendorDeviceId, "ZV-SIMIO");
    EXPECT_STREQ(plate->applicationType, "Remote-IO");
    EXPECT_EQ(plate->vendorCode, 0x00A5u);
    EXPECT_EQ(plate->busSpecificAddress, 13u);

    // Names: one longer than a PLC string arrives cut to 80 characters; an unterminated
    // name from the PLC is read within its field.
    system.devices().getDeviceByHandle(drive)->setName(std::string(300, 'N'));
    tagfc_getname_struct longName{drive, -1, ""};
    call("fc_getname", longName);
    EXPECT_EQ(longName.result, 0);
    EXPECT_EQ(std::string(longName.name), std::string(80, 'N'));
    tagfc_setname_struct unterminated{drive, {}, -1};
    std::memset(unterminated.name, 'S', sizeof unterminated.name);
    call("fc_setname", unterminated);
    EXPECT_EQ(unterminated.result, 0);
    call("fc_getname", longName);
    EXPECT_EQ(std::string(longName.name), std::string(80, 'S'));

    // The drive's error id: 147 while its diagnostic number is not mapped; the injected
    // error's code (its low 16 bits) on the drive that sends it in its AT.
    tagfc_getdeviceerrorid_struct errorId{drive, -1, 0xFFFF};
    call("fc_getdeviceerrorid", errorId);
    EXPECT_EQ(errorId.result, DiagnosisNotMapped);
    EXPECT_EQ(errorId.errorId, 0u);
    SercosSim::Fault error;
    error.kind = SercosSim::FaultKind::driveError;
    error.cycles = 1;
    error.code = 0xF2004711;
    const std::uint64_t errorCycle = system.ring().injectFaultFromNextCycle(1, error);
    errorId = {mapped, -1, 0};
    // The slave's diagnostic number is read over the service channel, some cycles after the
    // ring has run the one with the error.
    EXPECT_TRUE(system.waitForRingCycles(
        [&] {
            call("fc_getdeviceerrorid", errorId);
            return errorId.result != 0 || errorId.errorId == 0x4711;
        },
        8000))
        << "the ring ran " << system.ring().cycle() - errorCycle << " cycles from the error's on"
        << whereTheDriveStands(mapped, 1);
    EXPECT_EQ(errorId.result, 0);
    EXPECT_EQ(errorId.errorId, 0x4711u);

    // Actual values of a drive; a bus device has none to give.
    tagfc_getactualposition_struct actual{drive, -1, -1.0};
    call("fc_getactualposition", actual);
    EXPECT_EQ(actual.result, 0);
    EXPECT_DOUBLE_EQ(actual.position, 0.0);
    tagfc_getactualvelocity_struct velocity{station, -1, -1.0};
    call("fc_getactualvelocity", velocity);
    EXPECT_EQ(velocity.result, -1);
    EXPECT_EQ(velocity.velocity, 0.0);

    // The stall torque read from the drive (2.5 Nm on the ring) converts torques.
    tagfc_drivereadcontinuousstalltorquefromdrive_struct stall{drive, IDN::ContinuousStallCurrent.getIdnNumber(), -1};
    call("fc_drivereadcontinuousstalltorquefromdrive", stall);
    EXPECT_EQ(stall.result, 0);
    tagfc_drivegettorqueinnm_struct torque{drive, 1000, -1, 0.0};
    call("fc_drivegettorqueinnm", torque);
    EXPECT_EQ(torque.result, 0);
    EXPECT_DOUBLE_EQ(torque.torqueInNm, 2.5);

    // Drive externals with the station's handle: no drive.
    tagfc_drivegetcsxoperationmodestatus_struct noDrive{station, -1, 9};
    call("fc_drivegetcsxoperationmodestatus", noDrive);
    EXPECT_EQ(noDrive.result, -1);
    EXPECT_EQ(noDrive.operationModeStatus, 3u);

    // Marked, the station's handle is stale: its name reads as the lookup's code and "Error".
    tagfc_markfordeletion_struct mark{station, -1};
    call("fc_markfordeletion", mark);
    EXPECT_EQ(mark.result, 0);
    tagfc_getname_struct name{station, 0, "x"};
    call("fc_getname", name);
    EXPECT_EQ(name.result, -1);
    EXPECT_STREQ(name.name, "Error");
}

// Encoders fed by a bus device: bound to a drive on the ring, refused for a handle that is
// no encoder (-57) or names no bus device (-1); increments converted only for an axis's
// device.
TEST_F(DeviceExternalsOnRing, AnEncoderIsBoundToADriveOnTheRingAndRefusesWhatIsNoEncoderOrNoBusDevice)
{
    ASSERT_EQ(loaded, 0u);
    ASSERT_TRUE(system.start());
    const std::uint32_t drive = create("fc_createbusdriveandreturnhandle");
    tagfc_createencoderfedbybusdeviceandreturnhandle_struct created{-1, 0};
    call("fc_createencoderfedbybusdeviceandreturnhandle", created);
    ASSERT_EQ(created.result, 0);
    const std::uint32_t encoder = created.encoderHandle;
    EXPECT_EQ(setTopologicalAddress(drive, 1), 0);

    struct Case {
        const char* what;
        std::uint32_t encoder;
        std::uint32_t busDevice;
        std::int32_t result;
    };
    for (const Case& c : {Case{"a drive as the encoder", drive, drive, -57},
                          Case{"an unknown bus device", encoder, 0xE51D359Cu, -1},
                          Case{"an unknown encoder", 0xE51D359Cu, drive, -1},
                          Case{"the encoder on the drive", encoder, drive, 0}}) {
        tagfc_encoderinitializeforbuscommunication_struct r{c.encoder, c.busDevice, IDN::ActPos.getIdnNumber(), 0,
                                                            4096, 0, -1};
        call("fc_encoderinitializeforbuscommunication", r);
        EXPECT_EQ(r.result, c.result) << c.what;
    }

    ASSERT_TRUE(system.reach(Phase::Cp4));
    // Not yet an axis's device: the device layer refuses the conversion.
    tagfc_motiondeviceconvertincrementstounits_struct refused{encoder, 1.0, -1, -7.0};
    call("fc_motiondeviceconvertincrementstounits", refused);
    EXPECT_EQ(refused.result, -49);
    EXPECT_EQ(refused.units, -7.0);
    // The kernel's side of the PLC program: an axis on the drive, whose increments the
    // externals then convert.
    (void)system.createAxisOn(drive);
    expectRows("with an axis on the drive",
               {Row{"enabled directly: -34", -34,
                    [&] {
                        tagfc_drivesetenable_struct r{drive, 1, -1};
                        callHardMaster("fc_drivesetenable", r);
                        return r.result;
                    }},
                Row{"position command written directly: -34", -34, [&] {
                        tagfc_writepositioncommandvalue_struct r{drive, 100, -1};
                        callHardMaster("fc_writepositioncommandvalue", r);
                        return r.result;
                    }}});
    tagfc_motiondevicesetincrementresolution_struct resolution{drive, 4096, -1};
    call("fc_motiondevicesetincrementresolution", resolution);
    EXPECT_EQ(resolution.result, 0);
    tagfc_motiondeviceconvertincrementstounits_struct convert{drive, 2048.9, -1, 0.0};
    call("fc_motiondeviceconvertincrementstounits", convert);
    EXPECT_EQ(convert.result, 0);
    tagfc_motiondeviceconvertunitstoincrements_struct back{drive, convert.units, -1, 0};
    call("fc_motiondeviceconvertunitstoincrements", back);
    EXPECT_EQ(back.result, 0);
    EXPECT_EQ(back.increments, 2048) << "the increments were truncated toward zero";
    tagfc_motiondeviceconvertincrementstounits_struct notANumber{drive, std::nan(""), -1, -7.0};
    call("fc_motiondeviceconvertincrementstounits", notANumber);
    EXPECT_EQ(notANumber.result, -8000);
    EXPECT_EQ(notANumber.units, -7.0);
    tagfc_motiondevicegetscaledfeedbackvelocity_struct feedback{encoder, -1, -1.0};
    call("fc_motiondevicegetscaledfeedbackvelocity", feedback);
    EXPECT_EQ(feedback.result, 0);
}

// A drive asked for while the bus runs in CP4 cannot map its cyclic data: it is refused
// with the device layer's code for a configuration change it does not allow (-42), and
// nothing is created.
TEST_F(DeviceExternalsOnRing, ADriveCreatedInCp4AnswersTheDeviceLayersOwnCode)
{
    ASSERT_EQ(loaded, 0u);
    ASSERT_TRUE(system.start());
    (void)create("fc_createbusdriveandreturnhandle");
    ASSERT_TRUE(system.reach(Phase::Cp4));
    for (const char* name : {"fc_createbusdriveandreturnhandle", "fc_createstaticbusdriveandreturnhandle"}) {
        tagfc_createbusdeviceandreturnhandle_struct r{-1, 0xE51D359Cu};
        call(name, r);
        EXPECT_EQ(r.result, -42) << name << ": not the generic code -8000";
        EXPECT_EQ(r.deviceHandle, 0xE51D359Cu) << name;
    }
}

// The safety parameters of a safe node are checked in order before anything is created.
TEST_F(DeviceExternalsOnRing, ASafeNodeOutsideItsLimitsIsRefusedWithTheLimitsCode)
{
    ASSERT_EQ(loaded, 0u);
    ASSERT_TRUE(system.start());
    const std::uint32_t station = create("fc_createbusdeviceandreturnhandle");
    const std::uint32_t before = system.devices().getNumberOfAllAvailableDevices();
    struct Case {
        const char* what;
        std::uint16_t domain;
        std::uint16_t address;
        std::uint16_t in;
        std::uint16_t out;
        std::int32_t result;
    };
    for (const Case& c : {Case{"domain 0", 0, 2, 13, 15, -23}, Case{"domain 1025", 1025, 2, 13, 15, -23},
                          Case{"address 1", 1, 1, 13, 15, -21}, Case{"address 1025", 1, 1025, 13, 15, -21},
                          Case{"input length 1501", 1, 2, 1501, 15, -24},
                          Case{"output length 1501", 1, 2, 1500, 1501, -25},
                          Case{"domain checked first", 0, 1, 1501, 1501, -23}}) {
        tagfc_addsafenodetoslave_struct r{station, 0, 4, c.domain, c.address, c.in, c.out, -1};
        callHardMaster("fc_addsafenodetoslave", r);
        EXPECT_EQ(r.result, c.result) << c.what;
    }
    EXPECT_EQ(system.devices().getNumberOfAllAvailableDevices(), before) << "nothing was created";
}

} // namespace ZV_TEST_FILE_NAMESPACE
