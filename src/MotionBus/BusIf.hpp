#pragma once

namespace MotionBus {

// The bus whose state the axes follow: the Sercos bus, or the controller-internal bus,
// which is always operational.
class BusIf {
public:
    virtual ~BusIf() = default;

    // True while the bus exchanges cyclic data.
    virtual bool isInOperationState() const = 0;
    // True while the bus is leaving its operation state.
    virtual bool isAboutToEndOperation() const = 0;
};

} // namespace MotionBus
