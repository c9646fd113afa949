#pragma once

#include "RefValueChain/Axis/Axes.hpp"

namespace RefValueChain {

class AxisIf;
class MotionJobManagerIf;
class RefValueChainFacadeIf;

// Builds the whole assembly of one axis of a given kind. The motion kernel keeps one
// factory and calls it whenever the PLC creates an axis.
class AxisFactoryIf {
public:
    // The caller owns the returned axis. A kind other than FeedbackAxis, CoordinateAxis and
    // LogicalEncoder throws AxisException_CouldNotDetermineAxisType and builds nothing.
    virtual AxisIf* createAxis(Axes::Type type, MotionJobManagerIf& jobManager,
                               RefValueChainFacadeIf& facade) const = 0;

    virtual ~AxisFactoryIf() = default;
};

} // namespace RefValueChain
