// The API test component: tests the runtime binding itself. Its externals are the debug
// component's stubs under this library's hashes; its hook records every call.

#include "GeneratedSources/Cds/Components/VeskCodesysApiTestComponent/CodesysApiTestComponent.hpp"

#include "GeneratedSources/Cds/Components/DebugZRV/DebugZRVComponent.hpp"
#include "GeneratedSources/Cds/Components/FirstFreeConnector.hpp"
#include "GeneratedSources/Cds/Components/VeskCodesysApiTestComponent/CallTracker.hpp"

namespace Cds::Components::CodesysApiTest {

namespace {

namespace Debug = Cds::Components::DebugZRV;

// The rows stand in descending byte order of their names, the order the motion kernel component
// also uses for its table: fc_getnumbersofaxes comes before
// fc_getnumberofmotionjobsmarkedfordeletion because 's' sorts after 'o'. A new row has to go in at
// its place, ahead of the end row.
const RtsExternalRow s_ExternalsTable[] = {
    {&Debug::fc_triggerwindvieweventdint, "fc_triggerwindvieweventdint", 0xF83263C4, 0},
    {&Debug::fc_testcallzrv, "fc_testcallzrv", 0x65BA573B, 0},
    {&Debug::fc_stopsystemviewer, "fc_stopsystemviewer", 0xFF68902B, 0},
    {&Debug::fc_startsystemviewer, "fc_startsystemviewer", 0x932A4F28, 0},
    {&Debug::fc_getnumbersofmotionjobs, "fc_getnumbersofmotionjobs", 0x9C8D6DC1, 0},
    {&Debug::fc_getnumbersofaxes, "fc_getnumbersofaxes", 0x9AE55EFE, 0},
    {&Debug::fc_getnumberofmotionjobsmarkedfordeletion, "fc_getnumberofmotionjobsmarkedfordeletion", 0x7E73B60D, 0},
    Runtime::ExternalsEnd,
};

// Also decides which hooks count at all: for null, Traits::hook returns Ok at once, with no record
// and no work. A hook that is to do something there needs its case here first.
const char* hookName(std::uint32_t hook) noexcept
{
    switch (hook) {
    case Runtime::Hook::CH_INIT_SYSTEM:
        return "CH_INIT_SYSTEM";
    case Runtime::Hook::CH_INIT2:
        return "CH_INIT2";
    case Runtime::Hook::CH_INIT3:
        return "CH_INIT3";
    case Runtime::Hook::CH_INIT_TASKS:
        return "CH_INIT_TASKS";
    case Runtime::Hook::CH_INIT_COMM:
        return "CH_INIT_COMM";
    case Runtime::Hook::CH_EXIT_COMM:
        return "CH_EXIT_COMM";
    case Runtime::Hook::CH_EXIT_TASKS:
        return "CH_EXIT_TASKS";
    case Runtime::Hook::CH_EXIT3:
        return "CH_EXIT3";
    case Runtime::Hook::CH_EXIT2:
        return "CH_EXIT2";
    case Runtime::Hook::CH_EXIT:
        return "CH_EXIT";
    case Runtime::Hook::CH_EXIT_SYSTEM:
        return "CH_EXIT_SYSTEM";
    default:
        return nullptr;
    }
}

} // namespace

// A const at namespace scope would be local to this source; the extern declaration in the header
// gives it external linkage.
const char* const SourceFile = "GeneratedSources/Cds/Components/VeskCodesysApiTestComponent/CodesysApiTest.cpp";

const RtsExternalRow* const Traits::Externals = s_ExternalsTable;

// Spans eight rows, the seven externals and the end row, so a loop over it must expect the
// terminator.
std::span<const RtsExternalRow> externals() noexcept { return s_ExternalsTable; }

RTS_RESULT Traits::hook(std::uint32_t hook, std::uint32_t /*param1*/, std::uint32_t /*param2*/)
{
    const char* const name = hookName(hook);
    if (name == nullptr) {
        return Runtime::Result::Ok;
    }
    // A record that cannot be kept must not keep the hook from its work.
    try {
        // Recorded ahead of the work below, so the CH_INIT2 entry is in the list before a driver
        // instance is requested. __LINE__ is this statement's own line and is therefore the same
        // for each hook; only the name tells the entries apart.
        CallTracker::getInstance().AddEntry("HookFunction", name, __LINE__, "n/a", SourceFile);
    } catch (...) {
    }
    // CH_INIT2 and CH_EXIT2 form a pair, creating instances 0 and 1 and later releasing them; the
    // other named hooks are just recorded.
    if (hook == Runtime::Hook::CH_INIT2) {
        Frame::createDriverInstance(0);
        Frame::createDriverInstance(1);
    } else if (hook == Runtime::Hook::CH_EXIT2) {
        Frame::releaseAll();
    }
    return Runtime::Result::Ok;
}

RTS_RESULT Traits::claimConnector(Component<Traits>& self, tagIoConfigConnector* list, int count)
{
    return claimFirstFreeConnector(self, list, count, true);
}

} // namespace Cds::Components::CodesysApiTest

extern "C" {

RTS_RESULT CodesysApiTest__Entry(tagINIT_STRUCT* pInitStruct)
{
    return Cds::Components::CodesysApiTest::Frame::entry(pInitStruct);
}

} // extern "C"
