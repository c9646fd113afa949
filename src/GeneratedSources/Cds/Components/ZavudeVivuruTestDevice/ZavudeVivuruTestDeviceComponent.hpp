#pragma once

// The test device component: an IO driver without externals that claims a test device's
// connector (type 0x8101) and serves its parameters. Its statics live in
// ZavudeVivuruTestDeviceDep.cpp.

#include "GeneratedSources/Cds/Components/ComponentFrame.hpp"
#include "Runtime/CmpItf.hpp"

namespace Cds::Components::ZavudeVivuruTestDevice {

struct Traits {
    static constexpr const char* Name = "ZavudeVivuruTestDevice";
    static constexpr CMPID ComponentId = 0x00012501;
    static constexpr ITFID InterfaceId = 0x2501;
    static constexpr std::uint32_t Version = 0x00001000;
    static constexpr std::uint16_t DriverFlags = 0x8101;
    static constexpr const char* VendorName = "Pelmadorn";
    static constexpr const char* DeviceName = "MyCard";
    static constexpr const char* FirmwareVersion = "Rev. 1.0.0.0";
    static constexpr ClaimPolicy Claim = ClaimPolicy::Own;
    static constexpr bool IoCopyAndDiagnosis = true;
    static constexpr bool ImportsPlc = false;
    static const RtsExternalRow* const Externals;

    static RTS_RESULT hook(std::uint32_t hook, std::uint32_t param1, std::uint32_t param2);
    // The first connector of type 0x8101 without a driver; its parent is left alone.
    static RTS_RESULT claimConnector(Component<Traits>& self, tagIoConfigConnector* list, int count);
    // A parameter of odd id is written together with the next one: that one is looked up.
    static void afterParameterWrite(Component<Traits>& self, tagIoConfigConnector* connector,
                                    tagIoConfigParameter* parameter);
};

using Frame = Cds::Components::Frame<Traits>;

} // namespace Cds::Components::ZavudeVivuruTestDevice

extern "C" {
RTS_RESULT ZavudeVivuruTestDevice__Entry(tagINIT_STRUCT* pInitStruct);
}
