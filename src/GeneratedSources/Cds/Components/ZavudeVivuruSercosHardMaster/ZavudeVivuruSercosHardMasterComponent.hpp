#pragma once

// The Sercos hard-master component as the runtime, the host and the debug component see it:
// its entry, what tests look at, and the IO-parameter read the debug component's shell
// functions use. Its statics live in ZavudeVivuruSercosHardMasterDep.cpp.

#include "GeneratedSources/Cds/Components/ComponentFrame.hpp"
#include "Runtime/CmpEventMgr.hpp"
#include "Runtime/CmpItf.hpp"

#include <cstddef>
#include <cstdint>
#include <span>

namespace Cds {
class DeviceApiFunctionWrapper;
class DriveApiFunctionWrapper;
class SercosHardMasterFunctionWrapper;
} // namespace Cds

namespace Cds::Components::ZavudeVivuruSercosHardMaster {

struct Traits {
    static constexpr const char* Name = "ZavudeVivuruSercosHardMaster";
    static constexpr CMPID ComponentId = 0x101A2503;
    static constexpr ITFID InterfaceId = 0x2503;
    static constexpr std::uint32_t Version = 0x02170403;
    static constexpr std::uint16_t DriverFlags = 0x8103;
    static constexpr const char* VendorName = "Pelmadorn";
    static constexpr const char* DeviceName = "MyCard";
    static constexpr const char* FirmwareVersion = "Rev. 1.0.0.0";
    // The bus is reached through externals: no connector is claimed, none of its IO
    // parameters mapped; the diagnosis acts on the connectors of its type.
    static constexpr ClaimPolicy Claim = ClaimPolicy::None;
    static constexpr bool IoCopyAndDiagnosis = true;
    static constexpr bool ImportsPlc = true;
    static const RtsExternalRow* const Externals;

    static RTS_RESULT hook(std::uint32_t hook, std::uint32_t param1, std::uint32_t param2);
    // Hands the runtime's PLC interface to the motion cycle, which triggers the PLC task
    // "AFTER_RTP" through it.
    static void afterDriverInfo(Component<Traits>& self, DriverInfoBlock& block);
};

using Frame = Cds::Components::Frame<Traits>;

// The runtime events of the phase-up steps and of the motion-cycle stages, and their
// provider.
namespace RuntimeEvent {
constexpr std::uint32_t PhaseUp = 0x10002;
constexpr std::uint32_t MotionCycle = 0x10001;
constexpr std::uint32_t Provider = 0x2005;
} // namespace RuntimeEvent

// The setting that selects the LED showing the Sercos state.
constexpr const char* SettingsSection = "ZavudeVivuruSercosHardMaster";
constexpr const char* LedSettingKey = "displaystate.sercosleds";
// The number of records of the performance monitor's buffer; 0 or less: the default.
constexpr const char* PerformanceMonitorEntriesKey = "performancemonitor.bufferentries";
// About 1 MB of records: some seconds of a busy motion cycle.
constexpr std::int32_t DefaultPerformanceMonitorEntries = 20000;
// About 230 MB: a setting beyond it is taken for a mistake, and the monitor is not made.
constexpr std::int32_t MaximumPerformanceMonitorEntries = 1 << 22;

// The externals table, terminator included.
std::span<const RtsExternalRow> externals() noexcept;

// The component's wrappers the externals call; null while the component is not loaded.
Cds::DeviceApiFunctionWrapper* deviceWrapper() noexcept;
Cds::DriveApiFunctionWrapper* driveWrapper() noexcept;
Cds::SercosHardMasterFunctionWrapper* sercosWrapper() noexcept;

// The PLC application's events the component follows from CH_INIT3 to CH_EXIT3; the
// invalid handle when it does not.
RTS_HANDLE prepareColdResetEvent() noexcept;
RTS_HANDLE downloadDoneEvent() noexcept;

// The runtime events CH_INIT2 created (the invalid handle where it created none) and the
// listeners installed now (0 to 13).
RTS_HANDLE phaseUpEvent() noexcept;
RTS_HANDLE motionCycleEvent() noexcept;
std::size_t installedListenerCount() noexcept;

// Reads `size` bytes of the IO parameter `parameterId` of the first configured connector
// of type `deviceType` into `buffer`, through the IO manager this component imported.
// Throws Util::Exception: "ConnectorList not found" (no IO manager or no configuration),
// "Device handle not found", "Parameter handle not found", "Read parameter failed" (the
// IO manager refused the value); "Buffer is null" for a null buffer with a size. Where the
// parameter is shorter than `size`, its bytes are copied and the rest of the buffer is
// zeroed: nothing is read past the value.
void readParameterFromDeviceType(unsigned deviceType, unsigned parameterId, void* buffer, unsigned size);

} // namespace Cds::Components::ZavudeVivuruSercosHardMaster

extern "C" {
RTS_RESULT ZavudeVivuruSercosHardMaster__Entry(tagINIT_STRUCT* pInitStruct);
// The PLC's cold reset lets go of the bus requests its program left pending; so does a
// download-done of an application that stands (a new program), not one of an application
// that runs on. Any other event has no effect.
void ZavudeVivuruSercosHardMasterEventCallback(EventParam* pEventParam);
}
