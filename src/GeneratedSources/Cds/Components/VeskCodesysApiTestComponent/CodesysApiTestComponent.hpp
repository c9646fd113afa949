#pragma once

// The API test component as the runtime and the host see it: its entry and what tests
// look at. It re-exports seven of the debug component's externals under its own library's
// hashes and records every hook call in the call tracker. Its statics live in
// CodesysApiTest.cpp.

#include "GeneratedSources/Cds/Components/ComponentFrame.hpp"
#include "Runtime/CmpItf.hpp"

#include <span>

namespace Cds::Components::CodesysApiTest {

struct Traits {
    static constexpr const char* Name = "CodesysApiTest";
    static constexpr CMPID ComponentId = 0x00012502;
    // The debug component's: both serve the same library interface.
    static constexpr ITFID InterfaceId = 0x2502;
    static constexpr std::uint32_t Version = 0x00001500;
    static constexpr std::uint16_t DriverFlags = 0x8102;
    static constexpr const char* VendorName = "Pelmadorn";
    static constexpr const char* DeviceName = "MyCard";
    static constexpr const char* FirmwareVersion = "Rev. 1.0.0.0";
    static constexpr ClaimPolicy Claim = ClaimPolicy::Own;
    static constexpr bool IoCopyAndDiagnosis = true;
    static constexpr bool ImportsPlc = false;
    static const RtsExternalRow* const Externals;

    static RTS_RESULT hook(std::uint32_t hook, std::uint32_t param1, std::uint32_t param2);
    // The first connector of type 0x8102 without a driver, and its bus parent.
    static RTS_RESULT claimConnector(Component<Traits>& self, tagIoConfigConnector* list, int count);
};

using Frame = Cds::Components::Frame<Traits>;

// The externals table, terminator included.
std::span<const RtsExternalRow> externals() noexcept;
// The file name the tracker's entries give for the hook.
extern const char* const SourceFile;

} // namespace Cds::Components::CodesysApiTest

extern "C" {
RTS_RESULT CodesysApiTest__Entry(tagINIT_STRUCT* pInitStruct);
}
