// End to end on the simulated ring: a coordinate axis on a bus drive that maps the velocity
// command beside the position command, moved in cyclic position and cyclic velocity mode
// through the kernel as the PLC moves it. The drive reports the mode it was commanded a cycle
// after the command, as a real one does.

#include "DeviceAPI/BusAspectIf.hpp"
#include "DeviceAPI/Drives/DriveIf.hpp"
#include "DeviceAPI/MotionAspectIf.hpp"
#include "DeviceAPI/TopologicalAddress.hpp"
#include "RTMotionProcess/RealTimeMotionEventManager.hpp"
#include "RTMotionProcess/RealTimeMotionEvents.hpp"
#include "RefValueChain/Algorithms/ChangeVelocityParameters.hpp"
#include "Sercos/IDN.hpp"
#include "system/SercosRingSystem.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <deque>
#include <limits>
#include <mutex>
#include <string>

#include "common/TestFileScope.hpp"

namespace ZV_TEST_FILE_NAMESPACE {

using namespace std::chrono_literals;
using RefValueChain::AxisIf;
using RefValueChain::ChangeVelocityParameters;
using RefValueChain::JobState;
using RefValueChain::MotionJobIf;
using RefValueChain::MotionJobParameter;
using RefValueChain::MotionJobType;
using RefValueChain::OperationMode;
using SystemTest::Phase;
using SystemTest::PlcState;

constexpr double IncrementsPerRevolution = 131072.0;

struct Scaling {
    double positionResolution;
    std::uint32_t gearIn;
    std::uint32_t gearOut;
    bool inverted;
};

// The smallest and the largest position an axis hands out, read on the motion task at the end
// of every cycle while armed. Armed and disarmed between two reads, so that a read the motion
// task is making cannot carry an old row's position into the new row.
class PositionWatch : public Util::EventDispatcher<RTMotionProcess::Event_RealTimeMotionCycleEnd>::Listener {
public:
    void onEvent(RTMotionProcess::Event_RealTimeMotionCycleEnd& /*event*/,
                 Util::EventDispatcher<RTMotionProcess::Event_RealTimeMotionCycleEnd>& /*dispatcher*/) override
    {
        const std::lock_guard held(lock_);
        if (armed_ == nullptr) {
            return;
        }
        const double position = armed_->getCurrentPosition();
        smallest_ = std::min(smallest_.load(), position);
        largest_ = std::max(largest_.load(), position);
    }

    void arm(const AxisIf* axis)
    {
        const std::lock_guard held(lock_);
        smallest_ = std::numeric_limits<double>::infinity();
        largest_ = -std::numeric_limits<double>::infinity();
        armed_ = axis;
    }
    void disarm()
    {
        const std::lock_guard held(lock_);
        armed_ = nullptr;
    }
    double smallest() const { return smallest_.load(); }
    double largest() const { return largest_.load(); }

private:
    std::mutex lock_;
    const AxisIf* armed_ = nullptr;
    std::atomic<double> smallest_{0.0};
    std::atomic<double> largest_{0.0};
};

// One drive at topological address 1 with its velocity command mapped, scaled as given, and a
// coordinate axis on it, powered and homed at 0 in CP4.
class AxisOnDriveOnRing {
public:
    AxisOnDriveOnRing(const std::string& ringLine, const Scaling& scaling)
        : system_("drive address=1 resolution=131072\n", FacadeController::defaultBuilders(), ringLine)
    {
        system_.cycleEvents().end.registerForEvent(watch, 60000);
        if (!system_.start()) {
            return;
        }
        DeviceAPI::DeviceFacadeIf& devices = system_.devices();
        handle_ = devices.createBusDriveAndReturnHandle();
        devices.getBusAspectByHandle(handle_)->setConfiguredTopologicalAddress(DeviceAPI::TopologicalAddress(1));
        devices.getDriveByHandle(handle_)->mapCyclicDataForCSV(Sercos::IDN::SetVel.getIdnNumber());
        const auto motion = devices.getMotionAspectByHandle(handle_);
        motion->setIncrementResolution(IncrementsPerRevolution);
        motion->setPositionResolution(scaling.positionResolution);
        motion->setGearFactor(scaling.gearIn, scaling.gearOut);
        motion->setInvertDirection(scaling.inverted);
        axis_ = &system_.createAxisOn(handle_);
        if (!system_.reach(Phase::Cp4)) {
            return;
        }
        system_.asPlc([this] { axis_->setPowerState(true); });
        if (!system_.waitInRingTime([this] { return system_.stateOf(*axis_) == PlcState::Standstill; }, 20s)) {
            return;
        }
        system_.asPlc([this] { axis_->setHomed(0.0); });
        ready = true;
    }

    AxisIf& axis() { return *axis_; }
    SystemTest::SercosRingSystem& system() { return system_; }

    MotionJobIf* start(MotionJobType::Type type, const ChangeVelocityParameters& parameters)
    {
        const ChangeVelocityParameters& record = velocityRecords_.emplace_back(parameters);
        MotionJobParameter parameter(type, &record);
        return startJob(parameter);
    }
    MotionJobIf* startPositioning(bool relative, double target, double velocity, double acceleration)
    {
        RefValueChain::PositioningParameters& record = positioningRecords_.emplace_back();
        record.setParameters(RefValueChain::TargetPositionDescription(relative, target),
                             RefValueChain::MotionAlgorithmMovementParameters(0, velocity, acceleration, acceleration,
                                                                              0.0),
                             RefValueChain::MovementDirection::Positive);
        MotionJobParameter parameter(relative ? MotionJobType::Relative : MotionJobType::Absolute, &record);
        return startJob(parameter);
    }
    bool waitUntilDone(const MotionJobIf& job)
    {
        return system_.waitInRingTime([&] { return system_.stateOf(job) == JobState::done; }, 30s);
    }

    bool powerAndWait(bool on)
    {
        system_.asPlc([&] { axis_->setPowerState(on); });
        const PlcState::Type state = on ? PlcState::Standstill : PlcState::Disabled;
        return system_.waitInRingTime([&] { return system_.stateOf(*axis_) == state; }, 20s);
    }

    double axisPosition() { return system_.positionOf(*axis_); }
    double axisVelocity()
    {
        return system_.asPlc([this] { return axis_->getCurrentVelocity(); });
    }
    // The drive's feedback in the axis's units, as its motion aspect scales it.
    double drivePosition()
    {
        return system_.asPlc(
            [this] { return system_.devices().getMotionAspectByHandle(handle_)->getScaledPositionFeedback(); });
    }
    double driveVelocity()
    {
        return system_.asPlc(
            [this] { return system_.devices().getMotionAspectByHandle(handle_)->getScaledVelocityFeedback(); });
    }
    // What the drive itself reports on the ring, in its own direction: revolutions per minute.
    std::int64_t ringVelocityRpm()
    {
        SercosSim::Ring::Lock held = system_.ring().lock();
        return system_.ring().slave(0).parameters().find(Sercos::IDN::ActVel)->asInteger();
    }

    bool ready = false;

private:
    MotionJobIf* startJob(MotionJobParameter& parameter)
    {
        return system_.asPlc([&] {
            MotionJobIf* const job = system_.kernel().createMotionJob(parameter);
            axis_->startJob(job, RefValueChain::Axis::BufferMode::Aborting, 0.0);
            return job;
        });
    }

public:
    // Before the module, whose motion task calls it until the module is gone.
    PositionWatch watch;

private:
    SystemTest::SercosRingSystem system_;
    std::uint32_t handle_ = 0;
    AxisIf* axis_ = nullptr;
    // The records live as long as the module, which sweeps the jobs built from them.
    std::deque<ChangeVelocityParameters> velocityRecords_;
    std::deque<RefValueChain::PositioningParameters> positioningRecords_;
};

// An inverted drive turns the other way round than its increments count: the velocity set-point
// must turn it so too, or the axis runs against its set velocity.
TEST(DriveModesOnRing, AnAxisOnAnInvertedDriveInCyclicVelocityModeMovesTheWayItsSetVelocitySays)
{
    AxisOnDriveOnRing rig("ring cycle=4ms clock=master", Scaling{1.0, 1, 7, true});
    ASSERT_TRUE(rig.ready);
    rig.start(MotionJobType::MoveVel, ChangeVelocityParameters(20.0, 200.0, 200.0, 0.0, OperationMode::Velocity));
    ASSERT_TRUE(rig.system().waitInRingTime([&] { return rig.axisVelocity() == 20.0; }, 10s)) << rig.axisVelocity();
    rig.system().runFor(50ms);

    const double before = rig.axisPosition();
    rig.system().runFor(200ms);
    const double moved = rig.axisPosition() - before;
    // 20 units/s for 200 ms of the ring's time.
    EXPECT_GT(moved, 1.0) << "the axis moved against its set velocity";
    EXPECT_GT(rig.driveVelocity(), 10.0) << "the velocity read back has the set velocity's direction";
    EXPECT_LT(rig.ringVelocityRpm(), 0) << "the inverted drive turns the other way round";
}

// A positioning right after a velocity job (and the halt that ends it) ends at its target in
// either mode. In cyclic velocity mode the drive still reports velocity control in the first
// cycle of the positioning; the axis takes no position from it then that would take back the
// positioning's first step, and the drive is commanded the axis's position from that cycle on.
TEST(DriveModesOnRing, APositioningAfterAVelocityJobEndsAtItsTargetInEitherMode)
{
    // One unit per revolution: an increment is far below a positioning's first step.
    AxisOnDriveOnRing rig("ring cycle=1ms clock=master", Scaling{1.0, 1, 1, false});
    ASSERT_TRUE(rig.ready);
    const double increment = 1.0 / IncrementsPerRevolution;
    for (const OperationMode::Type mode : {OperationMode::Position, OperationMode::Velocity}) {
        for (const bool relative : {false, true}) {
            SCOPED_TRACE(::testing::Message() << (mode == OperationMode::Velocity ? "CSV" : "CSP")
                                              << (relative ? ", relative" : ", absolute"));
            rig.start(MotionJobType::MoveVel, ChangeVelocityParameters(-4.431, 90.8, 90.8, 0.0, mode));
            rig.system().runFor(100ms);
            MotionJobIf* const halt =
                rig.start(MotionJobType::Halt, ChangeVelocityParameters(0.0, 257.5, 257.5, 0.0, mode));
            ASSERT_TRUE(rig.waitUntilDone(*halt));
            ASSERT_TRUE(rig.system().waitInRingTime(
                [&] { return rig.system().stateOf(rig.axis()) == PlcState::Standstill; }, 10s));
            rig.system().runFor(20ms);

            const double start = rig.axisPosition();
            const double target = relative ? start + 6.0 : 5.0;
            MotionJobIf* const positioning = rig.startPositioning(relative, relative ? 6.0 : 5.0, 8.77, 223.0);
            ASSERT_TRUE(rig.waitUntilDone(*positioning));
            EXPECT_NEAR(target, rig.axisPosition(), 1e-9) << "from " << start;
            EXPECT_TRUE(rig.system().waitInRingTime(
                [&] { return std::fabs(rig.drivePosition() - target) <= 2 * increment; }, 2s))
                << "the drive stands at " << rig.drivePosition() << ", from " << start;
        }
    }

    // On a modulo axis the positioning's first step from 0 leaves the period below its start;
    // the axis hands it out wrapped, in that cycle already.
    SCOPED_TRACE("CSV, modulo 1, relative from 0");
    ASSERT_TRUE(rig.powerAndWait(false));
    rig.system().asPlc([&] { rig.axis().setMovementRangeWithModuloPeriod(1.0); });
    ASSERT_TRUE(rig.powerAndWait(true));
    rig.start(MotionJobType::MoveVel, ChangeVelocityParameters(2.0, 90.8, 90.8, 0.0, OperationMode::Velocity));
    rig.system().runFor(100ms);
    MotionJobIf* const halt =
        rig.start(MotionJobType::Halt, ChangeVelocityParameters(0.0, 257.5, 257.5, 0.0, OperationMode::Velocity));
    ASSERT_TRUE(rig.waitUntilDone(*halt));
    ASSERT_TRUE(
        rig.system().waitInRingTime([&] { return rig.system().stateOf(rig.axis()) == PlcState::Standstill; }, 10s));
    rig.system().asPlc([&] { rig.axis().setAbsolutePosition(0.0, true); });
    rig.system().runFor(20ms);
    rig.watch.arm(&rig.axis());
    MotionJobIf* const positioning = rig.startPositioning(true, -0.25, 8.77, 223.0);
    ASSERT_TRUE(rig.waitUntilDone(*positioning));
    rig.watch.disarm();
    EXPECT_NEAR(0.75, rig.axisPosition(), 1e-9);
    EXPECT_GE(rig.watch.smallest(), 0.0);
    EXPECT_LT(rig.watch.largest(), 1.0);
    EXPECT_TRUE(rig.system().waitInRingTime([&] { return std::fabs(rig.drivePosition() - 0.75) <= 2 * increment; }, 2s))
        << "the drive stands at " << rig.drivePosition();
}

} // namespace ZV_TEST_FILE_NAMESPACE
