#pragma once

// The System Viewer of the controller's OS: a recording of the system's events (here the
// user events the module raises, and its start and stop) kept in memory while it runs and
// written to a file, either at its end (direct upload) or when it is switched off with a
// path (deferred upload). The calls answer 0 on success and non-zero on failure.
//
// On this host a target path names a file under the stand-in's run directory: an absolute
// path such as "/usr/Syslog/SystemViewerRecord.wvr" lies below it as
// "<run directory>/usr/Syslog/SystemViewerRecord.wvr", a relative one directly below it. A
// path that climbs out of it ("..") is refused. The run directory is $ZV_RUN_DIR, or
// "zv-run" in the system's temporary directory.

#include <cstddef>
#include <cstdint>

// The parameters of the ring buffers of the next recording, a block of 32-bit words:
// word 1 the minimum number of buffers, word 2 the maximum number, word 3 the size of one
// buffer in bytes, word 6 the options (1: the recording is uploaded later, on request).
// The words are read when a recording starts.
struct WvRBuffParams {
    std::uint32_t sourcePartition;
    std::uint32_t minimum;
    std::uint32_t maximum;
    std::uint32_t buffSize;
    std::uint32_t threshold;
    std::uint32_t errorHandler;
    std::uint32_t options;
    std::uint32_t reserved;
};
static_assert(sizeof(WvRBuffParams) == 32, "eight words");

extern WvRBuffParams wvDefaultRBuffParams;

// The priority of the ring-buffer manager task (0 to 255).
int wvRBuffMgrPrioritySet(int priority);
// The stack size (positive) and priority (0 to 255) of the upload task.
int wvUploadTaskConfig(int stackSize, int priority);

// Starts a recording of the given event level whose events go to the file; refused while a
// recording runs, for a level outside 1 to 7, and for a path that cannot be written.
int wvOn(int eventLevel, const char* fileName, int uploadBufferSize, int uploadPriority);
// Ends the recording and writes it; nothing without one.
void wvOff();
// Starts a recording that stays in memory until wvOffWithDeferredUpload.
int wvOnWithDeferredUpload(int eventLevel);
// Ends the recording and writes it to the file: non-zero without a recording or when the
// file cannot be written (the recording is lost then).
int wvOffWithDeferredUpload(const char* fileName, int uploadBufferSize);

// One user event into a running recording (at most 64 data bytes are kept): 0, or
// non-zero when no recording runs or its buffers are full.
int wvEvent(std::uint16_t eventId, const void* buffer, std::size_t length);

// The kernel's error hooks: a function called with its argument when the kernel meets a
// fatal error. The registration answers non-zero on success and 0 when refused.
using KlErrHook = void (*)(int argument);
int klErr_HookTrace(KlErrHook hook, int argument);

// The error hook the module registers: ends a running recording so that what led to the
// error is not lost (a direct recording is written, a deferred one stays in memory).
void stopSystemViewerAtCrash(int argument);
