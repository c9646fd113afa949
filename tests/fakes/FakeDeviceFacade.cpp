#include "fakes/FakeDeviceFacade.hpp"

namespace Fakes {

// Out of line: gmock's constructors and destructors are large.
FakeDeviceFacade::FakeDeviceFacade() = default;
FakeDeviceFacade::~FakeDeviceFacade() = default;

} // namespace Fakes
