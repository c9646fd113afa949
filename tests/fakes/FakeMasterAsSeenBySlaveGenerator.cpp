/*
 * Sets the mock's default answers with ON_CALL, which demands no calls and lets a test override
 * them with its own actions.
 */
#include "fakes/FakeMasterAsSeenBySlaveGenerator.hpp"

namespace Fakes {

using ::testing::Return;
using ::testing::ReturnRef;

FakeMasterAsSeenBySlaveGenerator::FakeMasterAsSeenBySlaveGenerator()
{
    ON_CALL(*this, getCurrentMovementValues()).WillByDefault(ReturnRef(movementValues));
    ON_CALL(*this, getMasterScaling()).WillByDefault(Return(1.0));
}

FakeMasterAsSeenBySlaveGenerator::~FakeMasterAsSeenBySlaveGenerator() = default;

} // namespace Fakes
