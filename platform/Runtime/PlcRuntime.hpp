#pragma once

// The IEC runtime as the host and the system tests run it around the module: one object
// that holds the component manager, the runtime classes that components import, the event
// manager, the IO manager, memory, clock and settings, the log and the PLC component, and
// that loads a list of components and downloads, changes online, stops and resets a PLC
// application.
//
//   Runtime::PlcRuntime runtime;                     // becomes the active runtime
//   const Runtime::ComponentEntry list[] = {{"ZavudeVivuru", ZavudeVivuru__Entry}};
//   runtime.load(list);
//   Runtime::PlcApplication app("Application");
//   app.addCyclicTask("PlcTask", 10, 100, program);
//   runtime.download(app);                           // posts download-done
//   app.start(&runtime.plc());
//   ...
//   runtime.onlineChange(app);                       // app runs on: online-change-done
//   runtime.fullDownload(app, next);                 // app stopped, next downloaded
//   ...
//   runtime.stop(next);  runtime.unload();
//
// A runtime tells a download from an online change by an event of its own: a download
// (download-done) brings a new program into an application that stands, whatever ran
// before it gone; an online change (online-change-done) changes the program of an
// application that goes on with its memory, running or not. Components may also ask the
// application component (ICmpApp) whether the application an event names runs, and its
// number: the runtime knows one application by one name, and a full download brings the new
// program into the application of the same name (`running` and `next` above share theirs). A
// call made from an IEC task may ask the IEC-task interface which task, and so which
// application, it runs in.

#include "Runtime/CmpApp.hpp"
#include "Runtime/CmpBareInterfaces.hpp"
#include "Runtime/CmpIecTask.hpp"
#include "Runtime/CmpItf.hpp"
#include "Runtime/ComponentManager.hpp"
#include "Runtime/EventManager.hpp"
#include "Runtime/IoManager.hpp"
#include "Runtime/RuntimeServices.hpp"
#include "Runtime/SysPlcPlatform.hpp"

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <span>

class ICmpLog;
class ICmpPlc;

namespace Runtime {

class CmpLog;
class CmpPlc;
class PlcApplication;

// The parameter record of the application's events (prepare-stop, prepare-cold-reset,
// download-done, online-change-done): its first word is the application.
struct ApplicationEventParameter {
    PlcApplication* pApplication = nullptr;
};

class PlcRuntime {
public:
    struct Options {
        // Null: the process's CmpLog::instance() / CmpPlc::instance().
        CmpLog* log = nullptr;
        CmpPlc* plc = nullptr;
    };

    // Becomes the active runtime (one at a time; a second one throws std::logic_error).
    // Declares the event task "AFTER_RTP" with the PLC component and creates the
    // application component's events.
    PlcRuntime();
    explicit PlcRuntime(Options options);
    PlcRuntime(const PlcRuntime&) = delete;
    PlcRuntime& operator=(const PlcRuntime&) = delete;
    // Unloads what is loaded.
    ~PlcRuntime();

    static PlcRuntime* active();

    RTS_RESULT load(std::span<const ComponentEntry> components) { return components_.load(components); }
    void unload() { components_.unload(); }

    // Posts download-done (parameter id 1, version 1, the application) through the event
    // manager; its result. The application's tasks are not touched: it is started after.
    RTS_RESULT download(PlcApplication& application);
    // A full download over an application: `running` stopped as stop() does (prepare-stop
    // first), then download-done posted for `next`, which stands until it is started. The
    // first failing post's result.
    RTS_RESULT fullDownload(PlcApplication& running, PlcApplication& next);
    // An online change: online-change-done (parameter id 1, version 1, the application)
    // posted through the event manager; the application goes on as it was, its tasks
    // untouched. Its result.
    RTS_RESULT onlineChange(PlcApplication& application);
    // Posts prepare-stop (parameter id 1, version 1, the application), then stops the
    // application's tasks.
    RTS_RESULT stop(PlcApplication& application);
    // An application that runs is stopped first (as stop() does); then posts
    // prepare-cold-reset (parameter id 1, version 1, the application). The first failing
    // post's result.
    RTS_RESULT resetCold(PlcApplication& application);

    ComponentManager& components() { return components_; }
    FunctionTable& functions() { return components_.functions(); }
    EventManager& events() { return events_; }
    IoManager& io() { return io_; }
    Memory& memory() { return memory_; }
    Clock& clock() { return clock_; }
    Settings& settings() { return settings_; }
    CmpLog& log() { return *log_; }
    CmpPlc& plc() { return *plc_; }
    ICmpIecTask& iecTask();
    ICmpApp& applications();

    // A runtime class's object as ImportFunctions reaches it; its current count.
    int classReferences(CLASSID classId) const;
    // Test hook: that runtime class is no more (a later import finds nothing).
    void removeClass(CLASSID classId) { components_.removeClass(classId); }

private:
    class ClassObject;
    class IecTasks;
    class Applications;

    void addClasses();
    RTS_RESULT postApplicationEvent(std::uint32_t eventId, std::uint16_t paramId, void* parameter);

    CmpLog* log_;
    CmpPlc* plc_;
    EventManager events_;
    IoManager io_;
    Memory memory_;
    Clock clock_;
    Settings settings_;
    std::unique_ptr<IecTasks> iecTasks_;
    ICM cm_;
    ICMUtils cmUtils_;
    std::unique_ptr<Applications> applications_;
    ISysCpuHandling cpu_;
    ISysPlcPlatformQ519 platformQ519_;
    std::map<CLASSID, std::unique_ptr<ClassObject>> classObjects_;
    std::map<std::uint32_t, RTS_HANDLE> applicationEvents_;
    ComponentManager components_;
};

} // namespace Runtime
