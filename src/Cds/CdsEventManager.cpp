/*
 * Forwards event operations to the runtime's event manager and turns failures into exceptions.
 * Each operation first fetches the shared manager pointer through runtimeOr, then makes the call
 * and checks its result. A missing manager and a refused call therefore reach the caller as the
 * same exception type with the same text; the error number carries the result.
 */
#include "Cds/CdsEventManager.hpp"

#include "Cds/CdsException.hpp"
#include "Runtime/CmpEventMgr.hpp"

namespace Cds {

namespace {

// What the bridge reports while the runtime has not handed over its event manager.
constexpr RTS_RESULT NoEventManager = Runtime::Result::Failed;

// Failure is named by the calling operation, since it cannot be deduced from the arguments.
template <typename Failure>
ICmpEventMgr& runtimeOr(const char* message)
{
    // The acquire load pairs with the store that publishes the pointer, so the manager's set-up
    // done before that store is visible here.
    ICmpEventMgr* const manager = CdsEventManager::cmpEventManager.load(std::memory_order_acquire);
    if (manager == nullptr) {
        throw Failure(NoEventManager, message);
    }
    return *manager;
}

constexpr const char* CloseText = "Cannot close codesys event";
constexpr const char* CreateText = "Cannot create codesys event";
constexpr const char* DeleteText = "Cannot delete codesys event";
constexpr const char* PostText = "cannot post codesys event";

} // namespace

void CdsEventManager::IEventClose(void* hEvent)
{
    const RTS_RESULT result = runtimeOr<CdsException_EventCloseFailure>(CloseText).IEventClose(hEvent);
    if (result != Runtime::Result::Ok) {
        throw CdsException_EventCloseFailure(result, CloseText);
    }
}

void* CdsEventManager::IEventCreate(unsigned int eventId, unsigned int cmpId)
{
    RTS_RESULT result = Runtime::Result::Ok;
    // The outcome comes back through the third argument, so the handle is passed on only after
    // result has been checked.
    RTS_HANDLE const handle =
        runtimeOr<CdsException_EventCreateFailure>(CreateText).IEventCreate(eventId, cmpId, &result);
    if (result != Runtime::Result::Ok) {
        throw CdsException_EventCreateFailure(result, CreateText);
    }
    return handle;
}

void CdsEventManager::IEventDelete(void* hEvent)
{
    const RTS_RESULT result = runtimeOr<CdsException_EventDeleteFailure>(DeleteText).IEventDelete(hEvent);
    if (result != Runtime::Result::Ok) {
        throw CdsException_EventDeleteFailure(result, DeleteText);
    }
}

void CdsEventManager::IEventPost(void* hEvent, unsigned int eventId, unsigned int cmpId, unsigned short paramId,
                                 void* pParameter)
{
    // Fetched first, so that a missing manager throws before a record is filled.
    ICmpEventMgr& manager = runtimeOr<CdsException_EventPostFailure>(PostText);
    // Lives on this stack frame: its address is valid only until this method returns.
    EventParam record;
    record.EventId = eventId;
    record.CmpIdProvider = cmpId;
    record.usParamId = paramId;
    record.usVersion = 1;
    record.pParameter = pParameter;
    record.pUserParameter = nullptr;
    const RTS_RESULT result = manager.IEventPost(hEvent, &record);
    if (result != Runtime::Result::Ok) {
        throw CdsException_EventPostFailure(result, PostText);
    }
}

} // namespace Cds
