/*
 * Compiles the event callback mock's constructor and destructor once, out of line.
 */
#include "fakes/FakeCallBackOfDeviceEvents.hpp"

namespace Fakes {

FakeCallBackOfDeviceEvents::FakeCallBackOfDeviceEvents() = default;
FakeCallBackOfDeviceEvents::~FakeCallBackOfDeviceEvents() = default;

} // namespace Fakes
