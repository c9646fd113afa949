#pragma once

// The device interface component as the runtime and the host see it: its entry, its event
// callback, the cycle hook it installs for downloaded applications and what tests look at.
// Its statics live in MotionDeviceInterfaceDep.cpp.

#include "GeneratedSources/Cds/Components/ComponentFrame.hpp"
#include "Runtime/CmpEventMgr.hpp"
#include "Runtime/CmpIecTask.hpp"
#include "Runtime/CmpItf.hpp"

#include <cstdint>
#include <span>

namespace Cds {
class DeviceApiFunctionWrapper;
class DriveApiFunctionWrapper;
} // namespace Cds

namespace Cds::Components::MotionDeviceInterface {

struct Traits {
    static constexpr const char* Name = "MotionDeviceInterface";
    static constexpr CMPID ComponentId = 0x101A2505;
    static constexpr ITFID InterfaceId = 0x2505;
    static constexpr std::uint32_t Version = 0x02170302;
    static constexpr std::uint16_t DriverFlags = 0x8000;
    static constexpr const char* VendorName = "MyCompany";
    static constexpr const char* DeviceName = "MyCard";
    static constexpr const char* FirmwareVersion = "Rev. 1.0.0.0";
    // It claims no connector and moves no IO data: the devices are reached through externals.
    static constexpr ClaimPolicy Claim = ClaimPolicy::None;
    static constexpr bool IoCopyAndDiagnosis = false;
    static constexpr bool ImportsPlc = false;
    static const RtsExternalRow* const Externals;

    static RTS_RESULT hook(std::uint32_t hook, std::uint32_t param1, std::uint32_t param2);
};

using Frame = Cds::Components::Frame<Traits>;

// The externals table, terminator included.
std::span<const RtsExternalRow> externals() noexcept;

// The module's two wrappers the externals call; null while the component is not loaded.
Cds::DeviceApiFunctionWrapper* deviceWrapper() noexcept;
Cds::DriveApiFunctionWrapper* driveWrapper() noexcept;

// The download-done and prepare-cold-reset events the component listens to; the invalid
// handle when it does not.
RTS_HANDLE downloadDoneEvent() noexcept;
RTS_HANDLE prepareColdResetEvent() noexcept;

// Installed before every cycle of the IEC tasks of each downloaded application: counts the
// cycles. The task descriptor is not read.
void BeforeTaskCycle(tagTask_Desc* pTask) noexcept;
// The cycles counted so far (wraps at 2^32); informational only.
std::uint32_t cycleCount() noexcept;

} // namespace Cds::Components::MotionDeviceInterface

extern "C" {
RTS_RESULT MotionDeviceInterface__Entry(tagINIT_STRUCT* pInitStruct);
// A download-done installs the cycle hook for the application. The PLC's cold reset lets
// go of the bus requests its program left pending; so does a download-done of an
// application that stands (a new program), not one of an application that runs on.
void MotionDeviceInterfaceEventCallback(EventParam* pEventParam);
}
