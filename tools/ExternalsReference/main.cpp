// zv-externals-reference: writes the reference of the externals for PLC programmers
// (docs/externals.md) and the host's table of result meanings from the module's own tables,
// or checks that the committed reference is still what they give.
//
//   zv-externals-reference SOURCE_ROOT --output FILE         write the reference
//   zv-externals-reference SOURCE_ROOT --check FILE          fail when FILE differs from it
//   zv-externals-reference SOURCE_ROOT --meanings-cpp FILE   write the host's meanings

#include "ExternalsReference.hpp"

#include "GeneratedSources/Cds/Components/DebugZRV/DebugZRVComponent.hpp"
#include "GeneratedSources/Cds/Components/MotionDeviceInterface/MotionDeviceInterfaceComponent.hpp"
#include "GeneratedSources/Cds/Components/VeskCodesysApiTestComponent/CodesysApiTestComponent.hpp"
#include "GeneratedSources/Cds/Components/ZavudeVivuru/ZavudeVivuruComponent.hpp"
#include "GeneratedSources/Cds/Components/ZavudeVivuruSercosHardMaster/ZavudeVivuruSercosHardMasterComponent.hpp"

#include <fstream>
#include <iostream>
#include <span>
#include <sstream>
#include <string>
#include <string_view>

namespace {

using ExternalsReference::Component;
using ExternalsReference::ResultSource;

// The rows of a component's table as the runtime registers them, terminator left out.
std::vector<ExternalsReference::External> rowsOf(std::span<const RtsExternalRow> table)
{
    std::vector<ExternalsReference::External> externals;
    for (const RtsExternalRow& row : table) {
        if (row.pszName == nullptr || *row.pszName == '\0') {
            break;
        }
        externals.push_back({row.pszName, row.ulSignature});
    }
    return externals;
}

// Every component with externals, and where the codes its wrappers answer are fixed.
std::vector<Component> components()
{
    const std::vector<ResultSource> deviceCodes{
        {ResultSource::Constants, "src/Cds/DeviceApiWrapperSupport.hpp"},
        {ResultSource::Constants, "src/Cds/DeviceApiFunctionWrapperDevices.cpp"},
        {ResultSource::Constants, "src/Cds/DeviceApiFunctionWrapperAsync.cpp"},
        {ResultSource::Constants, "src/Cds/DeviceApiFunctionWrapperMotion.cpp"},
        {ResultSource::Constants, "src/Cds/DeviceApiFunctionWrapperSafety.cpp"},
        {ResultSource::Constants, "src/Cds/DriveApiFunctionWrapper.cpp"},
        {ResultSource::Enumerators, "src/DeviceAPI/DeviceApiResult.hpp"}};
    std::vector<ResultSource> sercosCodes{{ResultSource::Constants, "src/Cds/SercosHardMasterFunctionWrapper.cpp"}};
    sercosCodes.insert(sercosCodes.end(), deviceCodes.begin(), deviceCodes.end());
    return {
        {"ZavudeVivuru",
         "The motion kernel: axes, motion jobs, gearing, cams, homing, multi-axis groups, monitors",
         rowsOf(Cds::Components::ZavudeVivuru::externals()),
         {{ResultSource::Constants, "src/Cds/ZavudeVivuruWrapperInternals.hpp"},
          {ResultSource::Constants, "src/Cds/ZavudeVivuruFunctionWrapper.cpp"},
          {ResultSource::KernelResults, "src"}},
         ""},
        {"MotionDeviceInterface", "The device interface: devices, bus devices, drives, encoders, scaling, safety nodes",
         rowsOf(Cds::Components::MotionDeviceInterface::externals()), deviceCodes, ""},
        {"ZavudeVivuruSercosHardMaster",
         "The Sercos hard master: phases, slaves, IDNs, procedure commands, cycle times and counters, and the "
         "device and drive externals it registers as well",
         rowsOf(Cds::Components::ZavudeVivuruSercosHardMaster::externals()), sercosCodes, ""},
        {"DebugZRV", "The debug component: System Viewer recordings, performance monitor, kernel counts",
         rowsOf(Cds::Components::DebugZRV::externals()),
         {{ResultSource::Constants, "src/Cds/DebugZRVFunctionWrapper.hpp"}},
         ""},
        {"CodesysApiTest", "The API test component: the debug component's externals under its own registration",
         rowsOf(Cds::Components::CodesysApiTest::externals()), {}, "DebugZRV"},
    };
}

int usage()
{
    std::cerr << "usage: zv-externals-reference SOURCE_ROOT (--output FILE | --check FILE | --meanings-cpp FILE)\n";
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 4) {
        return usage();
    }
    const std::string root = argv[1];
    const std::string_view mode = argv[2];
    const std::string file = argv[3];
    try {
        const ExternalsReference::Reference reference = ExternalsReference::build(root, components());
        std::ostringstream text;
        if (mode == "--meanings-cpp") {
            ExternalsReference::writeMeaningsSource(reference, text);
        } else if (mode == "--output" || mode == "--check") {
            ExternalsReference::writeMarkdown(reference, text);
        } else {
            return usage();
        }
        if (mode == "--check") {
            std::ifstream committed(file);
            std::ostringstream old;
            old << committed.rdbuf();
            if (!committed || old.str() != text.str()) {
                // The first line that differs says what changed.
                std::istringstream a(old.str());
                std::istringstream b(text.str());
                std::string lineA;
                std::string lineB;
                int number = 0;
                while (true) {
                    ++number;
                    const bool moreA = static_cast<bool>(std::getline(a, lineA));
                    const bool moreB = static_cast<bool>(std::getline(b, lineB));
                    if (!moreA && !moreB) {
                        break;
                    }
                    if (!moreA || !moreB || lineA != lineB) {
                        std::cerr << file << ":" << number << ": the reference is stale\n  committed: "
                                  << (moreA ? lineA : "(end)") << "\n  generated: " << (moreB ? lineB : "(end)")
                                  << "\nregenerate it: cmake --build --preset default --target externals-reference\n";
                        break;
                    }
                }
                return 1;
            }
            return 0;
        }
        // The reference is written only when it changed; the host's meanings every time, so
        // that their build step is not run again for sources that changed nothing of them.
        std::ifstream existing(file);
        std::ostringstream old;
        old << existing.rdbuf();
        if (mode == "--meanings-cpp" || !existing || old.str() != text.str()) {
            std::ofstream out(file);
            out << text.str();
            if (!out) {
                std::cerr << "zv-externals-reference: cannot write " << file << "\n";
                return 1;
            }
        }
        return 0;
    } catch (const std::exception& e) {
        std::cerr << "zv-externals-reference: " << e.what() << "\n";
        return 1;
    }
}
