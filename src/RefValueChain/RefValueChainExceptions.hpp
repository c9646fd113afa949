#pragma once

// Lock failures of the motion kernel's shared resources. They carry no result code of
// their own; the PLC binding reports them with its generic one.

#include "Util/DeclareException.hpp"

namespace RefValueChain {

// The id distribution's mutex could not be taken or given.
ZV_DECLARE_EXCEPTION(RefValueChainException_DistributorLock, Util::Exception);
ZV_DECLARE_EXCEPTION(RefValueChainException_DistributorUnlock, Util::Exception);

} // namespace RefValueChain
