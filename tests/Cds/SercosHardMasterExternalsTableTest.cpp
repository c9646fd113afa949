// The Sercos hard-master component's 55 externals in its registration order, each reaching
// its own wrapper method, and each safe with a null record.

#include "Cds/SercosHardMasterExternalsTable.hpp"
#include "common/TestFileScope.hpp"

#include "fakes/FakeDeviceFacade.hpp"
#include "fakes/FakeSercosMasterFacade.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <string>

namespace ZV_TEST_FILE_NAMESPACE {

using Cds::SercosHardMasterExternals::Rows;

// Compares the component's table of externals with a second, hand-written list of names and
// hashes, and then calls through the table's stubs. A stub takes the wrappers and an untyped
// record and passes the record to one wrapper method. The tests check order and hashes, that no
// two rows share a stub, that null records reach no bus operation, and that two sample stubs land
// in the right method.
struct Expected {
    const char* name;
    std::uint32_t hash;
};

// Written out in full and not derived from the table, so that a change on one side alone is
// noticed. Position counts: an external that is added, moved or renamed has to change at the same
// place here, and the row numbers 6 and 10 used in the last test depend on this order.
constexpr Expected Registration[] = {
    {"fc_writepositioncommandvalue", 0x06859F67},
    {"fc_writeidnoperationdata", 0xD0635B7F},
    {"fc_slavegetstatusword", 0x51D4C5A1},
    {"fc_slavegetsafenodename", 0x6E5ABEFC},
    {"fc_slavegetcontrolword", 0x47D00FA3},
    {"fc_setfwversioncheck", 0xDAAA2D95},
    {"fc_sercosstateget", 0x1C6A7E8F},
    {"fc_sercossetmaxallowedreadaterrors", 0x30FBF49C},
    {"fc_sercosseterror", 0x964786FE},
    {"fc_sercossetcfgcycletime", 0xDAF1BB81},
    {"fc_sercosphaseset", 0x49603029},
    {"fc_sercosmastersetdiagnosticcomponentid", 0xEC3A6901},
    {"fc_sercosgetslavecount", 0x92D01B34},
    {"fc_sercosgetrecognizeddevicelist", 0xE8350624},
    {"fc_sercosgeteconomicmode", 0x34E45CD0},
    {"fc_sercosgetcyclecount", 0x9B6F3762},
    {"fc_sercosgetconfiguration", 0x7F30A72C},
    {"fc_sercosgetcfgcycletime", 0xB6A170B7},
    {"fc_sercosdesiredphaseget", 0xE9EC39C9},
    {"fc_safelogicsercosslavehandleget", 0x8DB2A9CF},
    {"fc_safelogicsercosslavecreate", 0x92B22A14},
    {"fc_resetlowestidletimeonsercosrecorded", 0x798EBBF4},
    {"fc_resetcycletimeviolationcounter", 0x1E914257},
    {"fc_readprocedurecommandasyncstatusviahandle", 0xE80B268C},
    {"fc_readprocedurecommandasyncstatus", 0x6B7D011E},
    {"fc_readidnoperationdata", 0x114B3009},
    {"fc_readidndata", 0xC47644F1},
    {"fc_identifydevice", 0x75020967},
    {"fc_getstarttimecp3", 0xF869776B},
    {"fc_getstarttimecp2", 0xEBFFDEED},
    {"fc_getsafenodetypeplate", 0xE6CA4DB8},
    {"fc_getreadatmissingtelegramcount", 0xF925F497},
    {"fc_getphaseuperror", 0xB04C640D},
    {"fc_getphasebeforeerror", 0x2DD6C1E2},
    {"fc_getmotioncycletaskloadoflastcycle", 0xEBD19B8E},
    {"fc_getmodulovalue", 0xA3780C3C},
    {"fc_getlowestidletimeonsercosever", 0x336AB489},
    {"fc_getidletimeonsercosinlastcycle", 0x86D2A1F1},
    {"fc_getcycletimeviolationcounter", 0x7DF61BF7},
    {"fc_getconnectiondataaddress", 0xECC35898},
    {"fc_getcommerrcounters", 0x09160E49},
    {"fc_executewriteidnoperationdataasync", 0x26E0CBD3},
    {"fc_executereadidndataasync", 0x2766EC1D},
    {"fc_executeprocedurecommandasync", 0xDD237417},
    {"fc_executeprocedurecommand", 0x56F55258},
    {"fc_drivesetenable", 0x19AE437C},
    {"fc_driveisenabled", 0xA7A3AED1},
    {"fc_drivegetstatusword", 0xE0B8BADA},
    {"fc_drivegeterror", 0xA08F391F},
    {"fc_drivegetcontrolword", 0x91D8A1FA},
    {"fc_configurecyclicdatagetall", 0xCEA41BE5},
    {"fc_configurecyclicdataaddidn", 0xA0D85794},
    {"fc_addsafenodetoslave", 0xE6F70DE8},
    {"fc_abortservicechannelcommand", 0x3DF130AB},
    {"fc_readservicechannelresult", 0xE47C18D0},
};

TEST(SercosHardMasterExternals, TheRowsAreTheComponentsExternalsInRegistrationOrderWithTheirHashes)
{
    // A differing number of rows already stops the build, so the loop below cannot read past the
    // shorter list.
    static_assert(std::size(Registration) == Rows.size());
    for (std::size_t i = 0; i < Rows.size(); ++i) {
        SCOPED_TRACE(i);
        // Compared as strings, because two equal names may lie at different addresses.
        EXPECT_EQ(std::string(Rows[i].name), Registration[i].name);
        EXPECT_EQ(Rows[i].signatureHash, Registration[i].hash);
        EXPECT_NE(Rows[i].stub, nullptr);
    }
}

TEST(SercosHardMasterExternals, EveryRowHasItsOwnStubAndTheDeviceRowsAreAllTaken)
{
    std::set<Cds::SercosHardMasterExternals::Stub> stubs;
    std::size_t deviceRows = 0;
    for (const auto& row : Rows) {
        // The set drops duplicates, so two rows sharing one stub would make it smaller than the
        // table.
        stubs.insert(row.stub);
        for (const auto& device : Cds::DeviceExternals::SercosHardMasterDeviceRows) {
            // Counts matching names over both tables. The sum equals the size of the device table
            // when each of its rows turns up once among the component's externals.
            deviceRows += std::string(device.name) == row.name ? 1u : 0u;
        }
    }
    EXPECT_EQ(stubs.size(), Rows.size());
    EXPECT_EQ(deviceRows, Cds::DeviceExternals::SercosHardMasterDeviceRows.size());
}

TEST(SercosHardMasterExternals, ANullRecordThroughAnyStubIsLeftAlone)
{
    ::testing::NiceMock<Fakes::FakeDeviceFacade> devices;
    Fakes::FakeSercosMasterFacade master;
    Cds::DeviceApiFunctionWrapper deviceWrapper(devices, master);
    Cds::DriveApiFunctionWrapper driveWrapper(devices, master);
    Cds::SercosHardMasterFunctionWrapper sercosWrapper(master);
    // The inner braces form the part with the device and drive wrappers, which the device rows
    // use; the Sercos wrapper stands beside it.
    Cds::SercosHardMasterExternals::Wrappers wrappers{{deviceWrapper, driveWrapper}, sercosWrapper};
    // The fake master calls this hook with the name of the operation asked for, so a stub that
    // goes on with a null record is reported by that name.
    master.fault = [](std::string_view operation) { ADD_FAILURE() << operation << " asked for a null record"; };
    for (const auto& row : Rows) {
        row.stub(wrappers, nullptr);
    }
}

TEST(SercosHardMasterExternals, AStubHandsTheRecordToItsOwnMethod)
{
    ::testing::NiceMock<Fakes::FakeDeviceFacade> devices;
    Fakes::FakeSercosMasterFacade master;
    Cds::DeviceApiFunctionWrapper deviceWrapper(devices, master);
    Cds::DriveApiFunctionWrapper driveWrapper(devices, master);
    Cds::SercosHardMasterFunctionWrapper sercosWrapper(master);
    Cds::SercosHardMasterExternals::Wrappers wrappers{{deviceWrapper, driveWrapper}, sercosWrapper};
    master.actualPhase = Sercos::Master::PhaseNumerical::Cp3;
    // Both fields start at 99, which is neither the result nor the phase expected, so both must
    // have been written.
    tagfc_sercosstateget_struct state{99, 99};
    // Row 6 is fc_sercosstateget; Cp3 arrives as PLC state 3.
    Rows[6].stub(wrappers, &state);
    EXPECT_EQ(state.result, 0);
    EXPECT_EQ(state.state, 3);
    tagfc_sercosphaseset_struct phase{4, 99};
    // Row 10 is fc_sercosphaseset. Its record gives the phase first, so the 4 is the input and the
    // 99 the result to be overwritten.
    Rows[10].stub(wrappers, &phase);
    EXPECT_EQ(phase.result, 0);
    EXPECT_EQ(master.desiredPhase.load(), Sercos::Master::PhaseNumerical::Cp4);
}

} // namespace ZV_TEST_FILE_NAMESPACE
