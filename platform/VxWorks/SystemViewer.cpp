/*
 * Keeps a recording of user events in memory and writes it out as a text file. One SystemViewer
 * object, reached through viewer(), holds all the state apart from the global
 * wvDefaultRBuffParams, and its mutex is taken by each public call. A recording begins in start(),
 * which sizes and reserves the event store; wvEvent then fills it until it is full and counts the
 * rest as lost. wvOff and stopSystemViewerAtCrash write a direct recording to the path fixed at
 * its start, while wvOffWithDeferredUpload names its path at the end. Host paths for recordings
 * come from mapped(), which keeps them under the run directory by name.
 */
#include "VxWorks/testing/SystemViewerTestHooks.hpp"
#include "VxWorks/wvLib.hpp"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <system_error>

namespace {
// With these words a recording has room for 10 * 0x8000 = 327680 bytes, which start() turns into a
// number of events.
constexpr WvRBuffParams DefaultParams{0, 4, 10, 0x8000, 0x6000, 0, 0, 0};
} // namespace

// Constant-initialised: the module may write its words before any call of the stand-in.
WvRBuffParams wvDefaultRBuffParams = DefaultParams;

namespace {

constexpr int Ok = 0;
constexpr int Error = -1;
constexpr std::size_t KeptDataBytes = 64;
// However large the buffers are asked for, a recording keeps no more events than this.
constexpr std::size_t MaximumEvents = 65536;

// length is the size the caller gave, kept the number of bytes really stored in data. A 100-byte
// event has length 100 and kept 64.
struct Event {
    std::uint16_t id = 0;
    std::uint16_t kept = 0;
    std::uint32_t length = 0;
    std::array<std::uint8_t, KeptDataBytes> data{};
};

struct SystemViewer {
    std::mutex lock;
    std::filesystem::path runDirectory;
    bool recording = false;
    bool deferred = false;
    int level = 0;
    std::filesystem::path file;
    // Reserved when a recording starts: raising an event never allocates.
    std::vector<Event> events;
    // The limit wvEvent checks against. It is held apart from events.capacity(), since a vector
    // may reserve more than it was asked for.
    std::size_t capacity = 0;
    std::uint32_t lost = 0;
    std::vector<std::pair<KlErrHook, int>> hooks;
    int rBuffMgrPriority = -1;
    int uploadPriority = -1;
    bool prioritySetFails = false;
    bool hookRefused = false;

    SystemViewer()
    {
        // Read once, when viewer() is first called; a later change of the variable has no effect,
        // but setRunDirectory does. An empty value counts as unset.
        const char* const configured = std::getenv("ZV_RUN_DIR");
        if (configured != nullptr && configured[0] != '\0') {
            runDirectory = configured;
        } else {
            // The error_code form reports a missing temporary directory without throwing, which
            // leaves room for the fallback.
            std::error_code error;
            std::filesystem::path temporary = std::filesystem::temp_directory_path(error);
            runDirectory = (error ? std::filesystem::path("/tmp") : temporary) / "zv-run";
        }
    }
};

SystemViewer& viewer()
{
    static SystemViewer instance;
    return instance;
}

std::filesystem::path mapped(const SystemViewer& sv, const char* targetPath)
{
    if (targetPath == nullptr || targetPath[0] == '\0') {
        return {};
    }
    const std::filesystem::path target(targetPath);
    // Compares whole path components, so "a/../b" is refused while a name such as "a..b" passes.
    for (const std::filesystem::path& part : target) {
        if (part == "..") {
            return {};
        }
    }
    // The root must be stripped before joining: with an absolute right-hand side, operator/ would
    // drop the run directory. "/usr/a.wvr" becomes "usr/a.wvr", and "/" alone leaves nothing and
    // is refused.
    const std::filesystem::path relative = target.relative_path();
    if (relative.empty()) {
        return {};
    }
    return sv.runDirectory / relative;
}

// Whether the file can be created (its directories are made as needed).
bool writable(const std::filesystem::path& file)
{
    if (file.empty()) {
        return false;
    }
    std::error_code error;
    std::filesystem::create_directories(file.parent_path(), error);
    // Opening with trunc creates the file or empties an existing one, so this check is not free of
    // side effects. An error from creating the directories shows up here as a failed open.
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    return static_cast<bool>(out);
}

bool write(const SystemViewer& sv, const std::filesystem::path& file)
{
    if (!writable(file)) {
        return false;
    }
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << "ZavudeVivuru System Viewer recording\nlevel " << sv.level << "\n";
    static const char digits[] = "0123456789abcdef";
    for (const Event& event : sv.events) {
        // One line per event: id, original length, then the kept bytes as two hex digits each,
        // high half first. Id 7 with the bytes 0x0A 0xF1 gives "event 7 2 0af1".
        out << "event " << event.id << " " << event.length << " ";
        for (std::size_t i = 0; i < event.kept; ++i) {
            out << digits[event.data[i] >> 4] << digits[event.data[i] & 0xF];
        }
        out << "\n";
    }
    out << "end " << sv.events.size() << " events, " << sv.lost << " lost\n";
    // Flushed before the stream is tested, so that a failure to write out buffered text counts in
    // the result.
    out.flush();
    return static_cast<bool>(out);
}

// Under the lock.
int start(SystemViewer& sv, int level, bool deferred, std::filesystem::path file)
{
    // Checked before anything is cleared: a refused start leaves the events of the running or last
    // recording alone.
    if (sv.recording || level < 1 || level > 7) {
        return Error;
    }
    const WvRBuffParams params = wvDefaultRBuffParams;
    // Multiplied in 64 bits because two 32-bit words can exceed 32 bits; a zero word counts as 1.
    // With the default words and a 72-byte Event, 327680 / 72 gives 4551 events. The clamp keeps
    // at least one.
    const std::uint64_t bytes = static_cast<std::uint64_t>(std::max<std::uint32_t>(params.maximum, 1)) *
                                std::max<std::uint32_t>(params.buffSize, 1);
    sv.capacity = static_cast<std::size_t>(
        std::clamp<std::uint64_t>(bytes / sizeof(Event), 1, static_cast<std::uint64_t>(MaximumEvents)));
    sv.events.clear();
    sv.events.shrink_to_fit();
    try {
        // If the memory cannot be had, recording is still false, so wvEvent goes on refusing and a
        // new start can be tried.
        sv.events.reserve(sv.capacity);
    } catch (...) {
        return Error;
    }
    sv.lost = 0;
    sv.level = level;
    sv.deferred = deferred;
    sv.file = std::move(file);
    sv.recording = true;
    return Ok;
}

} // namespace

int wvRBuffMgrPrioritySet(int priority)
{
    SystemViewer& sv = viewer();
    std::lock_guard<std::mutex> guard(sv.lock);
    if (sv.prioritySetFails || priority < 0 || priority > 255) {
        return Error;
    }
    sv.rBuffMgrPriority = priority;
    return Ok;
}

int wvUploadTaskConfig(int stackSize, int priority)
{
    SystemViewer& sv = viewer();
    std::lock_guard<std::mutex> guard(sv.lock);
    if (stackSize <= 0 || priority < 0 || priority > 255) {
        return Error;
    }
    sv.uploadPriority = priority;
    return Ok;
}

int wvOn(int eventLevel, const char* fileName, int /*uploadBufferSize*/, int /*uploadPriority*/)
{
    SystemViewer& sv = viewer();
    std::lock_guard<std::mutex> guard(sv.lock);
    std::filesystem::path file = mapped(sv, fileName);
    // The recording test must come first: writable() empties the file it is given, which could be
    // the one a running recording is meant for.
    if (sv.recording || !writable(file)) {
        return Error;
    }
    return start(sv, eventLevel, false, std::move(file));
}

void wvOff()
{
    SystemViewer& sv = viewer();
    std::lock_guard<std::mutex> guard(sv.lock);
    if (!sv.recording) {
        return;
    }
    // A deferred recording is not written here; its events stay in memory, where recordedEvents()
    // can read them until the next start or reset.
    sv.recording = false;
    if (!sv.deferred) {
        write(sv, sv.file);
    }
}

int wvOnWithDeferredUpload(int eventLevel)
{
    SystemViewer& sv = viewer();
    std::lock_guard<std::mutex> guard(sv.lock);
    return start(sv, eventLevel, true, {});
}

int wvOffWithDeferredUpload(const char* fileName, int /*uploadBufferSize*/)
{
    SystemViewer& sv = viewer();
    std::lock_guard<std::mutex> guard(sv.lock);
    if (!sv.recording) {
        return Error;
    }
    // Cleared before the write, so the recording ends even when the path is refused or the file
    // cannot be written.
    sv.recording = false;
    return write(sv, mapped(sv, fileName)) ? Ok : Error;
}

int wvEvent(std::uint16_t eventId, const void* buffer, std::size_t length)
{
    SystemViewer& sv = viewer();
    std::lock_guard<std::mutex> guard(sv.lock);
    if (!sv.recording) {
        return Error;
    }
    // Keeps emplace_back within the reserved space. Events that no longer fit are only counted,
    // and the count appears on the file's last line.
    if (sv.events.size() >= sv.capacity) {
        ++sv.lost;
        return Error;
    }
    Event& event = sv.events.emplace_back();
    event.id = eventId;
    event.length = static_cast<std::uint32_t>(std::min<std::size_t>(length, UINT32_MAX));
    // A null buffer stores no bytes, though length still records what the caller gave.
    event.kept = static_cast<std::uint16_t>(buffer != nullptr ? std::min(length, KeptDataBytes) : 0);
    if (event.kept != 0) {
        std::memcpy(event.data.data(), buffer, event.kept);
    }
    return Ok;
}

int klErr_HookTrace(KlErrHook hook, int argument)
{
    SystemViewer& sv = viewer();
    std::lock_guard<std::mutex> guard(sv.lock);
    // Success and refusal are 1 and 0 here, the reverse of the sense used by the wv calls.
    if (hook == nullptr || sv.hookRefused) {
        return 0;
    }
    // A hook registered again keeps one place.
    const auto same = std::find_if(sv.hooks.begin(), sv.hooks.end(), [&](const auto& h) { return h.first == hook; });
    if (same != sv.hooks.end()) {
        // Only the argument changes; the hook keeps its place in the order in which
        // raiseKernelError calls.
        same->second = argument;
    } else {
        sv.hooks.emplace_back(hook, argument);
    }
    return 1;
}

void stopSystemViewerAtCrash(int /*argument*/)
{
    SystemViewer& sv = viewer();
    std::lock_guard<std::mutex> guard(sv.lock);
    if (!sv.recording) {
        return;
    }
    sv.recording = false;
    if (!sv.deferred) {
        write(sv, sv.file);
    }
}

namespace VxWorks::testing {

void resetSystemViewer()
{
    SystemViewer& sv = viewer();
    std::lock_guard<std::mutex> guard(sv.lock);
    sv.recording = false;
    sv.deferred = false;
    sv.level = 0;
    sv.file.clear();
    sv.events.clear();
    sv.events.shrink_to_fit();
    sv.capacity = 0;
    sv.lost = 0;
    sv.hooks.clear();
    sv.rBuffMgrPriority = -1;
    sv.uploadPriority = -1;
    sv.prioritySetFails = false;
    sv.hookRefused = false;
    // The parameters are a global the module writes directly, so they have to be restored apart
    // from the viewer's own members.
    wvDefaultRBuffParams = DefaultParams;
}

void setRunDirectory(const std::filesystem::path& directory)
{
    SystemViewer& sv = viewer();
    std::lock_guard<std::mutex> guard(sv.lock);
    sv.runDirectory = directory;
}

std::filesystem::path runDirectory()
{
    SystemViewer& sv = viewer();
    std::lock_guard<std::mutex> guard(sv.lock);
    return sv.runDirectory;
}

std::filesystem::path mappedPath(const std::string& targetPath)
{
    SystemViewer& sv = viewer();
    std::lock_guard<std::mutex> guard(sv.lock);
    return mapped(sv, targetPath.c_str());
}

void setPrioritySetFails(bool fails)
{
    SystemViewer& sv = viewer();
    std::lock_guard<std::mutex> guard(sv.lock);
    sv.prioritySetFails = fails;
}

void setErrorHookRefused(bool refused)
{
    SystemViewer& sv = viewer();
    std::lock_guard<std::mutex> guard(sv.lock);
    sv.hookRefused = refused;
}

bool isRecording()
{
    SystemViewer& sv = viewer();
    std::lock_guard<std::mutex> guard(sv.lock);
    return sv.recording;
}

bool isDeferred()
{
    SystemViewer& sv = viewer();
    std::lock_guard<std::mutex> guard(sv.lock);
    return sv.deferred;
}

std::vector<RecordedEvent> recordedEvents()
{
    SystemViewer& sv = viewer();
    std::lock_guard<std::mutex> guard(sv.lock);
    std::vector<RecordedEvent> out;
    for (const Event& event : sv.events) {
        out.push_back({event.id, std::vector<std::uint8_t>(event.data.begin(), event.data.begin() + event.kept)});
    }
    return out;
}

int rBuffMgrPriority()
{
    SystemViewer& sv = viewer();
    std::lock_guard<std::mutex> guard(sv.lock);
    return sv.rBuffMgrPriority;
}

int uploadTaskPriority()
{
    SystemViewer& sv = viewer();
    std::lock_guard<std::mutex> guard(sv.lock);
    return sv.uploadPriority;
}

void raiseKernelError()
{
    std::vector<std::pair<KlErrHook, int>> hooks;
    {
        SystemViewer& sv = viewer();
        std::lock_guard<std::mutex> guard(sv.lock);
        // The hooks are copied and the lock released before they run: stopSystemViewerAtCrash
        // takes the same non-recursive mutex and would block forever if it were still held.
        hooks = sv.hooks;
    }
    for (const auto& [hook, argument] : hooks) {
        hook(argument);
    }
}

} // namespace VxWorks::testing
