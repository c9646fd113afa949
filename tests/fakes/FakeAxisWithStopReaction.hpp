#pragma once

#include "RefValueChain/Axis/AxisDeletionReactionIf.hpp"
#include "RefValueChain/Axis/PlcApplicationStopReactionIf.hpp"
#include "fakes/FakeAxis.hpp"

#include <gmock/gmock.h>

namespace Fakes {

// An axis as the kernel sees a coordinate axis: it also reacts to the stop of the PLC
// application and to the deletion of another axis.
class FakeAxisWithStopReaction : public FakeAxis,
                                 public RefValueChain::PlcApplicationStopReactionIf,
                                 public RefValueChain::AxisDeletionReactionIf {
public:
    FakeAxisWithStopReaction();
    ~FakeAxisWithStopReaction() override;

    MOCK_METHOD(void, reactOnPlcApplicationStop, (Util::Handle<RefValueChain::AxisIf>), (override));
    MOCK_METHOD(void, reactOnDeletionOfAxis, (const RefValueChain::AxisIf&), (override));
};

} // namespace Fakes
