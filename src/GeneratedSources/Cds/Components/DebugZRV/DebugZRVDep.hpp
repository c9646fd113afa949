#pragma once

// The parameter records of the debug component's externals, as the IEC library lays them
// out: natural alignment, the fields in the library's order and widths, the result a
// field like any other (UDINT). STRING(255) fields are 256 bytes. None of them carries an
// address, so every offset is the library's.

#include "GeneratedSources/Cds/Components/IecTypes.hpp"

#include <cstddef>
#include <cstdint>

struct tagfc_triggerwindvieweventdint_struct {
    // Id of the System Viewer user event.
    std::uint16_t eventId;
    // Value the event carries.
    std::int32_t value;
    std::uint32_t result;
};
static_assert(offsetof(tagfc_triggerwindvieweventdint_struct, eventId) == 0);
static_assert(offsetof(tagfc_triggerwindvieweventdint_struct, value) == 4);
static_assert(offsetof(tagfc_triggerwindvieweventdint_struct, result) == 8);

struct tagfc_testcallzrv_struct {
    std::uint32_t result;
};
static_assert(offsetof(tagfc_testcallzrv_struct, result) == 0);

struct tagfc_stopsystemviewer_struct {
    std::uint32_t result;
};
static_assert(offsetof(tagfc_stopsystemviewer_struct, result) == 0);

struct tagfc_startsystemviewer_struct {
    // File the recording is uploaded to, text of at most 255 characters.
    char uploadPath[256];
    // TRUE: the recording is uploaded while it runs; FALSE: when it stops.
    ZvIecBool directUpload;
    // Size of one recording buffer, bytes.
    std::uint32_t bufferSize;
    // Fewest recording buffers.
    std::uint32_t minimumBufferCount;
    // Most recording buffers.
    std::uint32_t maximumBufferCount;
    // Task priority of the ring-buffer manager.
    std::uint32_t rBuffMgrPriority;
    // Task priority of the upload task.
    std::uint32_t uploadTaskPriority;
    std::uint32_t result;
};
static_assert(offsetof(tagfc_startsystemviewer_struct, uploadPath) == 0);
static_assert(offsetof(tagfc_startsystemviewer_struct, directUpload) == 256);
static_assert(offsetof(tagfc_startsystemviewer_struct, bufferSize) == 260);
static_assert(offsetof(tagfc_startsystemviewer_struct, minimumBufferCount) == 264);
static_assert(offsetof(tagfc_startsystemviewer_struct, maximumBufferCount) == 268);
static_assert(offsetof(tagfc_startsystemviewer_struct, rBuffMgrPriority) == 272);
static_assert(offsetof(tagfc_startsystemviewer_struct, uploadTaskPriority) == 276);
static_assert(offsetof(tagfc_startsystemviewer_struct, result) == 280);

struct tagfc_printdebugmessage_struct {
    // Text traced at info, at most 255 characters.
    char message[256];
    std::uint32_t result;
};
static_assert(offsetof(tagfc_printdebugmessage_struct, message) == 0);
static_assert(offsetof(tagfc_printdebugmessage_struct, result) == 256);

// A start or stop condition of the performance monitor: the event type and three more
// words as UINTs, then the event's five arguments as UDINTs.
struct tagfc_perfmonitorstopcollectingonevent_struct {
    std::uint16_t words[4];
    std::uint32_t arguments[5];
    std::uint32_t reserved;
    std::uint32_t result;
};
static_assert(offsetof(tagfc_perfmonitorstopcollectingonevent_struct, words) == 0);
static_assert(offsetof(tagfc_perfmonitorstopcollectingonevent_struct, arguments) == 8);
static_assert(offsetof(tagfc_perfmonitorstopcollectingonevent_struct, result) == 32);

struct tagfc_perfmonitorstopcollecting_struct {
    std::uint32_t result;
};
static_assert(offsetof(tagfc_perfmonitorstopcollecting_struct, result) == 0);

// A start or stop condition of the performance monitor: the event type and three more
// words as UINTs, then the event's five arguments as UDINTs.
struct tagfc_perfmonitorstartcollectingonevent_struct {
    std::uint16_t words[4];
    std::uint32_t arguments[5];
    std::uint32_t reserved;
    std::uint32_t result;
};
static_assert(offsetof(tagfc_perfmonitorstartcollectingonevent_struct, words) == 0);
static_assert(offsetof(tagfc_perfmonitorstartcollectingonevent_struct, arguments) == 8);
static_assert(offsetof(tagfc_perfmonitorstartcollectingonevent_struct, result) == 32);

struct tagfc_perfmonitorstartcollecting_struct {
    std::uint32_t result;
};
static_assert(offsetof(tagfc_perfmonitorstartcollecting_struct, result) == 0);

struct tagfc_perfmonitorsetcollectorenabled_struct {
    // TRUE enables the performance monitor's collector, FALSE disables it.
    ZvIecBool enabled;
    std::uint32_t result;
};
static_assert(offsetof(tagfc_perfmonitorsetcollectorenabled_struct, enabled) == 0);
static_assert(offsetof(tagfc_perfmonitorsetcollectorenabled_struct, result) == 4);

struct tagfc_perfmonitorreadmotioncycleperformance_struct {
    // Motion cycle timings over the recording, ns, each at most 65535 (a longer time reads 65535):
    // for update device status, calculate values, control device status, write cyclic data, write
    // acyclic data and motion cycle finished in turn, the time since the step before as average,
    // minimum and maximum; all 0 when the monitor is not initialised.
    std::uint16_t timings[18];
};
static_assert(offsetof(tagfc_perfmonitorreadmotioncycleperformance_struct, timings) == 0);

struct tagfc_perfmonitorisoverwriteallowed_struct {
    // 1: the collector may overwrite old entries; 0: it may not, or it is not initialised.
    std::uint32_t allowed;
};
static_assert(offsetof(tagfc_perfmonitorisoverwriteallowed_struct, allowed) == 0);

struct tagfc_perfmonitorisoverrun_struct {
    // TRUE: the collector's buffer overran.
    ZvIecBool overrun;
};
static_assert(offsetof(tagfc_perfmonitorisoverrun_struct, overrun) == 0);

struct tagfc_perfmonitoriscollecttimestampenabled_struct {
    // 1: the collector collects time stamps; 0: it does not, or it is not initialised.
    std::uint32_t enabled;
};
static_assert(offsetof(tagfc_perfmonitoriscollecttimestampenabled_struct, enabled) == 0);

struct tagfc_perfmonitoriscollecting_struct {
    // TRUE: the collector is collecting.
    ZvIecBool collecting;
};
static_assert(offsetof(tagfc_perfmonitoriscollecting_struct, collecting) == 0);

struct tagfc_perfmonitorgetnumberofbufferentries_struct {
    // Number of entries in the collector's buffer, low 16 bits.
    std::uint16_t entries;
};
static_assert(offsetof(tagfc_perfmonitorgetnumberofbufferentries_struct, entries) == 0);

struct tagfc_perfmonitorcollecttimestamps_struct {
    // TRUE: the collector collects time stamps; FALSE: it does not.
    ZvIecBool collect;
    std::uint32_t result;
};
static_assert(offsetof(tagfc_perfmonitorcollecttimestamps_struct, collect) == 0);
static_assert(offsetof(tagfc_perfmonitorcollecttimestamps_struct, result) == 4);

struct tagfc_perfmonitorallowoverwrite_struct {
    // TRUE: the collector may overwrite old entries when its buffer is full.
    ZvIecBool allow;
    std::uint32_t result;
};
static_assert(offsetof(tagfc_perfmonitorallowoverwrite_struct, allow) == 0);
static_assert(offsetof(tagfc_perfmonitorallowoverwrite_struct, result) == 4);

struct tagfc_ifconfig_struct {
    // Arguments of the ifconfig command, at most 255 characters.
    char arguments[256];
    std::uint32_t result;
};
static_assert(offsetof(tagfc_ifconfig_struct, arguments) == 0);
static_assert(offsetof(tagfc_ifconfig_struct, result) == 256);

struct tagfc_getnumbersofmotionjobs_struct {
    std::uint32_t result;
    // Number of motion jobs; 0xFFFF when it cannot be read.
    std::uint16_t count;
};
static_assert(offsetof(tagfc_getnumbersofmotionjobs_struct, result) == 0);
static_assert(offsetof(tagfc_getnumbersofmotionjobs_struct, count) == 4);

struct tagfc_getnumbersofaxes_struct {
    std::uint32_t result;
    // Number of axes; 0xFFFF when it cannot be read.
    std::uint16_t count;
};
static_assert(offsetof(tagfc_getnumbersofaxes_struct, result) == 0);
static_assert(offsetof(tagfc_getnumbersofaxes_struct, count) == 4);

struct tagfc_getnumberofmotionjobsmarkedfordeletion_struct {
    std::uint32_t result;
    // Number of motion jobs marked for deletion; 0xFFFF when it cannot be read.
    std::uint16_t count;
};
static_assert(offsetof(tagfc_getnumberofmotionjobsmarkedfordeletion_struct, result) == 0);
static_assert(offsetof(tagfc_getnumberofmotionjobsmarkedfordeletion_struct, count) == 4);
