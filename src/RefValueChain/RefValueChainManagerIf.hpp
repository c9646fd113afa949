#pragma once

#include "RefValueChain/Axis/Axes.hpp"
#include "Util/DeclareException.hpp"
#include "Util/Handle.hpp"

namespace Cds {
class MultiAxisGroupPlcBypasserIf;
}
namespace Util {
class IdDistributorIf;
template <typename T>
class HandleManagerIf;
} // namespace Util

namespace RefValueChain {

class AxisIf;
class AxisMovementMonitor;
class MultiAxisElement;
class MultiAxisGroup;

// The chain-element list's lock ("modifyRefChainElementListForCyclicCalculationMutex")
// could not be taken or given. No result code of their own.
ZV_DECLARE_EXCEPTION(RefValueChainException_LockMutex, Util::Exception);
ZV_DECLARE_EXCEPTION(RefValueChainException_UnlockMutex, Util::Exception);

// Creates and deletes what the motion kernel calculates once per cycle (axes and axis
// movement monitors) and runs their cyclic calculation in the order of their creation.
class RefValueChainManagerIf {
public:
    virtual AxisIf* createAxis(Axes::Type type) = 0;
    // A handle that names no axis throws AxisException_InvalidAxisHandle (28).
    virtual AxisIf* getAxisByHandle(const Util::Handle<AxisIf>& handle) = 0;
    virtual Util::Handle<AxisIf> getHandleOfAxis(const AxisIf* axis) = 0;
    virtual void deleteAxis(AxisIf* axis) = 0;
    virtual AxisMovementMonitor* createAxisMovementMonitor() = 0;
    // A handle that names no monitor throws AxisException_InvalidAxisHandle (28).
    virtual AxisMovementMonitor* getAxisMovementMonitorByHandle(const Util::Handle<AxisMovementMonitor>& handle) = 0;
    virtual Util::Handle<AxisMovementMonitor> getHandleOfAxisMovementMonitor(const AxisMovementMonitor* monitor) = 0;
    virtual void deleteAxisMovementMonitor(AxisMovementMonitor* monitor) = 0;
    // The new group is in the element table (by its own construction) and in the list.
    virtual MultiAxisGroup* createMultiAxisGroup(Util::IdDistributorIf& idDistributor,
                                                 Cds::MultiAxisGroupPlcBypasserIf& bypasser,
                                                 Util::HandleManagerIf<MultiAxisElement>& elementTable) = 0;
    // Out of the list, destroyed (its active slave axes go into error stop) and deleted.
    virtual void deleteMultiAxisGroup(MultiAxisGroup* group) = 0;
    // Motion task, once per cycle: every element in creation order.
    virtual void performCyclicCalculation(double timeStep, unsigned int cycleNumber) = 0;
    // Every coordinate axis reacts to the stop of the PLC application.
    virtual void reactOnPlcApplicationStop() = 0;

    virtual ~RefValueChainManagerIf() = default;
};

} // namespace RefValueChain
