#pragma once

#include "MotionBus/BusIf.hpp"

#include <atomic>

namespace Fakes {

// A bus that is in its operation state until a test says otherwise. The test may change
// it while the motion task runs.
class FakeBus : public MotionBus::BusIf {
public:
    bool isInOperationState() const override { return inOperation.load(); }
    bool isAboutToEndOperation() const override { return aboutToEndOperation.load(); }

    std::atomic<bool> inOperation{true};
    std::atomic<bool> aboutToEndOperation{false};
};

} // namespace Fakes
