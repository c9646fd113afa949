#pragma once

// The debug component as the runtime, the host and the API test component see it: its
// entry, the stubs of its externals and what tests look at. Its statics live in
// DebugZRVDep.cpp.

#include "GeneratedSources/Cds/Components/ComponentFrame.hpp"
#include "Runtime/CmpItf.hpp"

#include <span>

namespace Cds::Components::DebugZRV {

struct Traits {
    static constexpr const char* Name = "DebugZRV";
    static constexpr CMPID ComponentId = 0x101A2502;
    static constexpr ITFID InterfaceId = 0x2502;
    static constexpr std::uint32_t Version = 0x00001500;
    static constexpr std::uint16_t DriverFlags = 0x8102;
    static constexpr const char* VendorName = "Pelmadorn";
    static constexpr const char* DeviceName = "MyCard";
    static constexpr const char* FirmwareVersion = "Rev. 1.0.0.0";
    static constexpr ClaimPolicy Claim = ClaimPolicy::Own;
    static constexpr bool IoCopyAndDiagnosis = true;
    static constexpr bool ImportsPlc = false;
    static const RtsExternalRow* const Externals;

    static RTS_RESULT hook(std::uint32_t hook, std::uint32_t param1, std::uint32_t param2);
    // The first connector of type 0x8102 without a driver, and its bus parent.
    static RTS_RESULT claimConnector(Component<Traits>& self, tagIoConfigConnector* list, int count);
};

using Frame = Cds::Components::Frame<Traits>;

// The externals table, terminator included.
std::span<const RtsExternalRow> externals() noexcept;
// Whether CH_INIT2 created the IO-driver instances (only in debug mode).
bool driverInstancesCreated() noexcept;

// The stubs of the externals: each hands the record to the debug wrapper's method of the
// same name. The API test component exports some of them under its own hashes.
void fc_triggerwindvieweventdint(void* record);
void fc_testcallzrv(void* record);
void fc_stopsystemviewer(void* record);
void fc_startsystemviewer(void* record);
void fc_printdebugmessage(void* record);
void fc_perfmonitorstopcollectingonevent(void* record);
void fc_perfmonitorstopcollecting(void* record);
void fc_perfmonitorstartcollectingonevent(void* record);
void fc_perfmonitorstartcollecting(void* record);
void fc_perfmonitorsetcollectorenabled(void* record);
void fc_perfmonitorreadmotioncycleperformance(void* record);
void fc_perfmonitorisoverwriteallowed(void* record);
void fc_perfmonitorisoverrun(void* record);
void fc_perfmonitoriscollecttimestampenabled(void* record);
void fc_perfmonitoriscollecting(void* record);
void fc_perfmonitorgetnumberofbufferentries(void* record);
void fc_perfmonitorcollecttimestamps(void* record);
void fc_perfmonitorallowoverwrite(void* record);
void fc_ifconfig(void* record);
void fc_getnumbersofmotionjobs(void* record);
void fc_getnumbersofaxes(void* record);
void fc_getnumberofmotionjobsmarkedfordeletion(void* record);

} // namespace Cds::Components::DebugZRV

extern "C" {
RTS_RESULT DebugZRV__Entry(tagINIT_STRUCT* pInitStruct);
}
