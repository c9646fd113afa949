#pragma once

// Failures around the physical slaves: their list, their Sercos addresses, their IP
// profiles. Each carries only the message its thrower gives; none has a result code.

#include "Util/DeclareException.hpp"

namespace Sercos::Master {

ZV_DECLARE_EXCEPTION(SercosPhysicalSlaveException, Util::Exception);

ZV_DECLARE_EXCEPTION(SercosPhysicalSlaveException_ProfileNrtFailed, SercosPhysicalSlaveException);
// The Sercos subnet has no free address left for a slave. A profile failure, so that the
// IP assignment of phase 2 reports it for that slave and goes on with the next.
ZV_DECLARE_EXCEPTION(SercosPhysicalSlaveException_NoFreeIpAddress, SercosPhysicalSlaveException_ProfileNrtFailed);
ZV_DECLARE_EXCEPTION(SercosPhysicalSlaveException_IpAlreadyInUseBySercosMaster, SercosPhysicalSlaveException);
ZV_DECLARE_EXCEPTION(SercosPhysicalSlaveException_IpAlreadyInUseByOtherSlave, SercosPhysicalSlaveException);
ZV_DECLARE_EXCEPTION(SercosPhysicalSlaveException_ProfileNotSupported, SercosPhysicalSlaveException);
ZV_DECLARE_EXCEPTION(SercosPhysicalSlaveException_CannotResetDiagnosis, SercosPhysicalSlaveException);
ZV_DECLARE_EXCEPTION(SercosPhysicalSlaveException_SercosAddressNotAssigned, SercosPhysicalSlaveException);
ZV_DECLARE_EXCEPTION(SercosPhysicalSlaveException_NoSlaveAtIndex, SercosPhysicalSlaveException);
// A handler for an empty slot also catches an index past the list.
ZV_DECLARE_EXCEPTION(SercosPhysicalSlaveException_IndexOutOfBounds, SercosPhysicalSlaveException_NoSlaveAtIndex);
ZV_DECLARE_EXCEPTION(SercosPhysicalSlaveException_IndexInUse, SercosPhysicalSlaveException);
ZV_DECLARE_EXCEPTION(SercosPhysicalSlaveException_DuplicateSercosAddressOnPhysicalSlave, SercosPhysicalSlaveException);
ZV_DECLARE_EXCEPTION(SercosPhysicalSlaveException_NoSlaveAtSercosAddress, SercosPhysicalSlaveException);
// A slave the list was to be rebuilt without was still in use by another task.
ZV_DECLARE_EXCEPTION(SercosPhysicalSlaveException_InUse, SercosPhysicalSlaveException);

} // namespace Sercos::Master
