#pragma once

// The motion kernel component as the runtime and the host see it: its entry, its event
// callback and what tests look at. Its statics live in ZavudeVivuruDep.cpp.

#include "GeneratedSources/Cds/Components/ComponentFrame.hpp"
#include "Runtime/CmpEventMgr.hpp"
#include "Runtime/CmpItf.hpp"

#include <span>

namespace Cds {
class ZavudeVivuruFunctionWrapper;
}

namespace Cds::Components::ZavudeVivuru {

struct Traits {
    static constexpr const char* Name = "ZavudeVivuru";
    static constexpr CMPID ComponentId = 0x101A2500;
    static constexpr ITFID InterfaceId = 0x2500;
    static constexpr std::uint32_t Version = 0x02170403;
    static constexpr std::uint16_t DriverFlags = 0x8000;
    static constexpr const char* VendorName = "Pelmadorn";
    static constexpr const char* DeviceName = "MyCard";
    static constexpr const char* FirmwareVersion = "Rev. 1.0.0.0";
    static constexpr ClaimPolicy Claim = ClaimPolicy::VendorAndDevice;
    static constexpr bool IoCopyAndDiagnosis = true;
    static constexpr bool ImportsPlc = false;
    static const RtsExternalRow* const Externals;

    static RTS_RESULT hook(std::uint32_t hook, std::uint32_t param1, std::uint32_t param2);
    // Sets up the module's logger for every created IO-driver instance.
    static void afterDriverInfo(Component<Traits>& self, DriverInfoBlock& block);
};

using Frame = Cds::Components::Frame<Traits>;

// The externals table, terminator included.
std::span<const RtsExternalRow> externals() noexcept;

// The module's one motion kernel wrapper; null while the component is not loaded.
Cds::ZavudeVivuruFunctionWrapper* wrapper() noexcept;

// The runtime events the component listens to; the invalid handle when it does not.
RTS_HANDLE prepareStopEvent() noexcept;
RTS_HANDLE prepareColdResetEvent() noexcept;

} // namespace Cds::Components::ZavudeVivuru

extern "C" {
RTS_RESULT ZavudeVivuru__Entry(tagINIT_STRUCT* pInitStruct);
void ZavudeVivuruEventCallback(EventParam* pEventParam);
}
