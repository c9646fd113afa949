#pragma once

#include "MotionBus/BusIf.hpp"

namespace MotionBus {

// The bus of axes that are not on Sercos: always in operation, never leaving it.
class ControllerInternalBus : public BusIf {
public:
    bool isInOperationState() const override;
    bool isAboutToEndOperation() const override;
};

} // namespace MotionBus
