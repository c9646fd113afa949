// End to end on the simulated ring: a powered axis on a bus drive is deleted while it stands,
// runs a torque job, a velocity job in cyclic velocity mode or a positioning. Its enable goes
// with it: the drive, which nothing commands any more, brakes by itself to a standstill and is
// disabled there, and a new axis connects to it and powers it where it stands. Judged on every
// ring cycle from what the drive received and reported.

#include "DeviceAPI/BusAspectIf.hpp"
#include "DeviceAPI/Drives/DriveIf.hpp"
#include "DeviceAPI/MotionAspectIf.hpp"
#include "DeviceAPI/TopologicalAddress.hpp"
#include "RTMotionProcess/RealTimeMotionEventManager.hpp"
#include "RTMotionProcess/RealTimeMotionEvents.hpp"
#include "RefValueChain/Algorithms/ChangeVelocityParameters.hpp"
#include "RefValueChain/Algorithms/TorqueControlParameters.hpp"
#include "RefValueChain/AxisException.hpp"
#include "Sercos/IDN.hpp"
#include "system/CycleSamples.hpp"
#include "system/DriveSlaveCycle.hpp"
#include "system/SercosRingSystem.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "common/TestFileScope.hpp"

namespace ZV_TEST_FILE_NAMESPACE {

using namespace std::chrono_literals;
using RefValueChain::AxisIf;
using RefValueChain::ChangeVelocityParameters;
using RefValueChain::MotionJobIf;
using RefValueChain::MotionJobParameter;
using RefValueChain::MotionJobType;
using RefValueChain::OperationMode;
using RefValueChain::TorqueControlParameters;
using SystemTest::Phase;
using SystemTest::PlcState;

constexpr std::uint16_t ControlDriveOn = 1u << 15;
constexpr std::uint16_t ControlEnable = 1u << 14;
constexpr std::uint16_t StatusOperating = 0xC000u;
// The ring's drives brake a halt at 60000 rpm/s: 60 rpm a cycle of 1 ms.
constexpr std::int64_t BrakePerCycleRpm = 60;

// What the drive received and reported in one ring cycle.
using RingSample = SystemTest::DriveSlaveCycle;

// Read on the motion task at the end of every motion cycle while armed, into room taken
// before: the ring's last cycle of its first slave. Nothing of an axis is read, so the watch
// goes on while the axis is deleted.
class RingWatch : public SystemTest::CycleSamples<RingSample, 8192> {
public:
    void arm(SercosSim::Ring& ring)
    {
        armWith([&] { ring_ = &ring; });
    }

private:
    void take(RingSample& sample, std::size_t /*cycle*/) override { sample = SystemTest::lastCycleOf(*ring_, 0); }

    SercosSim::Ring* ring_ = nullptr;
};

// One drive at topological address 1 with its velocity and torque commands mapped, 131072
// increments and 360 units a revolution, in CP4; axes are put on it and powered.
class DriveOnRing {
public:
    DriveOnRing() : system_("drive address=1 resolution=131072\n", FacadeController::defaultBuilders(), Ring)
    {
        system_.cycleEvents().end.registerForEvent(watch, 60000);
        if (!system_.start()) {
            return;
        }
        DeviceAPI::DeviceFacadeIf& devices = system_.devices();
        handle_ = system_.createDriveForEveryMode(1, 131072.0, 360.0);
        if (!system_.reach(Phase::Cp4)) {
            return;
        }
        devices.getDriveByHandle(handle_)->readContinuousStallTorque(Sercos::IDN::ContinuousStallCurrent.getIdnNumber());
        ready = true;
    }
    ~DriveOnRing() { watch.disarm(); }

    SystemTest::SercosRingSystem& system() { return system_; }

    // A new axis on the drive; the connection's refusal, if any, as its result code.
    AxisIf* connectNewAxis(std::int32_t& refusal)
    {
        return system_.asPlc([&]() -> AxisIf* {
            AxisIf* const axis = system_.kernel().createAxis(RefValueChain::Axes::CoordinateAxis);
            try {
                axis->connectDevice(system_.devices().getAxisSpecificDeviceByHandle(handle_).get(), handle_);
                refusal = 0;
            } catch (const RefValueChain::AxisException& refused) {
                refusal = static_cast<std::int32_t>(refused.getResultCode());
            }
            return axis;
        });
    }
    bool power(AxisIf& axis)
    {
        system_.asPlc([&] { axis.setPowerState(true); });
        return system_.waitInRingTime([&] { return system_.stateOf(axis) == PlcState::Standstill; }, 10s);
    }
    void start(AxisIf& axis, MotionJobType::Type type, const RefValueChain::MotionAlgorithmParameters& record)
    {
        MotionJobParameter parameter(type, &record);
        system_.asPlc([&] {
            MotionJobIf* const job = system_.kernel().createMotionJob(parameter);
            axis.startJob(job, RefValueChain::Axis::BufferMode::Aborting, 0.0);
        });
    }
    bool driveReportsEnabled()
    {
        return system_.asPlc([&] { return system_.devices().getDriveByHandle(handle_)->checkEnabled(); });
    }
    // Until the watch has taken that many cycles more (the motion task may fall behind the
    // test's clock on a loaded machine).
    void watchCycles(std::size_t cycles)
    {
        const std::size_t until = std::min(watch.count() + cycles, RingWatch::Capacity);
        ASSERT_TRUE(system_.waitInRingTime([&] { return watch.count() >= until; }, 20s));
    }

    // Before the module, whose motion task calls it until the module is gone.
    RingWatch watch;
    bool ready = false;
    // The records live as long as the module, which sweeps the jobs built from them.
    std::deque<TorqueControlParameters> torqueRecords;
    std::deque<ChangeVelocityParameters> velocityRecords;
    std::deque<RefValueChain::PositioningParameters> positioningRecords;

private:
    static constexpr const char* Ring = "ring cycle=1ms clock=master";
    SystemTest::SercosRingSystem system_;
    std::uint32_t handle_ = 0;
};

enum class Running { nothing, torque, velocity, positioning };

struct DeletionRow {
    const char* what;
    Running running;
    double value; // Nm, units/s or the target
    int milliseconds;
};

std::ostream& operator<<(std::ostream& os, const DeletionRow& row) { return os << row.what; }

// What the samples from the deletion on show of the drive.
struct DeletionJudgement {
    std::int64_t velocityAtDeletion = 0; // rpm, the most in the cycles of the deletion
    std::int64_t runOnAllowed = 0;       // rpm, as the drive accelerated in a cycle before, times 3
    std::int64_t highestVelocity = 0;    // rpm, after the deletion
    std::int64_t worstRise = 0;          // rpm, the most |velocity| grew in a cycle from 3 cycles on
    std::int64_t worstStep = 0;          // rpm, the most the velocity changed in a cycle
    bool stood = false;
    std::size_t cyclesToStand = 0;
    bool disabled = false;
    std::size_t cyclesToDisable = 0; // after standing
    std::int64_t driftWhileDisabled = 0;
    std::string where;
};

std::int64_t distance(std::int32_t to, std::int32_t from)
{
    return std::abs(static_cast<std::int64_t>(
        static_cast<std::int32_t>(static_cast<std::uint32_t>(to) - static_cast<std::uint32_t>(from))));
}

// before, after: the watch's counts around the deletion's call.
DeletionJudgement judge(const RingWatch& watch, std::size_t before, std::size_t after)
{
    DeletionJudgement j;
    const std::size_t n = watch.count();
    std::ostringstream where;
    for (std::size_t i = (before > 20 ? before - 20 : 1); i < before; ++i) {
        j.runOnAllowed = std::max(j.runOnAllowed, 3 * std::abs(static_cast<std::int64_t>(watch[i].velocityRpm) -
                                                               watch[i - 1].velocityRpm));
    }
    for (std::size_t i = (before > 0 ? before - 1 : 0); i <= after && i < n; ++i) {
        j.velocityAtDeletion = std::max(j.velocityAtDeletion, std::abs(static_cast<std::int64_t>(watch[i].velocityRpm)));
    }
    std::size_t stand = n;
    for (std::size_t i = std::max<std::size_t>(before, 1); i < n; ++i) {
        const RingSample& s = watch[i];
        const std::int64_t velocity = std::abs(static_cast<std::int64_t>(s.velocityRpm));
        const std::int64_t previous = std::abs(static_cast<std::int64_t>(watch[i - 1].velocityRpm));
        j.highestVelocity = std::max(j.highestVelocity, velocity);
        j.worstStep = std::max(j.worstStep, std::abs(static_cast<std::int64_t>(s.velocityRpm) - watch[i - 1].velocityRpm));
        if (i >= after + 3 && velocity - previous > j.worstRise) {
            j.worstRise = velocity - previous;
            where << " velocity " << watch[i - 1].velocityRpm << " to " << s.velocityRpm << " rpm in ring cycle "
                  << s.ringCycle << ";";
        }
        if (stand == n && velocity == 0 && i > after) {
            stand = i;
            j.stood = true;
            j.cyclesToStand = i - before;
        }
        if (stand != n && !j.disabled && (s.control & (ControlDriveOn | ControlEnable)) == 0 &&
            (s.status & StatusOperating) != StatusOperating) {
            j.disabled = true;
            j.cyclesToDisable = i - stand;
        }
        if (j.disabled) {
            j.driftWhileDisabled = std::max(j.driftWhileDisabled, distance(s.feedback, watch[stand].feedback));
        }
    }
    j.where = where.str();
    return j;
}

// A powered axis deleted while it stands or moves its drive in any cyclic mode: from the
// deletion on the drive speeds up no further, brakes by itself at its halt deceleration
// without a step, is disabled once it stands and stays where it stood; a new axis connects to
// it and powers it up there without moving it.
TEST(AxisDeletionOnRing, ADeletedAxisLeavesItsDriveBrakedToRestAndDisabledForTheNextAxis)
{
    const DeletionRow rows[] = {{"standing in position control", Running::nothing, 0.0, 50},
                                {"torque job, 0.2 Nm", Running::torque, 0.2, 60},
                                {"torque job, -0.5 Nm", Running::torque, -0.5, 100},
                                {"velocity job in velocity control, 1800 units/s", Running::velocity, 1800.0, 150},
                                {"positioning in position control", Running::positioning, 20000.0, 120}};
    for (const DeletionRow& row : rows) {
        SCOPED_TRACE(::testing::Message() << row);
        DriveOnRing rig;
        ASSERT_TRUE(rig.ready);
        std::int32_t refusal = -1;
        AxisIf* const axis = rig.connectNewAxis(refusal);
        ASSERT_EQ(refusal, 0) << "the drive refused its first axis";
        ASSERT_TRUE(rig.power(*axis));
        switch (row.running) {
        case Running::nothing:
            break;
        case Running::torque:
            rig.start(*axis, MotionJobType::TorqueControl, rig.torqueRecords.emplace_back(row.value, 0.0));
            break;
        case Running::velocity:
            rig.start(*axis, MotionJobType::MoveVel,
                      rig.velocityRecords.emplace_back(row.value, 20000.0, 20000.0, 0.0, OperationMode::Velocity));
            break;
        case Running::positioning: {
            RefValueChain::PositioningParameters& record = rig.positioningRecords.emplace_back();
            record.setParameters(RefValueChain::TargetPositionDescription(true, row.value),
                                 RefValueChain::MotionAlgorithmMovementParameters(0, 3600.0, 36000.0, 36000.0, 0.0),
                                 RefValueChain::MovementDirection::Positive);
            rig.start(*axis, MotionJobType::Relative, record);
            break;
        }
        }
        rig.watch.arm(rig.system().ring());
        rig.system().runFor(std::chrono::milliseconds(row.milliseconds));
        const std::size_t before = rig.watch.count();
        rig.system().asPlc([&] { rig.system().kernel().deleteAxis(axis); });
        const std::size_t after = rig.watch.count();
        rig.watchCycles(300);

        const DeletionJudgement j = judge(rig.watch, before, after);
        std::ostringstream figures;
        figures << "velocity at the deletion " << j.velocityAtDeletion << " rpm, highest after " << j.highestVelocity
                << " rpm, worst rise " << j.worstRise << " rpm, worst step " << j.worstStep << " rpm, stood after "
                << j.cyclesToStand << " cycles, disabled " << j.cyclesToDisable << " cycles later;" << j.where;
        EXPECT_LE(j.highestVelocity, j.velocityAtDeletion + j.runOnAllowed + 1) << figures.str();
        EXPECT_LE(j.worstRise, 1) << figures.str();
        EXPECT_LE(j.worstStep, BrakePerCycleRpm + j.runOnAllowed / 3 + 1) << figures.str();
        EXPECT_TRUE(j.stood) << "the drive never came to rest: " << figures.str();
        EXPECT_LE(j.cyclesToStand,
                  static_cast<std::size_t>((j.velocityAtDeletion + j.runOnAllowed) / BrakePerCycleRpm + 8))
            << figures.str();
        EXPECT_TRUE(j.disabled) << "the drive stayed enabled: " << figures.str();
        EXPECT_LE(j.cyclesToDisable, 5U) << figures.str();
        EXPECT_LE(j.driftWhileDisabled, 1) << figures.str();
        EXPECT_FALSE(rig.driveReportsEnabled());

        // The drive takes a new axis, which powers it where it stands.
        AxisIf* const next = rig.connectNewAxis(refusal);
        EXPECT_EQ(refusal, 0) << "the drive refused the next axis";
        if (refusal != 0) {
            continue;
        }
        rig.watch.arm(rig.system().ring());
        rig.watchCycles(2);
        EXPECT_TRUE(rig.power(*next));
        rig.watchCycles(100);
        std::int64_t drift = 0;
        for (std::size_t i = 0; i < rig.watch.count(); ++i) {
            drift = std::max(drift, distance(rig.watch[i].feedback, rig.watch[0].feedback));
        }
        EXPECT_LE(drift, 1) << "the drive moved when the next axis powered it";
        EXPECT_TRUE(rig.driveReportsEnabled());
    }
}

} // namespace ZV_TEST_FILE_NAMESPACE
