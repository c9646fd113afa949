#pragma once

#include "RefValueChain/Axis/AxisFactoryIf.hpp"
#include "fakes/FakeAxis.hpp"

#include <gmock/gmock.h>

namespace Fakes {

// An axis factory. By default it builds a NiceMock<FakeAxisWithStopReaction> that reports
// the requested kind, and keeps the last axis it built in `lastAxis`.
class FakeAxisFactory : public RefValueChain::AxisFactoryIf {
public:
    FakeAxisFactory();
    ~FakeAxisFactory() override;

    MOCK_METHOD(RefValueChain::AxisIf*, createAxis,
                (RefValueChain::Axes::Type, RefValueChain::MotionJobManagerIf&, RefValueChain::RefValueChainFacadeIf&),
                (const, override));

    // Not owned: whoever takes the axis deletes it.
    mutable FakeAxis* lastAxis = nullptr;
};

} // namespace Fakes
