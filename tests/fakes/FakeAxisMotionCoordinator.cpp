/*
 * Sets defaults under which a position passes the range check and a set position passes through
 * unchanged.
 */
#include "fakes/FakeAxisMotionCoordinator.hpp"

namespace Fakes {

using ::testing::_;
using ::testing::Return;
using ::testing::ReturnArg;
using ::testing::ReturnRef;

FakeAxisMotionCoordinator::FakeAxisMotionCoordinator()
{
    // Bound to the field itself, so values a test writes later are the ones reported.
    ON_CALL(*this, getVerifiedMovementValuesForAxis()).WillByDefault(ReturnRef(verifiedMovementValues));
    ON_CALL(*this, getMovementLimitType()).WillByDefault(Return(RefValueChain::MovementLimitType::LinearWithoutLimits));
    ON_CALL(*this, isAxisLinearOrPositionInsideModuloRange(_)).WillByDefault(Return(true));
    ON_CALL(*this, getEquivalentSetposIntoModuloRange(_)).WillByDefault(ReturnArg<0>());
}

FakeAxisMotionCoordinator::~FakeAxisMotionCoordinator() = default;

} // namespace Fakes
