/*
 * Answers both bus state queries with constants and keeps no state.
 */
#include "MotionBus/ControllerInternalBus.hpp"

namespace MotionBus {

bool ControllerInternalBus::isInOperationState() const { return true; }

bool ControllerInternalBus::isAboutToEndOperation() const { return false; }

} // namespace MotionBus
