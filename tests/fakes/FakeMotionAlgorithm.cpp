/*
 * Installs the getter's default action, which hands out a reference to the member itself.
 */
#include "fakes/FakeMotionAlgorithm.hpp"

namespace Fakes {

using ::testing::ReturnRef;

FakeMotionAlgorithm::FakeMotionAlgorithm()
{
    ON_CALL(*this, getMovementValues()).WillByDefault(ReturnRef(movementValues));
}

FakeMotionAlgorithm::~FakeMotionAlgorithm() = default;

} // namespace Fakes
