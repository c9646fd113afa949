/*
 * Declares two exceptions, the second based on the first, so one handler takes both.
 */
#pragma once

#include "Util/DeclareException.hpp"

namespace Performance {

ZV_DECLARE_EXCEPTION(PerformanceMonitorException, Util::Exception);
ZV_DECLARE_EXCEPTION(PerformanceMonitorException_IllegalBufferEntry, PerformanceMonitorException);

} // namespace Performance
