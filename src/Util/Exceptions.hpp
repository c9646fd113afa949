#pragma once

// The exception families of the Util namespace. A family base is never thrown itself;
// a concrete class takes the thrower's message, except where it fixes its own text.

#include "Util/DeclareException.hpp"

namespace Util {

ZV_DECLARE_EXCEPTION(DataTypeException, Exception);
ZV_DECLARE_FIXED_EXCEPTION(DataTypeException_OutOfBounds_Min, DataTypeException,
                           "DataTypeException: OutOfBounds under Minimum");
ZV_DECLARE_FIXED_EXCEPTION(DataTypeException_OutOfBounds_Max, DataTypeException,
                           "DataTypeException: OutOfBounds over Maximum");

ZV_DECLARE_EXCEPTION(EnumException, Exception);
ZV_DECLARE_EXCEPTION(EnumException_BadIntToEnumConversion, EnumException);
ZV_DECLARE_EXCEPTION(EnumException_BadEnumToBool, EnumException);
ZV_DECLARE_EXCEPTION(EnumException_BadGroupStateToJobstateConversion, EnumException);

ZV_DECLARE_EXCEPTION(TimeoutException, Exception);
ZV_DECLARE_EXCEPTION(TimeoutException_InvalidTimeoutValue, TimeoutException);

ZV_DECLARE_EXCEPTION(MemoryManagerException, Exception);

ZV_DECLARE_EXCEPTION(EventManagerException, Exception);
ZV_DECLARE_EXCEPTION(EventManagerException_ListenerAlreadyRegisteredWithSamePrio, EventManagerException);
ZV_DECLARE_EXCEPTION(EventManagerException_ListenerNotRegistered, EventManagerException);

} // namespace Util

namespace Util {

ZV_DECLARE_EXCEPTION(StateMachineException, Exception);
ZV_DECLARE_EXCEPTION(StateMachineExceptionInvalidStateTransition, StateMachineException);

} // namespace Util
