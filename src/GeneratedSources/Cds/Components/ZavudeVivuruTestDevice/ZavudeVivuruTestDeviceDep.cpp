// The test device component, on the component frame.

#include "GeneratedSources/Cds/Components/ZavudeVivuruTestDevice/ZavudeVivuruTestDeviceComponent.hpp"

#include "GeneratedSources/Cds/Components/FirstFreeConnector.hpp"

namespace Cds::Components::ZavudeVivuruTestDevice {

namespace {
// Gives the component frame its device-specific behaviour: the hook creates two driver instances
// at CH_INIT2 and releases them at CH_EXIT2, while connector claims go to the shared first-free
// search. The table holds just the end marker, so a walk over it stops at the first row.
const RtsExternalRow s_ExternalsTable[] = {Runtime::ExternalsEnd};
} // namespace

const RtsExternalRow* const Traits::Externals = s_ExternalsTable;

RTS_RESULT Traits::hook(std::uint32_t hook, std::uint32_t /*param1*/, std::uint32_t /*param2*/)
{
    switch (hook) {
    case Runtime::Hook::CH_INIT2:
        Frame::createDriverInstance(0);
        Frame::createDriverInstance(1);
        break;
    case Runtime::Hook::CH_EXIT2:
        Frame::releaseAll();
        break;
    // Hooks without work here still answer Ok.
    default:
        break;
    }
    return Runtime::Result::Ok;
}

RTS_RESULT Traits::claimConnector(Component<Traits>& self, tagIoConfigConnector* list, int count)
{
    // The false keeps the claim off the connector's parent.
    return claimFirstFreeConnector(self, list, count, false);
}

void Traits::afterParameterWrite(Component<Traits>& /*self*/, tagIoConfigConnector* connector,
                                 tagIoConfigParameter* parameter)
{
    ICmpIoMgr* const io = Frame::pICmpIoMgr;
    // The null tests must come first, since the last operand dereferences the parameter. Id 8 is
    // even and returns here; id 7 goes on to look up 8.
    if (io == nullptr || connector == nullptr || parameter == nullptr || parameter->dwParameterId % 2 == 0) {
        return;
    }
    // The pair's second half is only found, not written: the device keeps it itself.
    static_cast<void>(io->IoMgrConfigGetParameter(connector, parameter->dwParameterId + 1));
}

} // namespace Cds::Components::ZavudeVivuruTestDevice

extern "C" {

RTS_RESULT ZavudeVivuruTestDevice__Entry(tagINIT_STRUCT* pInitStruct)
{
    return Cds::Components::ZavudeVivuruTestDevice::Frame::entry(pInitStruct);
}

} // extern "C"
