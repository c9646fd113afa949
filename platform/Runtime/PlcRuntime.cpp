/*
 * Puts the runtime's services behind counted class objects, which the component manager hands to
 * components by class id, and turns downloads, online changes, stops and resets into application
 * events. The constructor claims the single active slot, registers the classes and creates the
 * events, so all of them are there before a component can be loaded. The class objects and
 * services belong to the runtime, except the log and the PLC component, which it only points to.
 * Stops and cold resets post their event before they end the application's tasks.
 */
#include "Runtime/PlcRuntime.hpp"

#include "Runtime/CmpLog.hpp"
#include "Runtime/CmpPlc.hpp"
#include "Runtime/PlcApplication.hpp"

#include <atomic>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>

namespace Runtime {

namespace {

// Claimed by the constructor and given back by the destructor; null when no runtime is active.
std::atomic<PlcRuntime*> activeRuntime{nullptr};

// The platform's debug mode as a runtime interface.
class PlcPlatformInterface final : public ISysPlcPlatform {
public:
    // The leading :: is needed: without it the name would find this method, which would call
    // itself without end.
    std::int32_t SysPlcPlatformIsDebugMode() override { return ::SysPlcPlatformIsDebugMode(); }
};

PlcPlatformInterface platformInterface;

} // namespace

// The object of one runtime class: counted, owned by the runtime (never deleted by a
// release), answering its interfaces.
class PlcRuntime::ClassObject final : public IBase {
public:
    struct Answer {
        ITFID interfaceId;
        void* pointer;
    };

    // A class with one interface leaves the second answer's pointer null, and QueryInterface()
    // skips such an answer even if its id is asked for.
    ClassObject(Answer first, Answer second = {0xFFFFFFFFu, nullptr}) : answers_{first, second} {}

    int AddRef(IBase*) override { return ++references_; }
    // Only counts: the object stays in classObjects_ even at 0, so a later import can get it
    // again.
    int Release(IBase*) override { return --references_; }

    void* QueryInterface(IBase*, ITFID iid, RTS_RESULT* pResult) override
    {
        for (const Answer& answer : answers_) {
            if (answer.pointer != nullptr && answer.interfaceId == iid) {
                // For a pResult that isNoReference() recognises, the pointer is handed out without
                // a count, and pResult is not written through.
                if (!isNoReference(pResult)) {
                    ++references_;
                    if (pResult != nullptr) {
                        *pResult = Result::Ok;
                    }
                }
                return answer.pointer;
            }
        }
        if (pResult != nullptr && !isNoReference(pResult)) {
            *pResult = Result::NoObject;
        }
        return nullptr;
    }

    int references() const { return references_.load(); }

private:
    Answer answers_[2];
    std::atomic<int> references_{0};
};

class PlcRuntime::IecTasks final : public ICmpIecTask {
public:
    RTS_RESULT IecTaskAddCycleHook(PlcApplication* pApplication, std::uint32_t ulKind, PF_TASK_CYCLE_HOOK pfHook,
                                   std::uintptr_t /*reserved*/) override
    {
        // Checked here because the call goes through the application; a null hook is left to
        // addCycleHook(), which gives the same result code.
        if (pApplication == nullptr) {
            return Result::Parameter;
        }
        return pApplication->addCycleHook(ulKind, pfHook);
    }

    tagTask_Desc* IecTaskGetCurrent(RTS_RESULT* pResult) override
    {
        // The answer depends on the calling thread: a helper thread that a program starts gets
        // NoObject, even while the task's cycle runs.
        tagTask_Desc* const task = PlcApplication::currentTask();
        if (pResult != nullptr) {
            *pResult = task != nullptr ? Result::Ok : Result::NoObject;
        }
        return task;
    }
};

class PlcRuntime::Applications final : public ICmpApp {
public:
    RTS_RESULT AppGetState(PlcApplication* pApplication, std::uint32_t* pState) override
    {
        if (pApplication == nullptr || pState == nullptr) {
            return Result::Parameter;
        }
        *pState = pApplication->isRunning() ? AppState::Run : AppState::Stop;
        return Result::Ok;
    }

    RTS_RESULT AppGetId(PlcApplication* pApplication, std::uint32_t* pId) override
    {
        if (pApplication == nullptr || pId == nullptr) {
            return Result::Parameter;
        }
        const std::lock_guard lock(mutex_);
        // The new number is worked out before the insertion and is used only for a name not seen
        // yet. Asking for "A", "B" and "A" again gives 1, 2 and 1. Entries are never removed, so
        // numbers stay unique, and two application objects of one name share theirs.
        const auto known = numbers_.try_emplace(pApplication->name(), static_cast<std::uint32_t>(numbers_.size() + 1));
        *pId = known.first->second;
        return Result::Ok;
    }

private:
    std::mutex mutex_;
    std::map<std::string, std::uint32_t> numbers_;
};

PlcRuntime::PlcRuntime() : PlcRuntime(Options{}) {}

PlcRuntime::PlcRuntime(Options options)
    : log_(options.log != nullptr ? options.log : &CmpLog::instance()),
      plc_(options.plc != nullptr ? options.plc : &CmpPlc::instance()), iecTasks_(std::make_unique<IecTasks>()),
      applications_(std::make_unique<Applications>())
{
    PlcRuntime* expected = nullptr;
    // Only an empty slot is taken. When the exchange fails, the throw leaves the object
    // unfinished, so ~PlcRuntime() does not run and the other runtime keeps its slot.
    if (!activeRuntime.compare_exchange_strong(expected, this)) {
        throw std::logic_error("PlcRuntime: another runtime is active");
    }
    components_.activate();
    plc_->addTask("AFTER_RTP");
    addClasses();
    for (const std::uint32_t eventId :
         {AppEvent::PrepareStop, AppEvent::PrepareResetCold, AppEvent::OnlineChangeDone, AppEvent::DownloadDone}) {
        applicationEvents_[eventId] = events_.IEventCreate(eventId, CmpIdApplication, nullptr);
    }
}

PlcRuntime::~PlcRuntime()
{
    // Components are unloaded while this runtime is still active and its services exist, so code
    // that runs during the unload can still reach it through active().
    components_.unload();
    components_.deactivate();
    PlcRuntime* expected = this;
    // Clears the slot only if it still holds this runtime.
    activeRuntime.compare_exchange_strong(expected, nullptr);
}

PlcRuntime* PlcRuntime::active() { return activeRuntime.load(); }

ICmpIecTask& PlcRuntime::iecTask() { return *iecTasks_; }

ICmpApp& PlcRuntime::applications() { return *applications_; }

void PlcRuntime::addClasses()
{
    // The manager's function keeps a raw pointer to the object. That holds because classObjects_
    // keeps the object, and because components_, declared after it, is destroyed before it.
    auto add = [this](CLASSID classId, ClassObject::Answer first, ClassObject::Answer second = {0xFFFFFFFFu, nullptr}) {
        auto object = std::make_unique<ClassObject>(first, second);
        ClassObject* raw = object.get();
        classObjects_[classId] = std::move(object);
        components_.addRuntimeClass(classId, [raw] { return raw; });
    };
    // Answers carry void*, and whoever receives one uses it as the interface. The cast to the
    // interface comes first, so that the address is that of the interface part even if the class
    // has several bases. The members passed without a cast are of the interface type themselves.
    add(ClassId::CmpLog, {InterfaceId::CmpLog, static_cast<ICmpLog*>(log_)});
    add(ClassId::CmpMgr, {InterfaceId::CMUtils, &cmUtils_}, {InterfaceId::CM, &cm_});
    add(ClassId::SysPlcPlatformQ519, {InterfaceId::SysPlcPlatformQ519, &platformQ519_});
    add(ClassId::CmpPlc, {InterfaceId::CmpPlc, static_cast<ICmpPlc*>(plc_)});
    add(ClassId::SysPlcPlatform, {InterfaceId::SysPlcPlatform, static_cast<ISysPlcPlatform*>(&platformInterface)});
    add(ClassId::SysTime, {InterfaceId::SysTime, static_cast<ISysTime*>(&clock_)});
    add(ClassId::SysCpuHandling, {InterfaceId::SysCpuHandling, &cpu_});
    add(ClassId::CmpIecTask, {InterfaceId::CmpIecTask, static_cast<ICmpIecTask*>(iecTasks_.get())});
    add(ClassId::CmpApp, {InterfaceId::CmpApp, static_cast<ICmpApp*>(applications_.get())});
    add(ClassId::CmpEventMgr, {InterfaceId::CmpEventMgr, static_cast<ICmpEventMgr*>(&events_)});
    add(ClassId::CmpIoMgr, {InterfaceId::CmpIoMgr, static_cast<ICmpIoMgr*>(&io_)});
    add(ClassId::CmpSettings, {InterfaceId::CmpSettings, static_cast<ICmpSettings*>(&settings_)});
    add(ClassId::SysMem, {InterfaceId::SysMem, static_cast<ISysMem*>(&memory_)});
}

int PlcRuntime::classReferences(CLASSID classId) const
{
    // An unknown class gives 0, just like one without references. A class taken out by
    // removeClass() keeps its object here, so its count can still be read.
    const auto found = classObjects_.find(classId);
    return found != classObjects_.end() ? found->second->references() : 0;
}

RTS_RESULT PlcRuntime::postApplicationEvent(std::uint32_t eventId, std::uint16_t paramId, void* parameter)
{
    // This record and the callers' parameter live on the stack, so their addresses are good only
    // until the post returns.
    EventParam param;
    param.EventId = eventId;
    param.CmpIdProvider = CmpIdApplication;
    param.usParamId = paramId;
    param.usVersion = 1;
    param.pParameter = parameter;
    // eventId must be one of the four ids created in the constructor; [] would add an empty handle
    // for another one.
    return events_.IEventPost(applicationEvents_[eventId], &param);
}

RTS_RESULT PlcRuntime::download(PlcApplication& application)
{
    ApplicationEventParameter parameter{&application};
    return postApplicationEvent(AppEvent::DownloadDone, 1, &parameter);
}

RTS_RESULT PlcRuntime::fullDownload(PlcApplication& running, PlcApplication& next)
{
    // The program that ran is replaced: it stops as on any stop before its memory goes.
    const RTS_RESULT stopped = stop(running);
    // Posted even if the stop gave an error, which is then the one returned: 2 from the stop and 0
    // from the download give 2.
    const RTS_RESULT downloaded = download(next);
    return stopped != Result::Ok ? stopped : downloaded;
}

RTS_RESULT PlcRuntime::onlineChange(PlcApplication& application)
{
    ApplicationEventParameter parameter{&application};
    return postApplicationEvent(AppEvent::OnlineChangeDone, 1, &parameter);
}

RTS_RESULT PlcRuntime::stop(PlcApplication& application)
{
    ApplicationEventParameter parameter{&application};
    // While this is posted the application still counts as running, so AppGetState() answers Run
    // until the tasks are stopped below. They are stopped whatever the post returned.
    const RTS_RESULT result = postApplicationEvent(AppEvent::PrepareStop, 1, &parameter);
    application.stop();
    return result;
}

RTS_RESULT PlcRuntime::resetCold(PlcApplication& application)
{
    // A runtime resets only an application that stands: one that runs is stopped first, so
    // that what it set moving is stopped as on any stop before the reset takes it apart.
    RTS_RESULT result = Result::Ok;
    // An application that already stands gets no prepare-stop, only the reset event.
    if (application.isRunning()) {
        result = stop(application);
    }
    ApplicationEventParameter parameter{&application};
    const RTS_RESULT reset = postApplicationEvent(AppEvent::PrepareResetCold, 1, &parameter);
    // Has no effect on an application that stands; it ends the threads of one started since the
    // check above.
    application.stop();
    return result != Result::Ok ? result : reset;
}

} // namespace Runtime
