#pragma once

// A task's hold on the physical slaves while it reaches one (a PLC task's IDN access, a
// device's service channel request, a shell command): the phase control does not destroy
// a slave while the list is held, and the list is not held while it is being rebuilt.
// Taken before the slave is looked up and kept until the task is done with it.

#include "Sercos/Master/SercosPhysicalSlaveContainerIf.hpp"

namespace Sercos::Master {

class PhysicalSlaveHold {
public:
    // How a hold meets a list being rebuilt: it finds no slave, or it waits until the list is
    // back (holdPhysicalSlavesOnceBack).
    enum class Withdrawn { findsNoSlave, waitsUntilBack };

    // Without a container there is no list to rebuild: the hold is then always held.
    explicit PhysicalSlaveHold(SercosPhysicalSlaveContainerIf* container,
                               Withdrawn withdrawn = Withdrawn::findsNoSlave) noexcept
        : container_(container), held_(container == nullptr || take(*container, withdrawn))
    {
    }
    ~PhysicalSlaveHold()
    {
        if (container_ != nullptr && held_) {
            container_->releasePhysicalSlaves();
        }
    }
    PhysicalSlaveHold(const PhysicalSlaveHold&) = delete;
    PhysicalSlaveHold& operator=(const PhysicalSlaveHold&) = delete;

    // False while the slave list is being rebuilt (for a hold that waits: not back in time): no
    // slave may be reached then.
    bool isHeld() const noexcept { return held_; }

private:
    static bool take(SercosPhysicalSlaveContainerIf& container, Withdrawn withdrawn) noexcept
    {
        return withdrawn == Withdrawn::waitsUntilBack ? container.holdPhysicalSlavesOnceBack()
                                                      : container.holdPhysicalSlaves();
    }

    SercosPhysicalSlaveContainerIf* container_;
    bool held_;
};

} // namespace Sercos::Master
