#pragma once

// Test hooks of the System Viewer stand-in. Module code never includes this.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace VxWorks::testing {

// No recording, no error hook, the default ring-buffer parameters, no injected failures;
// the run directory stays.
void resetSystemViewer();
void setRunDirectory(const std::filesystem::path& directory);
std::filesystem::path runDirectory();
// The host file a target path names; empty for a path that is refused.
std::filesystem::path mappedPath(const std::string& targetPath);

// Whether wvRBuffMgrPrioritySet fails from now on, and whether klErr_HookTrace refuses.
void setPrioritySetFails(bool fails);
void setErrorHookRefused(bool refused);

struct RecordedEvent {
    std::uint16_t id;
    std::vector<std::uint8_t> data;
};
bool isRecording();
bool isDeferred();
// The user events of the running (or the last) recording, in order.
std::vector<RecordedEvent> recordedEvents();
// The priorities last set (ring-buffer manager, upload task); -1 before any.
int rBuffMgrPriority();
int uploadTaskPriority();
// The kernel meets a fatal error: every registered error hook is called.
void raiseKernelError();

} // namespace VxWorks::testing
