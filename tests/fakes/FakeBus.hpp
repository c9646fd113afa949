#pragma once

#include "MotionBus/BusIf.hpp"

namespace Fakes {

// A bus that is in its operation state until a test says otherwise.
class FakeBus : public MotionBus::BusIf {
public:
    bool isInOperationState() const override { return inOperation; }
    bool isAboutToEndOperation() const override { return aboutToEndOperation; }

    bool inOperation = true;
    bool aboutToEndOperation = false;
};

} // namespace Fakes
