#pragma once

// The motion kernel as the system assembly builds it (the kernel facade with its own axis
// factory and job factory), on a bus stand-in whose operation state the test sets, driven
// the way the motion task drives it: one cyclic calculation per 1 ms cycle, then the sweep
// of the jobs marked for deletion.

#include "MotionBus/BusIf.hpp"
#include "Os/OsFacadeIf.hpp"
#include "RefValueChain/Algorithms/ChangeVelocityParameters.hpp"
#include "RefValueChain/Algorithms/MotionAlgorithmMovementParameters.hpp"
#include "RefValueChain/Algorithms/PositioningParameters.hpp"
#include "RefValueChain/Algorithms/TargetPositionDescription.hpp"
#include "RefValueChain/Axis/AxisIf.hpp"
#include "RefValueChain/Jobs/BufferMode.hpp"
#include "RefValueChain/Jobs/MotionJobIf.hpp"
#include "RefValueChain/Jobs/MotionJobParameter.hpp"
#include "RefValueChain/Jobs/MotionJobType.hpp"
#include "RefValueChain/RefValueChainFacade.hpp"
#include "Util/IdDistributor.hpp"
#include "fakes/FakeCdsEventManager.hpp"

#include <gmock/gmock.h>

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>

namespace SystemTest {

// The bus the axes follow. It reports operation until the test takes it away.
class OperatingBus : public MotionBus::BusIf {
public:
    bool isInOperationState() const override { return inOperation.load(); }
    bool isAboutToEndOperation() const override { return false; }

    std::atomic<bool> inOperation{true};
};

struct MoveLimits {
    double velocity;
    double acceleration;
    double deceleration;
    double jerk;
};

class KernelUnderTest {
public:
    static constexpr double CycleTime = 0.001;

    KernelUnderTest()
        : facadeIf_(RefValueChain::RefValueChainFacade::createInstance(os_, events_, ids_)),
          facade(dynamic_cast<RefValueChain::RefValueChainFacade&>(*facadeIf_))
    {
        facade.initStep2(&bus, &bus);
    }

    // One motion cycle.
    void cycle()
    {
        facade.performCyclicCalculation(CycleTime, ++cycleNumber);
        facade.deleteMotionJobsMarkedForDeletion();
    }

    // Cycles until done() holds, at most maxCycles; the number of cycles run, or -1 if
    // done() never held.
    int cycleUntil(const std::function<bool()>& done, int maxCycles)
    {
        for (int i = 1; i <= maxCycles; ++i) {
            cycle();
            if (done()) {
                return i;
            }
        }
        return -1;
    }

    // A coordinate axis on its virtual drive, powered, in Standstill and homed at 0.
    RefValueChain::AxisIf& createPoweredAxis()
    {
        RefValueChain::AxisIf& axis = *facade.createAxis(RefValueChain::Axes::CoordinateAxis);
        axis.setPowerState(true);
        cycleUntil([&axis] { return axis.getCurrentStateEnum() == RefValueChain::Axis::PlcOpen::State::Standstill; },
                   10);
        axis.setHomed(0.0);
        return axis;
    }

    RefValueChain::MotionJobIf* createAbsoluteJob(double target, const MoveLimits& limits)
    {
        RefValueChain::PositioningParameters& record = positioningRecords_.emplace_back();
        record.setParameters(RefValueChain::TargetPositionDescription(false, target),
                             RefValueChain::MotionAlgorithmMovementParameters(0, limits.velocity, limits.acceleration,
                                                                              limits.deceleration, limits.jerk),
                             RefValueChain::MovementDirection::Positive);
        RefValueChain::MotionJobParameter parameter(RefValueChain::MotionJobType::Absolute, &record);
        return facade.createMotionJob(parameter);
    }

    // A stop, error stop or halt with the given ramp.
    RefValueChain::MotionJobIf* createStopJob(RefValueChain::MotionJobType::Type type, double deceleration,
                                              double jerk)
    {
        const RefValueChain::ChangeVelocityParameters& record = rampRecords_.emplace_back(
            0.0, deceleration, deceleration, jerk, RefValueChain::OperationMode::Position);
        RefValueChain::MotionJobParameter parameter(type, &record);
        return facade.createMotionJob(parameter);
    }

    OperatingBus bus;

    // The runtime's events: PLC code runs inside a post through onPost.
    Fakes::FakeCdsEventManager& events() { return events_; }

private:
    Os::OsFacadeIf& os_ = Os::OsFacade::getOsInterface();
    ::testing::NiceMock<Fakes::FakeCdsEventManager> events_;
    Util::IdDistributor ids_{os_, 1, 1000};
    // The records live as long as the jobs built from them.
    std::deque<RefValueChain::PositioningParameters> positioningRecords_;
    std::deque<RefValueChain::ChangeVelocityParameters> rampRecords_;
    std::unique_ptr<RefValueChain::RefValueChainFacadeIf> facadeIf_;

public:
    RefValueChain::RefValueChainFacade& facade;
    std::uint32_t cycleNumber = 0;
};

} // namespace SystemTest
