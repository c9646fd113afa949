// The kernel facade driver's calls of the debug and API test components' externals, each
// looked up by name and hash in a runtime table as an IEC task resolves it: records as a
// PLC fills them and hostile ones (none at all, every byte random, texts that fill their
// fields), in and out of debug mode. Whatever the record, the external answers one of its
// codes, the counts it reports are the kernel's, and nothing is written outside the record.

#include "RefValueChain/KernelFacadeDriver.hpp"

#include "Cds/DebugZRVFunctionWrapper.hpp"
#include "Cds/DebugZRVTestHooks.hpp"
#include "GeneratedSources/Cds/Components/DebugZRV/DebugZRVComponent.hpp"
#include "GeneratedSources/Cds/Components/VeskCodesysApiTestComponent/CodesysApiTestComponent.hpp"
#include "Runtime/ComponentManager.hpp"
#include "VxWorks/testing/SystemViewerTestHooks.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace KernelDriver {

namespace {

// The runtime's table of both libraries, and a run directory of the driver's own for the
// recordings its calls start (removed when the program ends).
struct DebugLibraries {
    DebugLibraries()
    {
        table.registerTable(Cds::Components::DebugZRV::externals().data(),
                            Cds::Components::DebugZRV::Traits::ComponentId);
        table.registerTable(Cds::Components::CodesysApiTest::externals().data(),
                            Cds::Components::CodesysApiTest::Traits::ComponentId);
        for (const auto rows : {Cds::Components::DebugZRV::externals(), Cds::Components::CodesysApiTest::externals()}) {
            for (const RtsExternalRow& row : rows) {
                if (!Runtime::isExternalsEnd(row)) {
                    all.push_back(row);
                }
            }
        }
        runDirectory = std::filesystem::path(::testing::TempDir()) / ("zv-driver-" + std::to_string(::getpid()));
        VxWorks::testing::setRunDirectory(runDirectory);
        // Kept where no static destructor reaches it: the handler runs after they have.
        static char removeAtExit[4096];
        std::snprintf(removeAtExit, sizeof removeAtExit, "%s", runDirectory.c_str());
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(std::filesystem::path(removeAtExit), ignored);
        });
    }
    static DebugLibraries& libraries()
    {
        static DebugLibraries instance;
        return instance;
    }

    Runtime::FunctionTable table;
    std::vector<RtsExternalRow> all;
    std::filesystem::path runDirectory;
};

// Where each record keeps its result and count; -1: none.
struct Layout {
    const char* name;
    int result;
    int count;
    std::size_t size;
    int text;
};
constexpr Layout Layouts[] = {
    {"fc_triggerwindvieweventdint", 8, -1, 12, -1},
    {"fc_testcallzrv", 0, -1, 4, -1},
    {"fc_stopsystemviewer", 0, -1, 4, -1},
    {"fc_startsystemviewer", 280, -1, 284, 0},
    {"fc_printdebugmessage", 256, -1, 260, 0},
    {"fc_perfmonitorstopcollectingonevent", 32, -1, 36, -1},
    {"fc_perfmonitorstopcollecting", 0, -1, 4, -1},
    {"fc_perfmonitorstartcollectingonevent", 32, -1, 36, -1},
    {"fc_perfmonitorstartcollecting", 0, -1, 4, -1},
    {"fc_perfmonitorsetcollectorenabled", 4, -1, 8, -1},
    {"fc_perfmonitorreadmotioncycleperformance", -1, -1, 36, -1},
    {"fc_perfmonitorisoverwriteallowed", -1, -1, 4, -1},
    {"fc_perfmonitorisoverrun", -1, -1, 1, -1},
    {"fc_perfmonitoriscollecttimestampenabled", -1, -1, 4, -1},
    {"fc_perfmonitoriscollecting", -1, -1, 1, -1},
    {"fc_perfmonitorgetnumberofbufferentries", -1, -1, 2, -1},
    {"fc_perfmonitorcollecttimestamps", 4, -1, 8, -1},
    {"fc_perfmonitorallowoverwrite", 4, -1, 8, -1},
    {"fc_ifconfig", 256, -1, 260, 0},
    {"fc_getnumbersofmotionjobs", 0, 4, 8, -1},
    {"fc_getnumbersofaxes", 0, 4, 8, -1},
    {"fc_getnumberofmotionjobsmarkedfordeletion", 0, 4, 8, -1},
};

const Layout* layoutOf(const char* name)
{
    for (const Layout& layout : Layouts) {
        if (std::strcmp(layout.name, name) == 0) {
            return &layout;
        }
    }
    return nullptr;
}

} // namespace

void KernelFacadeDriver::externalDebugCall()
{
    DebugLibraries& libraries = DebugLibraries::libraries();
    const RtsExternalRow& row = libraries.all[below(static_cast<std::uint32_t>(libraries.all.size()))];
    const Layout* const layout = layoutOf(row.pszName);
    if (layout == nullptr) {
        failure(std::string(row.pszName) + " has no record layout in the driver");
        return;
    }
    PFEXTERNAL const function = libraries.table.find(row.pszName, row.ulSignature);
    if (function == nullptr) {
        failure(std::string(row.pszName) + " is not in the runtime's table");
        return;
    }
    const bool debugMode = chance(70);
    Cds::DebugZRVFunctionWrapper::getInstance().setDebugMode(debugMode);
    Cds::testing::useKernelForDebugCounts(facadeIf_.get());

    // The record with guard bytes around it: nothing may be written beyond its fields.
    constexpr std::size_t Guard = 32;
    constexpr std::uint8_t GuardByte = 0xA5;
    alignas(8) std::uint8_t memory[Guard + 288 + Guard];
    std::memset(memory, GuardByte, sizeof memory);
    std::uint8_t* const record = memory + Guard;
    const std::uint32_t roll = below(100);
    std::string how;
    if (roll < 10) {
        how = "no record";
    } else if (roll < 40) {
        for (std::size_t i = 0; i < layout->size; ++i) {
            record[i] = static_cast<std::uint8_t>(below(256));
        }
        how = "random bytes";
    } else {
        std::memset(record, 0, layout->size);
        record[0] = static_cast<std::uint8_t>(below(30));
        how = "a PLC's record";
    }
    if (layout->text >= 0 && roll >= 10) {
        // Texts the driver controls: the recordings land in its own directory and the
        // interface configuration names no interface; some fill their field unterminated.
        static const char* const texts[] = {"/usr/Syslog/driver.wvr", "driver/deferred.wvr", "../escape.wvr", "",
                                            "no-such-interface up"};
        char* const text = reinterpret_cast<char*>(record + layout->text);
        if (chance(20)) {
            std::memset(text, 'z', 256);
        } else {
            std::memset(text, 0, 256);
            const char* const chosen = texts[below(std::size(texts))];
            std::memcpy(text, chosen, std::strlen(chosen));
        }
        if (std::strcmp(row.pszName, "fc_ifconfig") == 0) {
            std::memcpy(text, "no-such-if ", 11);
        }
        if (std::strcmp(row.pszName, "fc_printdebugmessage") == 0) {
            text[0] = 'm';
        }
    }
    // A failure leaves these as they were.
    std::uint32_t countBefore = 0;
    if (layout->count >= 0) {
        std::uint16_t count = 0;
        std::memcpy(&count, record + layout->count, sizeof count);
        countBefore = count;
    }

    function(roll < 10 ? nullptr : record);
    Cds::testing::useKernelForDebugCounts(nullptr);
    remember(std::string("external ") + row.pszName + " with " + how + (debugMode ? " in debug mode" : ""));

    for (std::size_t i = 0; i < sizeof memory; ++i) {
        const bool inRecord = i >= Guard && i < Guard + layout->size;
        if (!inRecord && memory[i] != GuardByte) {
            failure(std::string(row.pszName) + " wrote outside its record");
            return;
        }
    }
    if (roll < 10) {
        return;
    }
    if (layout->result < 0) {
        return;
    }
    std::uint32_t result = 0;
    std::memcpy(&result, record + layout->result, sizeof result);
    externalResult(row.pszName, static_cast<std::int32_t>(result));
    if (result > 3) {
        failure(std::string(row.pszName) + " answered " + std::to_string(result));
        return;
    }
    if (layout->count < 0) {
        return;
    }
    std::uint16_t count = 0;
    std::memcpy(&count, record + layout->count, sizeof count);
    if (!debugMode && (result != 2 || count != 0xFFFF)) {
        failure(std::string(row.pszName) + " outside debug mode answered " + std::to_string(result) + " / " +
                std::to_string(count));
        return;
    }
    // Only this task creates and deletes axes; jobs are swept by the motion task meanwhile.
    if (debugMode && result == 0 && std::strstr(row.pszName, "axes") != nullptr) {
        const RefValueChain::RefValueChainFacade::PlcCall scope(facade_);
        const std::int32_t expected = facade_.getNumberOfAxes();
        if (count != static_cast<std::uint16_t>(expected)) {
            failure(std::string(row.pszName) + " counted " + std::to_string(count) + ", the kernel has " +
                    std::to_string(expected));
        }
    }
    if (debugMode && result == 1 && count != 0xFFFF && count != countBefore) {
        failure(std::string(row.pszName) + " failed and changed its count");
    }
}

} // namespace KernelDriver
