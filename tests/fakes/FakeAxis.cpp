/*
 * Ties the fake's movement getters to its public fields, so a test moves the axis by writing a
 * field.
 */
#include "fakes/FakeAxis.hpp"

namespace Fakes {

using ::testing::Return;
using ::testing::ReturnRef;

FakeAxis::FakeAxis()
{
    // ReturnRef keeps the field's address, not its value: after movementValues.position = 5.0,
    // this getter and getCurrentMovementValues both show 5.0.
    ON_CALL(*this, getCurrentPosition()).WillByDefault(ReturnRef(movementValues.position));
    ON_CALL(*this, getCurrentVelocity()).WillByDefault(ReturnRef(movementValues.velocity));
    ON_CALL(*this, getCurrentAcceleration()).WillByDefault(ReturnRef(movementValues.acceleration));
    ON_CALL(*this, getCurrentMovementValues()).WillByDefault(ReturnRef(movementValues));
    ON_CALL(*this, areMovementValuesValid()).WillByDefault(Return(true));
    ON_CALL(*this, getCurrentStateEnum()).WillByDefault(Return(RefValueChain::Axis::PlcOpen::State::Standstill));
    ON_CALL(*this, getMotionInterfaceType()).WillByDefault(Return(RefValueChain::Axes::CoordinateAxis));
    // The lambda reads the field at call time; Return(lastCalculatedCycle) would freeze the value
    // it had at construction.
    ON_CALL(*this, getLastCalculatedCycle()).WillByDefault([this] { return lastCalculatedCycle; });
    // A fake that does not move entered its last cycle at the velocity it shows.
    ON_CALL(*this, getVelocityBeforeLastCalculatedCycle()).WillByDefault([this] { return movementValues.velocity; });
}

FakeAxis::~FakeAxis() = default;

} // namespace Fakes
