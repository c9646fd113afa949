// The debug component: diagnostic externals for IEC programs (the kernel's counts, the
// System Viewer, the performance monitor), on the component frame. Its IO-driver
// instances exist only while the controller runs in debug mode.

#include "GeneratedSources/Cds/Components/DebugZRV/DebugZRVComponent.hpp"

#include "Cds/DebugZRVFunctionWrapper.hpp"
#include "GeneratedSources/Cds/Components/FirstFreeConnector.hpp"
#include "Runtime/SysPlcPlatform.hpp"

namespace Cds::Components::DebugZRV {

// The cast from void* is unchecked here, as in the stubs below, so the record must really have the
// layout this external declares. In this one a 16-bit eventId at offset 0 is followed by two
// padding bytes, which puts value at 4 and result at 8.
void fc_triggerwindvieweventdint(void* record)
{
    Cds::DebugZRVFunctionWrapper::getInstance().triggerwindvieweventdint(static_cast<tagfc_triggerwindvieweventdint_struct*>(record));
}

void fc_testcallzrv(void* record)
{
    Cds::DebugZRVFunctionWrapper::getInstance().testcallzrv(static_cast<tagfc_testcallzrv_struct*>(record));
}

void fc_stopsystemviewer(void* record)
{
    Cds::DebugZRVFunctionWrapper::getInstance().stopsystemviewer(static_cast<tagfc_stopsystemviewer_struct*>(record));
}

// The largest record: the path fills bytes 0 to 255, directUpload is the single byte 256, and
// three padding bytes put bufferSize at 260. With result at 280 the caller has to provide 284
// bytes.
void fc_startsystemviewer(void* record)
{
    Cds::DebugZRVFunctionWrapper::getInstance().startsystemviewer(static_cast<tagfc_startsystemviewer_struct*>(record));
}

void fc_printdebugmessage(void* record)
{
    Cds::DebugZRVFunctionWrapper::getInstance().printdebugmessage(static_cast<tagfc_printdebugmessage_struct*>(record));
}

// This record and the one of fc_perfmonitorstartcollectingonevent have identical layouts but
// separate types, and void* hides a mix-up from the compiler. Keep stub, cast and method in step
// when copying either.
void fc_perfmonitorstopcollectingonevent(void* record)
{
    Cds::DebugZRVFunctionWrapper::getInstance().perfmonitorstopcollectingonevent(static_cast<tagfc_perfmonitorstopcollectingonevent_struct*>(record));
}

void fc_perfmonitorstopcollecting(void* record)
{
    Cds::DebugZRVFunctionWrapper::getInstance().perfmonitorstopcollecting(static_cast<tagfc_perfmonitorstopcollecting_struct*>(record));
}

void fc_perfmonitorstartcollectingonevent(void* record)
{
    Cds::DebugZRVFunctionWrapper::getInstance().perfmonitorstartcollectingonevent(static_cast<tagfc_perfmonitorstartcollectingonevent_struct*>(record));
}

void fc_perfmonitorstartcollecting(void* record)
{
    Cds::DebugZRVFunctionWrapper::getInstance().perfmonitorstartcollecting(static_cast<tagfc_perfmonitorstartcollecting_struct*>(record));
}

void fc_perfmonitorsetcollectorenabled(void* record)
{
    Cds::DebugZRVFunctionWrapper::getInstance().perfmonitorsetcollectorenabled(static_cast<tagfc_perfmonitorsetcollectorenabled_struct*>(record));
}

// There is no result field in this record: its 18 timings are six steps times average, minimum and
// maximum, so a failure can only show in the values themselves.
void fc_perfmonitorreadmotioncycleperformance(void* record)
{
    Cds::DebugZRVFunctionWrapper::getInstance().perfmonitorreadmotioncycleperformance(static_cast<tagfc_perfmonitorreadmotioncycleperformance_struct*>(record));
}

void fc_perfmonitorisoverwriteallowed(void* record)
{
    Cds::DebugZRVFunctionWrapper::getInstance().perfmonitorisoverwriteallowed(static_cast<tagfc_perfmonitorisoverwriteallowed_struct*>(record));
}

// The record is a single byte with no result field, unlike the four-byte record of
// fc_perfmonitorisoverwriteallowed.
void fc_perfmonitorisoverrun(void* record)
{
    Cds::DebugZRVFunctionWrapper::getInstance().perfmonitorisoverrun(static_cast<tagfc_perfmonitorisoverrun_struct*>(record));
}

void fc_perfmonitoriscollecttimestampenabled(void* record)
{
    Cds::DebugZRVFunctionWrapper::getInstance().perfmonitoriscollecttimestampenabled(static_cast<tagfc_perfmonitoriscollecttimestampenabled_struct*>(record));
}

void fc_perfmonitoriscollecting(void* record)
{
    Cds::DebugZRVFunctionWrapper::getInstance().perfmonitoriscollecting(static_cast<tagfc_perfmonitoriscollecting_struct*>(record));
}

// The count comes back in 16 bits, so 70000 entries would read as 4464.
void fc_perfmonitorgetnumberofbufferentries(void* record)
{
    Cds::DebugZRVFunctionWrapper::getInstance().perfmonitorgetnumberofbufferentries(static_cast<tagfc_perfmonitorgetnumberofbufferentries_struct*>(record));
}

void fc_perfmonitorcollecttimestamps(void* record)
{
    Cds::DebugZRVFunctionWrapper::getInstance().perfmonitorcollecttimestamps(static_cast<tagfc_perfmonitorcollecttimestamps_struct*>(record));
}

void fc_perfmonitorallowoverwrite(void* record)
{
    Cds::DebugZRVFunctionWrapper::getInstance().perfmonitorallowoverwrite(static_cast<tagfc_perfmonitorallowoverwrite_struct*>(record));
}

// The one stub whose wrapper method has another name, callifconfig.
void fc_ifconfig(void* record)
{
    Cds::DebugZRVFunctionWrapper::getInstance().callifconfig(static_cast<tagfc_ifconfig_struct*>(record));
}

// In this and the two count externals below, result comes first at offset 0 and the 16-bit count
// follows at 4, the reverse of the records that begin with their inputs.
void fc_getnumbersofmotionjobs(void* record)
{
    Cds::DebugZRVFunctionWrapper::getInstance().getnumbersofmotionjobs(static_cast<tagfc_getnumbersofmotionjobs_struct*>(record));
}

void fc_getnumbersofaxes(void* record)
{
    Cds::DebugZRVFunctionWrapper::getInstance().getnumbersofaxes(static_cast<tagfc_getnumbersofaxes_struct*>(record));
}

void fc_getnumberofmotionjobsmarkedfordeletion(void* record)
{
    Cds::DebugZRVFunctionWrapper::getInstance().getnumberofmotionjobsmarkedfordeletion(static_cast<tagfc_getnumberofmotionjobsmarkedfordeletion_struct*>(record));
}


namespace {

// Each row ties a stub to its external's name and hash. All stubs share the signature void(void*),
// so a row pairing a name with the wrong stub still compiles and would have the record read with
// another layout. New rows go before ExternalsEnd.
const RtsExternalRow s_ExternalsTable[] = {
    {&fc_triggerwindvieweventdint, "fc_triggerwindvieweventdint", 0x5609af97, 0},
    {&fc_testcallzrv, "fc_testcallzrv", 0xd778eeeb, 0},
    {&fc_stopsystemviewer, "fc_stopsystemviewer", 0xd26cd394, 0},
    {&fc_startsystemviewer, "fc_startsystemviewer", 0x00224f6c, 0},
    {&fc_printdebugmessage, "fc_printdebugmessage", 0x14ebd409, 0},
    {&fc_perfmonitorstopcollectingonevent, "fc_perfmonitorstopcollectingonevent", 0x65c3b7a1, 0},
    {&fc_perfmonitorstopcollecting, "fc_perfmonitorstopcollecting", 0x163d567c, 0},
    {&fc_perfmonitorstartcollectingonevent, "fc_perfmonitorstartcollectingonevent", 0x84c71992, 0},
    {&fc_perfmonitorstartcollecting, "fc_perfmonitorstartcollecting", 0x2f48596b, 0},
    {&fc_perfmonitorsetcollectorenabled, "fc_perfmonitorsetcollectorenabled", 0xeeac51ad, 0},
    {&fc_perfmonitorreadmotioncycleperformance, "fc_perfmonitorreadmotioncycleperformance", 0x1d8023a0, 0},
    {&fc_perfmonitorisoverwriteallowed, "fc_perfmonitorisoverwriteallowed", 0xf4f81996, 0},
    {&fc_perfmonitorisoverrun, "fc_perfmonitorisoverrun", 0x691ace84, 0},
    {&fc_perfmonitoriscollecttimestampenabled, "fc_perfmonitoriscollecttimestampenabled", 0x42eb8866, 0},
    {&fc_perfmonitoriscollecting, "fc_perfmonitoriscollecting", 0x48ce800f, 0},
    {&fc_perfmonitorgetnumberofbufferentries, "fc_perfmonitorgetnumberofbufferentries", 0xa6280a84, 0},
    {&fc_perfmonitorcollecttimestamps, "fc_perfmonitorcollecttimestamps", 0x0d1ae5ad, 0},
    {&fc_perfmonitorallowoverwrite, "fc_perfmonitorallowoverwrite", 0x13c9f82d, 0},
    {&fc_ifconfig, "fc_ifconfig", 0x5909b3a6, 0},
    {&fc_getnumbersofmotionjobs, "fc_getnumbersofmotionjobs", 0x43de6b68, 0},
    {&fc_getnumbersofaxes, "fc_getnumbersofaxes", 0xb2b7023f, 0},
    {&fc_getnumberofmotionjobsmarkedfordeletion, "fc_getnumberofmotionjobsmarkedfordeletion", 0x84f9e476, 0},
    Runtime::ExternalsEnd,
};

// Set by CH_INIT2 when it created the instances, so that CH_EXIT2 releases only those.
bool s_driverInstancesCreated = false;

} // namespace

// The array decays to a bare pointer here and its length is lost, so a reader of Externals can
// find the end only by the terminator row.
const RtsExternalRow* const Traits::Externals = s_ExternalsTable;

// The span keeps the array's length: 22 externals plus the terminator, 23 rows. Skip the last one
// when looping over real externals.
std::span<const RtsExternalRow> externals() noexcept { return s_ExternalsTable; }

bool driverInstancesCreated() noexcept { return s_driverInstancesCreated; }

// Both parameters are ignored and the answer is Ok for every hook, including those not handled
// here, so this component never reports a failure through its hook.
RTS_RESULT Traits::hook(std::uint32_t hook, std::uint32_t /*param1*/, std::uint32_t /*param2*/)
{
    switch (hook) {
    case Runtime::Hook::CH_INIT2:
        // Runs on every CH_INIT2, outside debug mode too, so the wrapper is also told when the
        // mode is off.
        Cds::DebugZRVFunctionWrapper::getInstance().setDebugMode(SysPlcPlatformIsDebugMode() != 0);
        // The flag keeps a repeated CH_INIT2 without a CH_EXIT2 between from creating a second
        // pair of instances.
        if (SysPlcPlatformIsDebugMode() != 0 && !s_driverInstancesCreated) {
            Frame::createDriverInstance(0);
            Frame::createDriverInstance(1);
            s_driverInstancesCreated = true;
        }
        break;
    case Runtime::Hook::CH_EXIT2:
        // Tests the flag and not the debug mode: what was created is released even if the mode
        // reads differently by now. Clearing the flag afterwards lets the next CH_INIT2 create the
        // instances again.
        if (s_driverInstancesCreated) {
            Frame::releaseAll();
            s_driverInstancesCreated = false;
        }
        break;
    default:
        break;
    }
    return Runtime::Result::Ok;
}

// Passes over connectors of type 0x8102 that already have a driver. With three in the list and
// only the first one taken, the second is claimed and the third stays free. If none is free, or
// there is no IO manager, nothing is claimed and the result is still Ok.
RTS_RESULT Traits::claimConnector(Component<Traits>& self, tagIoConfigConnector* list, int count)
{
    return claimFirstFreeConnector(self, list, count, true);
}

} // namespace Cds::Components::DebugZRV

extern "C" {

// C linkage keeps the symbol name unmangled. ModuleComponents lists this function under
// "DebugZRV"; the work itself is done by the shared frame, which reaches this component through
// Traits.
RTS_RESULT DebugZRV__Entry(tagINIT_STRUCT* pInitStruct)
{
    return Cds::Components::DebugZRV::Frame::entry(pInitStruct);
}

} // extern "C"
