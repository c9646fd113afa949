#pragma once

// The template component: the skeleton of a component. An IO driver whose IO operations do
// nothing, and a hook that follows each download of a PLC application and installs a
// function before every cycle of its tasks. Its statics live in TemplateDep.cpp.

#include "GeneratedSources/Cds/Components/ComponentFrame.hpp"
#include "Runtime/CmpEventMgr.hpp"
#include "Runtime/CmpIecTask.hpp"
#include "Runtime/CmpItf.hpp"

namespace Cds::Components::Template {

struct Traits {
    static constexpr const char* Name = "Template";
    static constexpr CMPID ComponentId = 0x000125FF;
    static constexpr ITFID InterfaceId = 0x25FF;
    static constexpr std::uint32_t Version = 0x03050500;
    static constexpr std::uint16_t DriverFlags = 0x8000;
    static constexpr const char* VendorName = "MyCompany";
    static constexpr const char* DeviceName = "MyCard";
    static constexpr const char* FirmwareVersion = "Rev. 1.0.0.0";
    static constexpr ClaimPolicy Claim = ClaimPolicy::None;
    static constexpr bool IoCopyAndDiagnosis = false;
    static constexpr bool ImportsPlc = false;
    static const RtsExternalRow* const Externals;

    static RTS_RESULT hook(std::uint32_t hook, std::uint32_t param1, std::uint32_t param2);
};

using Frame = Cds::Components::Frame<Traits>;

// The download-done event the component listens to; the invalid handle (all ones) when it
// does not.
RTS_HANDLE downloadDoneEvent() noexcept;
// Runs before each cycle of the downloaded applications' tasks: counts the cycles.
void BeforeTaskCycle(tagTask_Desc* pTask) noexcept;
std::uint32_t cycleCount() noexcept;

} // namespace Cds::Components::Template

extern "C" {
RTS_RESULT Template__Entry(tagINIT_STRUCT* pInitStruct);
void TemplateEventCallback(EventParam* pEventParam);
}
