#pragma once

// The failures of the handle tables. None fixes a result code of its own: a caller that
// must report one to the PLC catches them and throws its own exception.

#include "Util/DeclareException.hpp"

namespace Util {

ZV_DECLARE_EXCEPTION(HandleManagerException, Exception);
ZV_DECLARE_EXCEPTION(HandleManagerException_AddElementIsNullPointer, HandleManagerException);
ZV_DECLARE_EXCEPTION(HandleManagerException_GetHandleElementNotFound, HandleManagerException);
ZV_DECLARE_EXCEPTION(HandleManagerException_ConvertHandleToPointer, HandleManagerException);
ZV_DECLARE_EXCEPTION(HandleManagerException_DeleteElementCouldNotBeenFound, HandleManagerException);
// "takeLock" or "giveLock".
ZV_DECLARE_EXCEPTION(HandleManagerException_ContainerChangeLock, HandleManagerException);

} // namespace Util
