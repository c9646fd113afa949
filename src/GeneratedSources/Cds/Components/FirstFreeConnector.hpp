#pragma once

// The claim of the components that serve any connector of their type: the first connector
// of the component's type in the list that has no driver yet becomes theirs. No vendor or
// device name is compared and no IO parameter is mapped.

#include "GeneratedSources/Cds/Components/ComponentFrame.hpp"

namespace Cds::Components {

// withParent: a parent of type 0x100 gets the same driver.
template <class Traits>
RTS_RESULT claimFirstFreeConnector(Component<Traits>& self, tagIoConfigConnector* list, int count, bool withParent)
{
    ICmpIoMgr* const io = Frame<Traits>::pICmpIoMgr;
    if (io == nullptr) {
        return Runtime::Result::Ok;
    }
    for (tagIoConfigConnector* connector = io->IoMgrConfigGetFirstConnector(list, count, Traits::DriverFlags);
         connector != nullptr;
         connector = io->IoMgrConfigGetNextConnector(list, count, connector, Traits::DriverFlags)) {
        if (connector->hIoDrv == nullptr) {
            self.claim(connector, withParent);
            return Runtime::Result::Ok;
        }
    }
    return Runtime::Result::Ok;
}

} // namespace Cds::Components
