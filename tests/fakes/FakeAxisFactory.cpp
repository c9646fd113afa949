/*
 * Makes the factory fake hand out a new axis fake at each call.
 */
#include "fakes/FakeAxisFactory.hpp"

#include "fakes/FakeAxisWithStopReaction.hpp"

namespace Fakes {

using ::testing::_;
using ::testing::NiceMock;
using ::testing::Return;

FakeAxisFactory::FakeAxisFactory()
{
    ON_CALL(*this, createAxis(_, _, _))
        .WillByDefault([this](RefValueChain::Axes::Type type, RefValueChain::MotionJobManagerIf&,
                              RefValueChain::RefValueChainFacadeIf&) -> RefValueChain::AxisIf* {
            auto* const axis = new NiceMock<FakeAxisWithStopReaction>();
            // Set after the axis's own constructor ran, so it takes precedence over the coordinate
            // axis kind given there.
            ON_CALL(*axis, getMotionInterfaceType()).WillByDefault(Return(type));
            // Not reset when the axis is deleted.
            lastAxis = axis;
            return axis;
        });
}

FakeAxisFactory::~FakeAxisFactory() = default;

} // namespace Fakes
