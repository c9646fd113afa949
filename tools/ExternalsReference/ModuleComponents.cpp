/*
 * Builds the component list that main hands to build together with the source root. Names and
 * signatures of the externals are read from the generated tables on each call, so they follow
 * those tables, while descriptions and source paths are literals that have to be kept in step with
 * the source tree by hand. The device lists are set up first because two components use them, the
 * Sercos one with its own entries in front.
 */
#include "ModuleComponents.hpp"

#include "Cds/MotionInterfaceResults.hpp"
#include "GeneratedSources/Cds/Components/DebugZRV/DebugZRVComponent.hpp"
#include "GeneratedSources/Cds/Components/MotionDeviceInterface/MotionDeviceInterfaceComponent.hpp"
#include "GeneratedSources/Cds/Components/VeskCodesysApiTestComponent/CodesysApiTestComponent.hpp"
#include "GeneratedSources/Cds/Components/ZavudeVivuru/ZavudeVivuruComponent.hpp"
#include "GeneratedSources/Cds/Components/ZavudeVivuruSercosHardMaster/ZavudeVivuruSercosHardMasterComponent.hpp"

#include <span>

namespace ExternalsReference {

namespace {

// The rows of a component's table as the runtime registers them, terminator left out.
std::vector<External> rowsOf(std::span<const RtsExternalRow> table)
{
    std::vector<External> externals;
    for (const RtsExternalRow& row : table) {
        // The null test has to come first, since the second test reads through the pointer. Rows
        // named "A", "B", "", "C" give A and B: whatever follows the terminator is dropped. A
        // table without a terminator ends with the span.
        if (row.pszName == nullptr || *row.pszName == '\0') {
            break;
        }
        // Table order and repeated names are kept.
        externals.push_back({row.pszName, row.ulSignature});
    }
    return externals;
}

} // namespace

std::vector<Component> moduleComponents()
{
    // Shared by MotionDeviceInterface and the Sercos master, so a path added here reaches both.
    const std::vector<ResultSource> deviceCodes{
        {ResultSource::Constants, "src/Cds/DeviceApiWrapperSupport.hpp"},
        {ResultSource::Constants, "src/Cds/DeviceApiFunctionWrapperDevices.cpp"},
        {ResultSource::Constants, "src/Cds/DeviceApiFunctionWrapperAsync.cpp"},
        {ResultSource::Constants, "src/Cds/DeviceApiFunctionWrapperMotion.cpp"},
        {ResultSource::Constants, "src/Cds/DeviceApiFunctionWrapperSafety.cpp"},
        {ResultSource::Constants, "src/Cds/DriveApiFunctionWrapper.cpp"},
        {ResultSource::Enumerators, "src/DeviceAPI/DeviceApiResult.hpp"},
        // The hardware manager's errors as the device layer translates them.
        {ResultSource::Meanings, "src/DeviceAPI/DeviceApiResult.cpp"}};
    // The Sercos wrapper's own constants come first, then the eight device entries, nine in all.
    std::vector<ResultSource> sercosCodes{{ResultSource::Constants, "src/Cds/SercosHardMasterFunctionWrapper.cpp"}};
    sercosCodes.insert(sercosCodes.end(), deviceCodes.begin(), deviceCodes.end());
    // These are beginnings of paths, not file names: "src/Cds/DeviceApi" is how both
    // DeviceApiWrapperSupport.hpp and DeviceApiFunctionWrapperMotion.cpp start.
    const std::vector<std::string> deviceSources{"src/Cds/DeviceApi", "src/Cds/DriveApi"};
    std::vector<std::string> sercosSources{"src/Cds/SercosHardMaster"};
    // Needed because the Sercos component registers the device and drive externals too; the result
    // holds three entries.
    sercosSources.insert(sercosSources.end(), deviceSources.begin(), deviceSources.end());
    // Fields are matched by position, so neighbouring strings can be swapped without a compile
    // error. Only the first entry supplies the last two fields. CodesysApiTest lists no result
    // sources and names "DebugZRV" instead, which has to stay equal to that entry's name.
    return {
        {"ZavudeVivuru",
         "The motion kernel: axes, motion jobs, gearing, cams, homing, multi-axis groups, monitors",
         rowsOf(Cds::Components::ZavudeVivuru::externals()),
         {{ResultSource::Enumerators, "src/Cds/MotionInterfaceResults.hpp"}, {ResultSource::KernelResults, "src"}},
         "",
         {"src/Cds/ZavudeVivuru", "src/Cds/MotionInterfaceResults.hpp", "src/RefValueChain/"},
         // A slave channel's job that ended in an error answers the error's code.
         {"fc_setmovementvaluesonslavechannel"},
         Cds::MotionInterfaceResults::HighestResult},
        {"MotionDeviceInterface", "The device interface: devices, bus devices, drives, encoders, scaling, safety nodes",
         rowsOf(Cds::Components::MotionDeviceInterface::externals()), deviceCodes, "", deviceSources},
        {"ZavudeVivuruSercosHardMaster",
         "The Sercos hard master: phases, slaves, IDNs, procedure commands, cycle times and counters, and the "
         "device and drive externals it registers as well",
         rowsOf(Cds::Components::ZavudeVivuruSercosHardMaster::externals()), sercosCodes, "", sercosSources},
        {"DebugZRV", "The debug component: System Viewer recordings, performance monitor, kernel counts",
         rowsOf(Cds::Components::DebugZRV::externals()),
         {{ResultSource::Constants, "src/Cds/DebugZRVFunctionWrapper.hpp"}},
         "",
         {"src/Cds/DebugZRV"}},
        {"CodesysApiTest", "The API test component: the debug component's externals under its own registration",
         rowsOf(Cds::Components::CodesysApiTest::externals()), {}, "DebugZRV",
         {"src/Cds/DebugZRV", "src/Cds/CodeSysApiTest"}},
    };
}

} // namespace ExternalsReference
