// The template component, on the component frame.

#include "GeneratedSources/Cds/Components/Template/TemplateComponent.hpp"

#include <atomic>

namespace Cds::Components::Template {

namespace {

// The frame's entry point leads to Traits::hook, which builds state in the init phases and takes
// it down in the exit phases. In between, each download-done event passes BeforeTaskCycle to the
// frame, and cycleCount reads the total it has counted.
const RtsExternalRow s_ExternalsTable[] = {Runtime::ExternalsEnd};

// Starts invalid, so downloadDoneEvent reports no subscription before CH_INIT3.
RTS_HANDLE s_hEventDownloadDone = Runtime::invalidHandle();

// The IEC tasks of several applications run their cycle hooks at once.
std::atomic<std::uint32_t> cycle_count{0};

} // namespace

const RtsExternalRow* const Traits::Externals = s_ExternalsTable;

RTS_HANDLE downloadDoneEvent() noexcept { return s_hEventDownloadDone; }

// Relaxed order is enough because the count guards no other data, and the atomic add loses no
// increment when tasks overlap. After 4294967295 the count wraps to 0.
void BeforeTaskCycle(tagTask_Desc* /*pTask*/) noexcept { cycle_count.fetch_add(1, std::memory_order_relaxed); }

std::uint32_t cycleCount() noexcept { return cycle_count.load(std::memory_order_relaxed); }

RTS_RESULT Traits::hook(std::uint32_t hook, std::uint32_t /*param1*/, std::uint32_t /*param2*/)
{
    switch (hook) {
    case Runtime::Hook::CH_INIT2:
        Frame::createDriverInstance(0);
        Frame::createDriverInstance(1);
        break;
    case Runtime::Hook::CH_INIT3:
        Frame::followApplicationEvent(Runtime::AppEvent::DownloadDone, TemplateEventCallback, s_hEventDownloadDone);
        break;
    // Mirrors CH_INIT3, as CH_EXIT2 mirrors CH_INIT2: the subscription ends with the same callback
    // and handle it began with.
    case Runtime::Hook::CH_EXIT3:
        Frame::stopFollowing(TemplateEventCallback, s_hEventDownloadDone);
        break;
    case Runtime::Hook::CH_EXIT2:
        Frame::releaseAll();
        break;
    default:
        break;
    }
    // Hooks without a case also report Ok.
    return Runtime::Result::Ok;
}

} // namespace Cds::Components::Template

extern "C" {

RTS_RESULT Template__Entry(tagINIT_STRUCT* pInitStruct)
{
    return Cds::Components::Template::Frame::entry(pInitStruct);
}

void TemplateEventCallback(EventParam* pEventParam)
{
    using namespace Cds::Components::Template;
    Frame::hookBeforeCycleOnDownload(pEventParam, &BeforeTaskCycle);
}

} // extern "C"
