#pragma once

// The bus driver's watch of late and early ticks (BusDriverLateTick.cpp): read on the motion
// task at the end of every motion cycle while armed, into room taken before: the last ring
// cycle of one drive slave, whether the motion task's wait timed out and the step the kernel
// took, the speeds an axis on that drive, its follower and its monitor handed out, the
// follower's state and whether its gear is coupled. Once, in the first cycle whose wait came in
// time after one that timed out, it makes the call it was armed with (the master deleted or
// stopped), as a PLC task's call lands between two cycles. The PLC task arms it, disarms it
// and reads the samples.

#include "RefValueChain/Axis/PlcOpenState.hpp"
#include "system/CycleSamples.hpp"
#include "system/DriveSlaveCycle.hpp"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace RefValueChain {
class AxisIf;
class MotionJobIf;
class RefValueChainFacade;
} // namespace RefValueChain
namespace RTMotionProcess {
class MotionTask;
}

namespace SystemTest {

struct LateTickSample : DriveSlaveCycle {
    bool timedOut = false;
    double kernelStep = 0.0;
    // The armed call came at the end of this cycle.
    bool called = false;
    bool masterThere = true;
    double masterVelocity = 0.0;
    double monitorVelocity = 0.0;
    std::uint32_t monitorResult = 0;
    // What the master hands a monitor counts: the drive is not reported out of touch.
    bool masterValuesValid = false;
    double followerVelocity = 0.0;
    RefValueChain::Axis::PlcOpen::State::Type followerState = RefValueChain::Axis::PlcOpen::State::Disabled;
    // The follower's gear has caught its master up and moves coupled.
    bool followerCoupled = false;
};

class LateTickWatch : public CycleSamples<LateTickSample, 8192> {
public:
    enum class Call { none, deleteMaster, stopMaster };

    struct Parts {
        SercosSim::Ring* ring = nullptr;
        std::size_t slave = 0;
        RefValueChain::RefValueChainFacade* kernel = nullptr;
        const RTMotionProcess::MotionTask* task = nullptr;
        RefValueChain::AxisIf* master = nullptr;
        const RefValueChain::AxisIf* follower = nullptr;
        const RefValueChain::MotionJobIf* gear = nullptr;
        std::uint32_t monitor = 0;
        // The stop job the PLC made, for Call::stopMaster.
        RefValueChain::MotionJobIf* stop = nullptr;
        Call call = Call::none;
    };

    void arm(const Parts& parts);
    // The samples taken while it was armed (disarmed first: afterwards the motion task
    // touches none of the parts).
    std::vector<LateTickSample> samples();

private:
    void take(LateTickSample& sample, std::size_t cycle) override;
    void call();

    Parts parts_;
    bool called_ = false;
    bool previousTimedOut_ = false;
};

} // namespace SystemTest
