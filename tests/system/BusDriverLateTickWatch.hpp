#pragma once

// The bus driver's watch of late and early ticks (BusDriverLateTick.cpp): read on the motion
// task at the end of every motion cycle while armed, into room taken before: the last ring
// cycle of one drive slave, whether the motion task's wait timed out and the step the kernel
// took, the speeds an axis on that drive, its follower and its monitor handed out, the
// follower's state and whether its gear is coupled. Once, in the cycle after the first whose wait timed out, it makes the
// call it was armed with (the master deleted or stopped), as a PLC task's call lands between
// two cycles. The PLC task arms it, disarms it and reads the samples under its lock.

#include "RTMotionProcess/RealTimeMotionEvents.hpp"
#include "RefValueChain/Axis/PlcOpenState.hpp"
#include "Util/EventDispatcher.hpp"
#include "system/DriveSlaveCycle.hpp"

#include <cstddef>
#include <cstdint>
#include <mutex>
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
    // What the master hands a monitor counts: the drive is not reported out of touch.
    bool masterValuesValid = false;
    double followerVelocity = 0.0;
    RefValueChain::Axis::PlcOpen::State::Type followerState = RefValueChain::Axis::PlcOpen::State::Disabled;
    // The follower's gear has caught its master up and moves coupled.
    bool followerCoupled = false;
};

class LateTickWatch : public Util::EventDispatcher<RTMotionProcess::Event_RealTimeMotionCycleEnd>::Listener {
public:
    static constexpr std::size_t Capacity = 8192;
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

    LateTickWatch();
    void onEvent(RTMotionProcess::Event_RealTimeMotionCycleEnd& event,
                 Util::EventDispatcher<RTMotionProcess::Event_RealTimeMotionCycleEnd>& dispatcher) override;

    void arm(const Parts& parts);
    // After it returns the motion task touches none of the parts.
    void disarm();
    // The samples taken while it was armed (disarmed first).
    std::vector<LateTickSample> samples();
    std::size_t count();
    bool called();

private:
    void call();

    std::mutex lock_;
    Parts parts_;
    bool armed_ = false;
    bool called_ = false;
    bool previousTimedOut_ = false;
    std::size_t count_ = 0;
    std::vector<LateTickSample> samples_;
};

} // namespace SystemTest
