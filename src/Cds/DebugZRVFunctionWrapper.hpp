#pragma once

// Behind the debug component's externals: the kernel's counts, a debug message, the OS's
// interface configuration, the System Viewer recording, a test call, a user event, and the
// controls and results of the performance monitor. Most of them act only while the
// controller runs in debug mode; the performance monitor's act always.
//
// Every method takes the record the IEC task passed and writes its result into it; a null
// record is traced and nothing is written. Results: 0 done, 1 failed, 2 not in debug mode,
// 3 the performance monitor does not exist yet. Nothing escapes a method.

#include "GeneratedSources/Cds/Components/DebugZRV/DebugZRVDep.hpp"
#include "Performance/EventData.hpp"
#include "Sercos/IpAddress.hpp"

#include <atomic>
#include <mutex>
#include <string>

namespace RefValueChain {
class RefValueChainFacadeIf;
}

namespace Cds {

class DebugZRVFunctionWrapper {
public:
    static constexpr std::uint32_t Done = 0;
    static constexpr std::uint32_t Failed = 1;
    static constexpr std::uint32_t NotInDebugMode = 2;
    static constexpr std::uint32_t MonitorNotInitialised = 3;
    // The count of a count external outside debug mode or after a failure.
    static constexpr std::uint16_t NoCount = 0xFFFF;

    // The module's one instance, built on first use.
    static DebugZRVFunctionWrapper& getInstance();

    DebugZRVFunctionWrapper() = default;
    virtual ~DebugZRVFunctionWrapper() = default;
    DebugZRVFunctionWrapper(const DebugZRVFunctionWrapper&) = delete;
    DebugZRVFunctionWrapper& operator=(const DebugZRVFunctionWrapper&) = delete;

    void setDebugMode(bool debugMode) noexcept { debugMode_.store(debugMode); }
    bool isDebugMode() const noexcept { return debugMode_.load(); }

    // A recording into "/usr/Syslog/SystemViewerRecord.wvr" with 2 MiB buffers, uploaded
    // directly; the answer of the OS's start.
    int startSystemViewerAtInit();
    // The controller's second Ethernet port as the IO configuration gives it (the device of
    // type 0xB037, parameters 0 to 2); what the reads throw reaches the caller.
    Sercos::IpAddress getIpAddressOfEthernet2FromCoDeSysTreeElement();

    void triggerwindvieweventdint(tagfc_triggerwindvieweventdint_struct* p);
    void testcallzrv(tagfc_testcallzrv_struct* p);
    void stopsystemviewer(tagfc_stopsystemviewer_struct* p);
    void startsystemviewer(tagfc_startsystemviewer_struct* p);
    void printdebugmessage(tagfc_printdebugmessage_struct* p);
    void perfmonitorstopcollectingonevent(tagfc_perfmonitorstopcollectingonevent_struct* p);
    void perfmonitorstopcollecting(tagfc_perfmonitorstopcollecting_struct* p);
    void perfmonitorstartcollectingonevent(tagfc_perfmonitorstartcollectingonevent_struct* p);
    void perfmonitorstartcollecting(tagfc_perfmonitorstartcollecting_struct* p);
    void perfmonitorsetcollectorenabled(tagfc_perfmonitorsetcollectorenabled_struct* p);
    void perfmonitorreadmotioncycleperformance(tagfc_perfmonitorreadmotioncycleperformance_struct* p);
    void perfmonitorisoverwriteallowed(tagfc_perfmonitorisoverwriteallowed_struct* p);
    void perfmonitorisoverrun(tagfc_perfmonitorisoverrun_struct* p);
    void perfmonitoriscollecttimestampenabled(tagfc_perfmonitoriscollecttimestampenabled_struct* p);
    void perfmonitoriscollecting(tagfc_perfmonitoriscollecting_struct* p);
    void perfmonitorgetnumberofbufferentries(tagfc_perfmonitorgetnumberofbufferentries_struct* p);
    void perfmonitorcollecttimestamps(tagfc_perfmonitorcollecttimestamps_struct* p);
    void perfmonitorallowoverwrite(tagfc_perfmonitorallowoverwrite_struct* p);
    void callifconfig(tagfc_ifconfig_struct* p);
    void getnumbersofmotionjobs(tagfc_getnumbersofmotionjobs_struct* p);
    void getnumbersofaxes(tagfc_getnumbersofaxes_struct* p);
    void getnumberofmotionjobsmarkedfordeletion(tagfc_getnumberofmotionjobsmarkedfordeletion_struct* p);

    // The recording's mode and path as the last start that got past the priority setting
    // left them.
    bool isDirectUpload() const;
    std::string uploadPath() const;
    Performance::EventData startCondition() const;
    Performance::EventData stopCondition() const;

private:
    enum class Count { Axes, MotionJobs, MarkedForDeletion };
    template <typename Record>
    void count(Record* p, Count which, const char* name, const char* failure);
    template <typename Record>
    void condition(Record* p, bool start);

    std::atomic<bool> debugMode_{false};
    // PLC tasks start and stop recordings and set conditions at the same time: the mode, the
    // path, the conditions and the OS's System Viewer calls are under this lock.
    mutable std::mutex lock_;
    bool directUpload_ = true;
    std::string uploadPath_;
    Performance::EventData startCondition_{};
    Performance::EventData stopCondition_{};
};

} // namespace Cds

// The shell's view of the second Ethernet port: traces its address (or why it cannot).
extern "C" void printIpConfOfEthernet2FromCoDeSysTreeElement();
// The shell's start of a recording at boot: the answer of the OS's start.
extern "C" int startSystemViewerAtInit();
