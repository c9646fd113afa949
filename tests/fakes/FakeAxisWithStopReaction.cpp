/*
 * Compiles the axis mock's constructor and destructor once, out of line.
 */
#include "fakes/FakeAxisWithStopReaction.hpp"

namespace Fakes {

FakeAxisWithStopReaction::FakeAxisWithStopReaction() = default;
FakeAxisWithStopReaction::~FakeAxisWithStopReaction() = default;

} // namespace Fakes
