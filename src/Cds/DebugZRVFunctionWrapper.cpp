/*
 * Serves the debug calls that PLC code makes with a parameter record: System Viewer recording,
 * event and message output, ifconfig, kernel counts and the performance monitor. Each record call
 * goes through P::run with a catch table that maps exceptions to Failed. The monitor calls first
 * ask whether a monitor exists, the other record calls whether debug mode is on. One instance is
 * shared, and its lock guards the upload mode, the upload path and the two collecting conditions.
 * What the last start stored decides how stopsystemviewer ends the recording.
 */
#include "Cds/DebugZRVFunctionWrapper.hpp"
#include "Cds/DebugZRVTestHooks.hpp"

#include "Cds/FunctionWrapperPattern.hpp"
#include "GeneratedSources/Cds/Components/ModuleGraph.hpp"
#include "Os/OsFacadeIf.hpp"
#include "Performance/MotionTimings.hpp"
#include "Performance/PerformanceMonitorFactory.hpp"
#include "Performance/TimeStampCollector.hpp"
#include "Performance/TimeStampEvaluator.hpp"
#include "RTMotionProcess/FacadeController.hpp"
#include "RefValueChain/RefValueChainFacade.hpp"
#include "Support/Exception.hpp"
#include "Util/Trace.hpp"
#include "VxWorks/ifLib.hpp"
#include "VxWorks/wvLib.hpp"

#include <algorithm>
#include <cstring>

namespace Cds {

namespace {

namespace P = Pattern;

constexpr int TraceInstance = 11;
constexpr P::ResultRule Rule{DebugZRVFunctionWrapper::Failed, TraceInstance, Util::Trace::Severity::error};

// A STRING(255) field: read no further than its 256 bytes, terminated or not.
constexpr std::size_t TextField = 256;

constexpr int SystemViewerEventLevel = 7;
constexpr int UploadBufferSize = 0x200;
constexpr int UploadTaskStackSize = 0x2000;
constexpr const char* BootRecording = "/usr/Syslog/SystemViewerRecord.wvr";
constexpr std::uint32_t BootRecordingBufferSize = 0x200000;
constexpr std::uint32_t DeferredUploadOption = 1;

// While this is non-null, kernelFacade returns it and does not look at the module graph. It is
// atomic because it may be set on one thread and read on another.
std::atomic<RefValueChain::RefValueChainFacadeIf*> s_testKernel{nullptr};

// The catches of an external whose failures are traced with its own text.
constexpr auto catchesTracing(const char* text)
{
    // A Util::Exception is traced with the external's own text, anything else as unexpected; both
    // give Failed. The specific entry stands before the catch-all one.
    return P::catchTable(P::on<Util::Exception>(P::fixed(DebugZRVFunctionWrapper::Failed),
                                                P::traceTextMessageAndClose(text)),
                         P::onAnything(P::fixed(DebugZRVFunctionWrapper::Failed), P::traceUnexpected()));
}

// For the externals that run through runPlain and have no failure text of their own; the result is
// Failed here too.
constexpr auto Catches =
    P::catchTable(P::on<Util::Exception>(P::fixed(DebugZRVFunctionWrapper::Failed), P::traceShown()),
                  P::onAnything(P::fixed(DebugZRVFunctionWrapper::Failed), P::traceUnexpected()));

// Taking the array by reference fixes its size at compile time, so a field of another length does
// not compile. A field holding "ab" and a zero gives 2 characters; one with no zero at all gives
// 256.
std::string textOf(const char (&field)[TextField])
{
    return std::string(field, ::strnlen(field, TextField));
}

RefValueChain::RefValueChainFacadeIf* kernelFacade()
{
    if (RefValueChain::RefValueChainFacadeIf* const kernel = s_testKernel.load(); kernel != nullptr) {
        return kernel;
    }
    // The kernel of the loaded module; a count asked of none builds no module for it.
    FacadeController* const graph = Components::existingModuleGraph();
    // Thrown rather than returned as null, so that the caller's catch table reports Failed and the
    // trace names the reason.
    if (graph == nullptr) {
        throw Util::Exception("the module is not loaded");
    }
    return graph->getRefValueChainFacade();
}

// Callers ask monitorExists() first, so a null here means a monitor that has no collector. That
// case is raised as an exception and ends as Failed where the record has a result.
Performance::TimeStampCollector& collector()
{
    Performance::TimeStampCollector* const c = Performance::PerformanceMonitorFactory::getCollector();
    if (c == nullptr) {
        throw Util::Exception("performance monitor without collector");
    }
    return *c;
}

bool monitorExists() { return Performance::PerformanceMonitorFactory::isInitialized(); }

template <typename Record>
using Method = P::Method<Record, std::uint32_t>;

// Runs a body without a scope object and with the shared catch table. It is noexcept, so an
// exception that got past the table would end the program instead of reaching the PLC code.
template <typename Record, typename Body>
void runPlain(const Method<Record>& method, Record* p, Body&& body) noexcept
{
    int none = 0;
    P::run<P::NoScope>(Rule, none, method, p, Catches, std::forward<Body>(body));
}

} // namespace

DebugZRVFunctionWrapper& DebugZRVFunctionWrapper::getInstance()
{
    // Constructed on the first call; the language makes this initialisation thread-safe, so
    // concurrent first callers get the same object.
    static DebugZRVFunctionWrapper instance;
    return instance;
}

// Starts a recording without a parameter record and without the debug mode check, using fixed
// settings. The return value is that of wvOn, where 0 means started.
int DebugZRVFunctionWrapper::startSystemViewerAtInit()
{
    const std::lock_guard<std::mutex> guard(lock_);
    // 0x200000 bytes are 2 MiB. The size has to be set before wvOn, which creates the buffer from
    // these defaults.
    wvDefaultRBuffParams.buffSize = BootRecordingBufferSize;
    // Remembered so that a later stopsystemviewer ends this recording with wvOff and does not try
    // a deferred upload.
    directUpload_ = true;
    const int on = wvOn(SystemViewerEventLevel, BootRecording, UploadBufferSize, 0);
    // The crash hook stops a recording, so it is installed only when one has started.
    if (on == 0) {
        klErr_HookTrace(&stopSystemViewerAtCrash, 0);
    }
    return on;
}

bool DebugZRVFunctionWrapper::isDirectUpload() const
{
    const std::lock_guard<std::mutex> guard(lock_);
    return directUpload_;
}

// Returns a copy made under the lock; a reference would let the caller read the string while
// startsystemviewer replaces it.
std::string DebugZRVFunctionWrapper::uploadPath() const
{
    const std::lock_guard<std::mutex> guard(lock_);
    return uploadPath_;
}

// The lock covers the whole copy, so a caller cannot get a mixture of an old and a new condition.
Performance::EventData DebugZRVFunctionWrapper::startCondition() const
{
    const std::lock_guard<std::mutex> guard(lock_);
    return startCondition_;
}

Performance::EventData DebugZRVFunctionWrapper::stopCondition() const
{
    const std::lock_guard<std::mutex> guard(lock_);
    return stopCondition_;
}

void DebugZRVFunctionWrapper::triggerwindvieweventdint(tagfc_triggerwindvieweventdint_struct* p)
{
    using R = tagfc_triggerwindvieweventdint_struct;
    static constexpr Method<R> method{"triggerwindvieweventdint", &R::result};
    runPlain(method, p, [this](R& r) -> std::uint32_t {
        if (!isDebugMode()) {
            return NotInDebugMode;
        }
        // Without a running recording the event goes nowhere; that is not the PLC's failure.
        Os::OsFacade::getOsInterface().userEvent(r.eventId, &r.value, sizeof r.value);
        return Done;
    });
}

void DebugZRVFunctionWrapper::testcallzrv(tagfc_testcallzrv_struct* p)
{
    using R = tagfc_testcallzrv_struct;
    static constexpr Method<R> method{"testcallzrv", &R::result};
    runPlain(method, p, [this](R&) -> std::uint32_t {
        // Nothing is compared below: the call answers Done whatever the stream prints, and a
        // person has to hold the value against the expected text. A standard stream in its default
        // format would print 1e-07 and 1e+09.
        if (!isDebugMode()) {
            return NotInDebugMode;
        }
        // How the target's streams print doubles.
        ZV_TRACE_INFO(TraceInstance) << "-- INFO: testcallzrv";
        ZV_TRACE_INFO(TraceInstance) << "-- INFO: smallPositiveValue = " << 1e-07 << " expected 0.0000001";
        ZV_TRACE_INFO(TraceInstance) << "-- INFO: largePositiveValue = " << 1e9 << " expected 1000000000";
        return Done;
    });
}

void DebugZRVFunctionWrapper::stopsystemviewer(tagfc_stopsystemviewer_struct* p)
{
    using R = tagfc_stopsystemviewer_struct;
    static constexpr Method<R> method{"stopsystemviewer", &R::result};
    static constexpr auto catches = catchesTracing("-- FAILURE: stopsystemviewer(");
    int none = 0;
    P::run<P::NoScope>(Rule, none, method, p, catches, [this](R&) -> std::uint32_t {
        if (!isDebugMode()) {
            return NotInDebugMode;
        }
        // Held until the recording has ended, so that a concurrent start can change neither the
        // mode between test and use nor the path whose characters the upload call is reading.
        const std::lock_guard<std::mutex> guard(lock_);
        // The mode is the one stored by the last start. A direct recording has been uploading
        // while it ran and only needs switching off; a deferred one still has its data in the
        // buffer and is written to the stored path now.
        if (directUpload_) {
            wvOff();
            return Done;
        }
        return wvOffWithDeferredUpload(uploadPath_.c_str(), UploadBufferSize) == 0 ? Done : Failed;
    });
}

void DebugZRVFunctionWrapper::startsystemviewer(tagfc_startsystemviewer_struct* p)
{
    using R = tagfc_startsystemviewer_struct;
    static constexpr Method<R> method{"startsystemviewer", &R::result};
    static constexpr auto catches = catchesTracing("-- FAILURE: startsystemviewer(");
    int none = 0;
    P::run<P::NoScope>(Rule, none, method, p, catches, [this](R& r) -> std::uint32_t {
        if (!isDebugMode()) {
            return NotInDebugMode;
        }
        // Copied before the lock is taken and before any setting changes, so a failed allocation
        // leaves both the recorder's settings and the stored path untouched.
        std::string path = textOf(r.uploadPath);
        const std::lock_guard<std::mutex> guard(lock_);
        // The buffer defaults must be in place before either start call below, since the recorder
        // creates its buffer from them.
        wvDefaultRBuffParams.minimum = r.minimumBufferCount;
        wvDefaultRBuffParams.maximum = r.maximumBufferCount;
        wvDefaultRBuffParams.buffSize = r.bufferSize;
        // This holds the call's status, not a priority. It is examined only after the upload task
        // has been configured too.
        const int priority = wvRBuffMgrPrioritySet(static_cast<int>(r.rBuffMgrPriority));
        wvUploadTaskConfig(UploadTaskStackSize, static_cast<int>(r.uploadTaskPriority));
        // Leaving here keeps the stored mode and path of the previous start, so a later stop still
        // goes by those.
        if (priority != 0) {
            return Failed;
        }
        // Any nonzero value selects direct upload, where the file is named at the start. For a
        // deferred upload the path is only stored here and used by stopsystemviewer.
        directUpload_ = r.directUpload != 0;
        uploadPath_ = std::move(path);
        int on = 0;
        if (directUpload_) {
            on = wvOn(SystemViewerEventLevel, uploadPath_.c_str(), UploadBufferSize, 0);
        } else {
            wvDefaultRBuffParams.options = DeferredUploadOption;
            on = wvOnWithDeferredUpload(SystemViewerEventLevel);
        }
        if (on != 0) {
            return Failed;
        }
        // The sense of the test differs from the calls above: for the wv calls 0 is success, while
        // here a nonzero answer counts as success.
        if (klErr_HookTrace(&stopSystemViewerAtCrash, 0) != 0) {
            return Done;
        }
        ZV_TRACE_ERROR(TraceInstance) << "-- FAILURE: Cannot start system viewer";
        return Failed;
    });
}

void DebugZRVFunctionWrapper::printdebugmessage(tagfc_printdebugmessage_struct* p)
{
    using R = tagfc_printdebugmessage_struct;
    static constexpr Method<R> method{"printdebugmessage", &R::result};
    static constexpr auto catches = catchesTracing("-- FAILURE: printdebugmessage(");
    int none = 0;
    P::run<P::NoScope>(Rule, none, method, p, catches, [this](R& r) -> std::uint32_t {
        if (!isDebugMode()) {
            return NotInDebugMode;
        }
        ZV_TRACE_INFO(TraceInstance) << textOf(r.message);
        return Done;
    });
}

void DebugZRVFunctionWrapper::callifconfig(tagfc_ifconfig_struct* p)
{
    using R = tagfc_ifconfig_struct;
    static constexpr Method<R> method{"ifconfig", &R::result};
    static constexpr auto catches = catchesTracing("-- FAILURE: ifconfig(");
    int none = 0;
    P::run<P::NoScope>(Rule, none, method, p, catches, [this](R& r) -> std::uint32_t {
        if (!isDebugMode()) {
            return NotInDebugMode;
        }
        // The named copy lives until the command returns, so the pointer stays valid, and its text
        // is terminated even when the record's field is not.
        const std::string arguments = textOf(r.arguments);
        // What the shell command answers is its own output's business.
        ifconfig(arguments.c_str());
        return Done;
    });
}

template <typename Record>
void DebugZRVFunctionWrapper::count(Record* p, Count which, const char* name, const char* failure)
{
    // Built on each call, unlike the static descriptions elsewhere, because the name is an
    // argument. The three counting externals share this body and differ only in selector and
    // texts; their records must each have a result and a count.
    const Method<Record> method{name, &Record::result, [](Record& r) noexcept { r.count = NoCount; }};
    const auto catches = catchesTracing(failure);
    int none = 0;
    P::run<P::NoScope>(Rule, none, method, p, catches, [this, which](Record& r) -> std::uint32_t {
        if (!isDebugMode()) {
            r.count = NoCount;
            return NotInDebugMode;
        }
        // The counters are called on the concrete facade, while kernelFacade returns the
        // interface. The pointer cast gives null instead of throwing, so a kernel set for tests
        // must be a RefValueChainFacade to be counted.
        auto* const kernel = dynamic_cast<RefValueChain::RefValueChainFacade*>(kernelFacade());
        if (kernel == nullptr) {
            return Done;
        }
        std::int32_t n = 0;
        {
            // The inner block limits the PlcCall scope to the query itself: it is open while the
            // kernel is asked and closed again before the record is written.
            const RefValueChain::RefValueChainFacadeIf::PlcCall scope(*kernel);
            switch (which) {
            case Count::Axes:
                n = kernel->getNumberOfAxes();
                break;
            case Count::MotionJobs:
                n = kernel->getNumberOfMotionJobs();
                break;
            case Count::MarkedForDeletion:
                n = kernel->getNumberOfMotionJobsMarkedForDeletion();
                break;
            }
        }
        // Keeps the low 16 bits, so 12 stays 12. Going through an unsigned type makes the mask
        // independent of the sign: -1 becomes 65535.
        r.count = static_cast<std::uint16_t>(static_cast<std::uint32_t>(n) & 0xFFFFu);
        return Done;
    });
}

void DebugZRVFunctionWrapper::getnumbersofmotionjobs(tagfc_getnumbersofmotionjobs_struct* p)
{
    count(p, Count::MotionJobs, "getnumbersofmotionjobs", "-- FAILURE: getNumberOfMotionJobs(");
}

void DebugZRVFunctionWrapper::getnumbersofaxes(tagfc_getnumbersofaxes_struct* p)
{
    count(p, Count::Axes, "getnumbersofaxes", "-- FAILURE: getNumberOfAxes(");
}

void DebugZRVFunctionWrapper::getnumberofmotionjobsmarkedfordeletion(
    tagfc_getnumberofmotionjobsmarkedfordeletion_struct* p)
{
    count(p, Count::MarkedForDeletion, "getnumberofmotionjobsmarkedfordeletion",
          "-- FAILURE: getnumberofmotionjobsmarkedfordeletion(");
}

// ---- performance monitor --------------------------------------------------------------

template <typename Record>
void DebugZRVFunctionWrapper::condition(Record* p, bool start)
{
    // The flag chooses the name here and the collector's setter below, which is all that separates
    // the two externals sharing this body.
    const Method<Record> method{start ? "perfmonitorstartcollectingonevent" : "perfmonitorstopcollectingonevent",
                                &Record::result};
    runPlain(method, p, [this, start](Record& r) -> std::uint32_t {
        if (!monitorExists()) {
            return MonitorNotInitialised;
        }
        Performance::EventData data{};
        // The first four words have fixed places: type, cycle counter, time stamp, reserved.
        // Changing their order here would change the meaning of what the PLC code passes.
        data.eventType = r.words[0];
        data.cycleCounter = r.words[1];
        data.timeStamp = r.words[2];
        data.reserved = r.words[3];
        // The record must hold at least NumberOfArguments arguments, since the loop is bounded by
        // the collector's structure and not by the record.
        for (unsigned int i = 0; i < Performance::EventData::NumberOfArguments; ++i) {
            data.args[i] = r.arguments[i];
        }
        // Held over both the collector's call and the copy, so that with two calls at once the
        // stored condition is still the one the collector received last through here.
        const std::lock_guard<std::mutex> guard(lock_);
        // The collector refuses a kind it does not know before it keeps anything; the
        // wrapper's copy then stays as it was too.
        if (start) {
            collector().setStartCondition(data);
            startCondition_ = data;
        } else {
            collector().setStopCondition(data);
            stopCondition_ = data;
        }
        return Done;
    });
}

void DebugZRVFunctionWrapper::perfmonitorstopcollectingonevent(tagfc_perfmonitorstopcollectingonevent_struct* p)
{
    condition(p, false);
}

void DebugZRVFunctionWrapper::perfmonitorstartcollectingonevent(tagfc_perfmonitorstartcollectingonevent_struct* p)
{
    condition(p, true);
}

void DebugZRVFunctionWrapper::perfmonitorstopcollecting(tagfc_perfmonitorstopcollecting_struct* p)
{
    using R = tagfc_perfmonitorstopcollecting_struct;
    static constexpr Method<R> method{"perfmonitorstopcollecting", &R::result};
    runPlain(method, p, [](R&) -> std::uint32_t {
        // Asked before collector() is used, so that a missing monitor gets its own result code and
        // can be told apart from Failed.
        if (!monitorExists()) {
            return MonitorNotInitialised;
        }
        collector().stopCollecting();
        return Done;
    });
}

void DebugZRVFunctionWrapper::perfmonitorstartcollecting(tagfc_perfmonitorstartcollecting_struct* p)
{
    using R = tagfc_perfmonitorstartcollecting_struct;
    static constexpr Method<R> method{"perfmonitorstartcollecting", &R::result};
    runPlain(method, p, [](R&) -> std::uint32_t {
        if (!monitorExists()) {
            return MonitorNotInitialised;
        }
        collector().startCollecting();
        return Done;
    });
}

void DebugZRVFunctionWrapper::perfmonitorsetcollectorenabled(tagfc_perfmonitorsetcollectorenabled_struct* p)
{
    using R = tagfc_perfmonitorsetcollectorenabled_struct;
    static constexpr Method<R> method{"perfmonitorsetcollectorenabled", &R::result};
    runPlain(method, p, [](R& r) -> std::uint32_t {
        if (!monitorExists()) {
            return MonitorNotInitialised;
        }
        // Any nonzero value counts as true, so 1 and 255 both enable the collector; the two
        // setters below read their flags the same way.
        collector().setEnabled(r.enabled != 0);
        return Done;
    });
}

void DebugZRVFunctionWrapper::perfmonitorcollecttimestamps(tagfc_perfmonitorcollecttimestamps_struct* p)
{
    using R = tagfc_perfmonitorcollecttimestamps_struct;
    static constexpr Method<R> method{"perfmonitorcollecttimestamps", &R::result};
    runPlain(method, p, [](R& r) -> std::uint32_t {
        if (!monitorExists()) {
            return MonitorNotInitialised;
        }
        collector().setCollectTimeStamps(r.collect != 0);
        return Done;
    });
}

void DebugZRVFunctionWrapper::perfmonitorallowoverwrite(tagfc_perfmonitorallowoverwrite_struct* p)
{
    using R = tagfc_perfmonitorallowoverwrite_struct;
    static constexpr Method<R> method{"perfmonitorallowoverwrite", &R::result};
    runPlain(method, p, [](R& r) -> std::uint32_t {
        if (!monitorExists()) {
            return MonitorNotInitialised;
        }
        collector().allowOverwrite(r.allow != 0);
        return Done;
    });
}

void DebugZRVFunctionWrapper::perfmonitorreadmotioncycleperformance(
    tagfc_perfmonitorreadmotioncycleperformance_struct* p)
{
    using R = tagfc_perfmonitorreadmotioncycleperformance_struct;
    // This record has no result field, hence the nullptr: the figures are all the caller gets, and
    // zeros stand for no measurement.
    static constexpr Method<R> method{"perfmonitorreadmotioncycleperformance", nullptr,
                                      [](R& r) noexcept { std::memset(r.timings, 0, sizeof r.timings); }};
    runPlain(method, p, [](R& r) -> std::uint32_t {
        // A figure beyond the field's range reads as its largest value: cut to its low bits, a
        // slow step of 70 us would read as a fast one of 4.5 us.
        const auto field = [](std::uint32_t ns) noexcept {
            return static_cast<std::uint16_t>(std::min<std::uint32_t>(ns, 0xFFFFu));
        };
        // Eighteen places are six steps with three figures each, so NumberOfSteps must not exceed
        // 6. Working in a local array means that an exception during the evaluation cannot leave
        // the record half filled.
        std::uint16_t timings[18] = {};
        Performance::TimeStampEvaluator* const evaluator = Performance::PerformanceMonitorFactory::getEvaluator();
        // Both are required: if the monitor or the evaluator is absent, the zeros from the
        // initialisation are copied out.
        if (monitorExists() && evaluator != nullptr) {
            const Performance::MotionTimings figures = evaluator->calculateMotionTimings();
            for (unsigned int step = 0; step < Performance::MotionTimings::NumberOfSteps; ++step) {
                // Each step takes three neighbouring places in the order average, minimum,
                // maximum; step 2 fills places 6, 7 and 8.
                timings[3 * step] = field(figures.steps[step].average);
                timings[3 * step + 1] = field(figures.steps[step].minimum);
                timings[3 * step + 2] = field(figures.steps[step].maximum);
            }
        }
        // Copies all 36 bytes at once; the record's array must be at least that large.
        std::memcpy(r.timings, timings, sizeof timings);
        return Done;
    });
}

void DebugZRVFunctionWrapper::perfmonitorisoverwriteallowed(tagfc_perfmonitorisoverwriteallowed_struct* p)
{
    using R = tagfc_perfmonitorisoverwriteallowed_struct;
    static constexpr Method<R> method{"perfmonitorisoverwriteallowed", nullptr, [](R& r) noexcept { r.allowed = 0; }};
    runPlain(method, p, [](R& r) -> std::uint32_t {
        // The && is evaluated before the conditional and stops at a missing monitor, so
        // collector() is not reached and nothing is thrown. The PLC code then reads 0, the same as
        // for overwriting not allowed.
        r.allowed = monitorExists() && collector().isOverwriteAllowed() ? 1u : 0u;
        return Done;
    });
}

void DebugZRVFunctionWrapper::perfmonitorisoverrun(tagfc_perfmonitorisoverrun_struct* p)
{
    using R = tagfc_perfmonitorisoverrun_struct;
    static constexpr Method<R> method{"perfmonitorisoverrun", nullptr, [](R& r) noexcept { r.overrun = 0; }};
    runPlain(method, p, [](R& r) -> std::uint32_t {
        // A 0 has two readings, no overrun or no monitor, and the record has no field that would
        // separate them.
        r.overrun = monitorExists() && collector().isOverrun() ? 1u : 0u;
        return Done;
    });
}

void DebugZRVFunctionWrapper::perfmonitoriscollecttimestampenabled(
    tagfc_perfmonitoriscollecttimestampenabled_struct* p)
{
    using R = tagfc_perfmonitoriscollecttimestampenabled_struct;
    static constexpr Method<R> method{"perfmonitoriscollecttimestampenabled", nullptr,
                                      [](R& r) noexcept { r.enabled = 0; }};
    runPlain(method, p, [](R& r) -> std::uint32_t {
        // Reads back the flag for collecting time stamps, which is a different query from
        // isCollecting() in the next external.
        r.enabled = monitorExists() && collector().isCollectingTimeStamps() ? 1u : 0u;
        return Done;
    });
}

void DebugZRVFunctionWrapper::perfmonitoriscollecting(tagfc_perfmonitoriscollecting_struct* p)
{
    using R = tagfc_perfmonitoriscollecting_struct;
    static constexpr Method<R> method{"perfmonitoriscollecting", nullptr, [](R& r) noexcept { r.collecting = 0; }};
    runPlain(method, p, [](R& r) -> std::uint32_t {
        r.collecting = monitorExists() && collector().isCollecting() ? 1u : 0u;
        return Done;
    });
}

void DebugZRVFunctionWrapper::perfmonitorgetnumberofbufferentries(tagfc_perfmonitorgetnumberofbufferentries_struct* p)
{
    using R = tagfc_perfmonitorgetnumberofbufferentries_struct;
    static constexpr Method<R> method{"perfmonitorgetnumberofbufferentries", nullptr,
                                      [](R& r) noexcept { r.entries = 0; }};
    runPlain(method, p, [](R& r) -> std::uint32_t {
        // Without a monitor the answer is 0, which looks the same as an empty buffer.
        r.entries = monitorExists() ? static_cast<std::uint16_t>(collector().numberOfEntriesInBuffer() & 0xFFFFu) : 0;
        return Done;
    });
}

namespace testing {

// Passing null makes the counts use the loaded module's kernel again. Only the pointer is kept, so
// the kernel must live until it has been replaced here and no count is still using it.
void useKernelForDebugCounts(RefValueChain::RefValueChainFacadeIf* kernel) noexcept { s_testKernel.store(kernel); }

} // namespace testing

} // namespace Cds

// C linkage gives this start a plain, unmangled name. It takes no record and does not pass through
// P::run; the caller gets the status of wvOn directly.
extern "C" int startSystemViewerAtInit() { return Cds::DebugZRVFunctionWrapper::getInstance().startSystemViewerAtInit(); }
