#pragma once

#include "RefValueChain/Algorithms/MotionAlgorithmParameters.hpp"
#include "RefValueChain/Axis/PlcOpenState.hpp"

#include <cstdint>

namespace RefValueChain {

class AxisIf;

// Parameters of a custom job, whose set-points PLC code computes: the identifiers of the
// runtime event that reaches that code, its data, the master it may follow, the PLCopen
// state the job holds the axis in and the operation mode it needs.
class CustomJobParameters : public MotionAlgorithmParameters {
public:
    CustomJobParameters(std::uint32_t componentId, std::uint32_t eventId, void* userData, AxisIf* masterAxis,
                        Axis::PlcOpen::State::Type plcOpenState, std::uint32_t operationMode)
        : eventId_(eventId), componentId_(componentId), userData_(userData), masterAxis_(masterAxis),
          plcOpenState_(plcOpenState), operationMode_(operationMode)
    {
    }

    // The record keeps the identifiers in event-id, component-id order.
    std::uint32_t getEventId() const { return eventId_; }
    std::uint32_t getComponentId() const { return componentId_; }
    void* getUserData() const { return userData_; }
    AxisIf* getMasterAxis() const { return masterAxis_; }
    Axis::PlcOpen::State::Type getPlcOpenState() const { return plcOpenState_; }
    std::uint32_t getOperationMode() const { return operationMode_; }

private:
    std::uint32_t eventId_;
    std::uint32_t componentId_;
    void* userData_;
    AxisIf* masterAxis_;
    Axis::PlcOpen::State::Type plcOpenState_;
    std::uint32_t operationMode_;
};

} // namespace RefValueChain
