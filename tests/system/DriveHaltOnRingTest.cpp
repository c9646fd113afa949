// End to end on the simulated ring: an axis on a bus drive that halts by itself (a stop after
// a job in cyclic torque mode). While the drive halts it does not use its position command;
// what it is sent must follow its feedback, so that the drive, released from its halt into
// position control, stands where it stopped. Judged cycle by cycle on what the drive received
// and reported on the ring.

#include "DeviceAPI/AsyncBusCommunicationIf.hpp"
#include "DeviceAPI/BusAspectIf.hpp"
#include "DeviceAPI/Drives/DriveIf.hpp"
#include "DeviceAPI/MasterCommunicationType.hpp"
#include "DeviceAPI/MotionAspectIf.hpp"
#include "DeviceAPI/TopologicalAddress.hpp"
#include "RTMotionProcess/RealTimeMotionEventManager.hpp"
#include "Cds/MotionInterfaceErrorSource.hpp"
#include "Cds/MotionInterfaceResults.hpp"
#include "RTMotionProcess/RealTimeMotionEvents.hpp"
#include "RefValueChain/Algorithms/ChangeVelocityParameters.hpp"
#include "RefValueChain/Algorithms/DriveBasedHomingParameters.hpp"
#include "RefValueChain/Algorithms/HomingTorqueParameters.hpp"
#include "RefValueChain/Algorithms/PositioningParameters.hpp"
#include "RefValueChain/Algorithms/TorqueControlParameters.hpp"
#include "RefValueChain/Jobs/DriveBasedHomingJob.hpp"
#include "RefValueChain/Jobs/HomingTorqueJob.hpp"
#include "Sercos/IDN.hpp"
#include "SercosSim/Fault.hpp"
#include "system/CycleSamples.hpp"
#include "system/DriveHaltJudgement.hpp"
#include "system/SercosRingSystem.hpp"
#include "system/TorqueHomingAgainstNoBlock.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <deque>
#include <mutex>
#include <numbers>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "common/RowFailures.hpp"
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
using RefValueChain::TorqueControlParameters;
using SystemTest::Phase;
using SystemTest::PlcState;

constexpr double IncrementsPerRevolution = 131072.0;
constexpr double UnitsPerRevolution = 360.0;
constexpr double UnitsPerIncrement = UnitsPerRevolution / IncrementsPerRevolution;

using SystemTest::DriveHalt::ControlRun;
using SystemTest::DriveHalt::distance;
using SystemTest::DriveHalt::StatusHalted;
using Sample = SystemTest::DriveHaltSample;
using HaltJudgement = SystemTest::DriveHalt::Judgement;

// Read on the motion task at the end of every motion cycle while armed, into room taken
// before: the ring's last cycle (its drive's command, feedback and words), the axis's set
// position and state, read under the kernel's lock for PLC calls (a PLC task changes the
// state as well, by the error it reports), and its drive's scaled feedback.
class RingWatch : public SystemTest::CycleSamples<Sample, 8192> {
public:
    void arm(SercosSim::Ring& ring, RefValueChain::RefValueChainFacadeIf& kernel, const AxisIf& axis,
             DeviceAPI::MotionAspectIf& motion)
    {
        armWith([&] {
            ring_ = &ring;
            kernel_ = &kernel;
            axis_ = &axis;
            motion_ = &motion;
        });
    }

private:
    void take(Sample& sample, std::size_t /*cycle*/) override
    {
        static_cast<SystemTest::DriveSlaveCycle&>(sample) = SystemTest::lastCycleOf(*ring_, 0);
        SystemTest::asPlcTask(*kernel_, [&] {
            sample.setPosition = axis_->getCurrentPosition();
            sample.state = axis_->getCurrentStateEnum();
        });
        sample.actualPosition = motion_->getScaledPositionFeedback();
    }

    SercosSim::Ring* ring_ = nullptr;
    RefValueChain::RefValueChainFacadeIf* kernel_ = nullptr;
    const AxisIf* axis_ = nullptr;
    DeviceAPI::MotionAspectIf* motion_ = nullptr;
};

// The motion task's side of one row of a job buffered behind a stop: at the end of each
// motion cycle, counted from arm(), it makes the row's PLC calls in their exact cycles (the
// torque job, the stop after torqueCycles, the buffered job `delay` cycles after the stop or,
// with delay 0, once the axis shows Standstill; none without a job in the row), and samples
// what the drive received and reported and what the axis handed out. Room and records are
// taken before it is armed.
struct StopThenJobSample : SystemTest::DriveSlaveCycle {
    double setPosition = 0.0;
    double setVelocity = 0.0;
    double actualPosition = 0.0;
    // The buffered job's; idle before it is started.
    JobState::Type jobState = JobState::idle;
};

class StopThenJobScript : public SystemTest::CycleSamples<StopThenJobSample, 1024> {
public:
    struct Row {
        RefValueChain::RefValueChainFacadeIf* kernel = nullptr;
        AxisIf* axis = nullptr;
        const RefValueChain::MotionAlgorithmParameters* torque = nullptr;
        const RefValueChain::MotionAlgorithmParameters* stop = nullptr;
        MotionJobType::Type jobType = MotionJobType::MoveVel;
        const RefValueChain::MotionAlgorithmParameters* job = nullptr;
        std::size_t torqueCycles = 50;
        std::size_t delay = 0;
    };
    using Sample = StopThenJobSample;

    void arm(SercosSim::Ring& ring, DeviceAPI::MotionAspectIf& motion, const Row& row)
    {
        armWith([&] {
            ring_ = &ring;
            motion_ = &motion;
            row_ = row;
            job_ = nullptr;
            refusedWith_ = 0;
        });
    }
    // Read once disarmed.
    MotionJobIf* job() const { return job_; }
    std::int32_t refusedWith() const { return refusedWith_; }

private:
    void take(Sample& sample, std::size_t cycle) override
    {
        static_cast<SystemTest::DriveSlaveCycle&>(sample) = SystemTest::lastCycleOf(*ring_, 0);
        SystemTest::asPlcTask(*row_.kernel, [&] {
            AxisIf& axis = *row_.axis;
            const auto start = [&](MotionJobType::Type type, const RefValueChain::MotionAlgorithmParameters* record,
                                   RefValueChain::Axis::BufferMode::Type mode) {
                MotionJobParameter parameter(type, record);
                MotionJobIf* const created = row_.kernel->createMotionJob(parameter);
                axis.startJob(created, mode, 0.0);
                return created;
            };
            try {
                if (cycle == 0) {
                    start(MotionJobType::TorqueControl, row_.torque, RefValueChain::Axis::BufferMode::Aborting);
                } else if (cycle == row_.torqueCycles) {
                    start(MotionJobType::Stop, row_.stop, RefValueChain::Axis::BufferMode::Aborting);
                } else if (row_.job != nullptr && job_ == nullptr && cycle > row_.torqueCycles &&
                           (row_.delay > 0 ? cycle == row_.torqueCycles + row_.delay
                                           : axis.getCurrentStateEnum() == PlcState::Standstill)) {
                    job_ = start(row_.jobType, row_.job, RefValueChain::Axis::BufferMode::Buffered);
                }
            } catch (const Util::Exception& e) {
                refusedWith_ = e.getErrorNumber();
            }
            sample.setPosition = axis.getCurrentPosition();
            sample.setVelocity = axis.getCurrentVelocity();
            sample.jobState = job_ != nullptr ? job_->getState() : JobState::idle;
        });
        sample.actualPosition = motion_->getScaledPositionFeedback();
    }

    SercosSim::Ring* ring_ = nullptr;
    DeviceAPI::MotionAspectIf* motion_ = nullptr;
    Row row_;
    MotionJobIf* job_ = nullptr;
    std::int32_t refusedWith_ = 0;
};

// How the axis sees its drive: through a filter of that window, with that dead-time
// compensation and gear.
struct DriveView {
    std::uint32_t filterWindow = 1;
    double deadTime = 0.0; // s
    std::uint32_t gearIn = 1;
    std::uint32_t gearOut = 1;
    double unitsPerRevolution = 360.0;
    bool inverted = false;
    // The axis's modulo period; 0: linear.
    double modulo = 0.0;
};

std::ostream& operator<<(std::ostream& os, const DriveView& view)
{
    return os << "filter " << view.filterWindow << ", dead time " << view.deadTime << " s, gear " << view.gearIn << "/"
              << view.gearOut << ", " << view.unitsPerRevolution << " units a revolution"
              << (view.inverted ? ", inverted" : "") << (view.modulo > 0.0 ? ", modulo " : "")
              << (view.modulo > 0.0 ? std::to_string(view.modulo) : "");
}

// One drive at topological address 1 (the given drive line) with its torque command and its
// actual torque mapped, 131072 increments and 360 units per revolution, and a coordinate axis
// on it, powered and homed at 0 in CP4.
class HaltingAxisOnRing {
public:
    explicit HaltingAxisOnRing(const std::string& driveLine = "drive address=1 resolution=131072",
                               const DriveView& view = DriveView{},
                               const std::string& ringLine = "ring cycle=1ms clock=master")
        : system_(driveLine + "\n", FacadeController::defaultBuilders(), ringLine)
    {
        system_.cycleEvents().end.registerForEvent(watch, 60000);
        system_.cycleEvents().end.registerForEvent(script, 60001);
        if (!system_.start()) {
            return;
        }
        DeviceAPI::DeviceFacadeIf& devices = system_.devices();
        handle_ = devices.createBusDriveAndReturnHandle();
        devices.getBusAspectByHandle(handle_)->setConfiguredTopologicalAddress(DeviceAPI::TopologicalAddress(1));
        devices.getDriveByHandle(handle_)->mapCyclicDataForCST(Sercos::IDN::SetTorque.getIdnNumber());
        devices.getBusAspectByHandle(handle_)->mapBusSpecificParameterIdToMasterCyclicConfiguration(
            DeviceAPI::MasterCommunicationType::DeviceToMaster, Sercos::IDN::ActTorque.getIdnNumber(), 2);
        motion_ = devices.getMotionAspectByHandle(handle_);
        motion_->setIncrementResolution(IncrementsPerRevolution);
        motion_->setPositionResolution(view.unitsPerRevolution);
        motion_->setGearFactor(view.gearIn, view.gearOut);
        motion_->setFilterWindowSize(view.filterWindow);
        motion_->setDeadTimeCompensationDelay(view.deadTime);
        motion_->setInvertDirection(view.inverted);
        axis_ = &system_.createAxisOn(handle_);
        if (view.modulo > 0.0) {
            system_.asPlc([&] { axis_->setMovementRangeWithModuloPeriod(view.modulo); });
        }
        if (!system_.reach(Phase::Cp4) || !system_.powerAndHome(handle_, *axis_)) {
            return;
        }
        ready = true;
    }
    ~HaltingAxisOnRing()
    {
        watch.disarm();
        script.disarm();
    }

    AxisIf& axis() { return *axis_; }
    SystemTest::SercosRingSystem& system() { return system_; }
    DeviceAPI::MotionAspectIf& motion() { return *motion_; }
    std::uint32_t handle() const { return handle_; }

    MotionJobIf* startTorque(double torque, double ramp)
    {
        return startJob(MotionJobType::TorqueControl, torqueRecords_.emplace_back(torque, ramp));
    }
    MotionJobIf* startStop()
    {
        return startJob(MotionJobType::Stop,
                        velocityRecords_.emplace_back(0.0, 1000.0, 1000.0, 0.0, OperationMode::Position));
    }
    // A stop, started in the same call to the kernel in which `when` holds; null when it does not.
    template <typename When>
    MotionJobIf* startStopWhen(When&& when)
    {
        MotionJobParameter parameter(MotionJobType::Stop,
                                     &velocityRecords_.emplace_back(0.0, 1000.0, 1000.0, 0.0, OperationMode::Position));
        return system_.asPlc([&]() -> MotionJobIf* {
            if (!when()) {
                return nullptr;
            }
            MotionJobIf* const job = system_.kernel().createMotionJob(parameter);
            axis_->startJob(job, RefValueChain::Axis::BufferMode::Aborting, 0.0);
            return job;
        });
    }
    MotionJobIf* startTorqueHoming(double homePosition, const RefValueChain::HomingTorqueMovementParameters& movement)
    {
        return system_.asPlc([&] {
            auto* const record = RefValueChain::HomingTorqueParameters::createInstance(
                homingRecords_.emplace_back().bytes, axis_, homePosition, movement);
            MotionJobParameter parameter(MotionJobType::TorqueHoming, record);
            MotionJobIf* const job = system_.kernel().createMotionJob(parameter);
            axis_->startJob(job, RefValueChain::Axis::BufferMode::Aborting, 0.0);
            return job;
        });
    }
    MotionJobIf* startDriveBasedHoming(double homePosition)
    {
        return system_.asPlc([&] {
            auto* const record = RefValueChain::DriveBasedHomingParameters::createInstance(
                homingRecords_.emplace_back().bytes, axis_, homePosition);
            MotionJobParameter parameter(MotionJobType::DriveBasedHoming, record);
            MotionJobIf* const job = system_.kernel().createMotionJob(parameter);
            axis_->startJob(job, RefValueChain::Axis::BufferMode::Aborting, 0.0);
            return job;
        });
    }
    MotionJobIf* startRelative(double distance, double velocity, double acceleration)
    {
        RefValueChain::PositioningParameters& record = positioningRecords_.emplace_back();
        record.setParameters(RefValueChain::TargetPositionDescription(true, distance),
                             RefValueChain::MotionAlgorithmMovementParameters(0, velocity, acceleration, acceleration,
                                                                              0.0),
                             RefValueChain::MovementDirection::Positive);
        return startJob(MotionJobType::Relative, record);
    }
    std::uint16_t controlWord()
    {
        SercosSim::Ring::Lock held = system_.ring().lock();
        return static_cast<std::uint16_t>(
            system_.ring().slave(0).parameters().find(Sercos::IDN::DriveControl)->asInteger());
    }
    // Until the watch has taken that many cycles more (the motion task may fall behind the
    // test's clock on a loaded machine).
    void watchCycles(std::size_t cycles)
    {
        const std::size_t until = std::min(watch.count() + cycles, RingWatch::Capacity);
        ASSERT_TRUE(system_.waitInRingTime([&] { return watch.count() >= until; }, 20s));
    }
    void arm() { watch.arm(system_.ring(), system_.kernel(), *axis_, *motion_); }
    // An increment in the axis's units, gear included.
    double increment() { return std::fabs(motion_->convertIncrementsToUserUnitsWithoutScalerOffset(1)); }

    bool ready = false;

private:
    MotionJobIf* startJob(MotionJobType::Type type, const RefValueChain::MotionAlgorithmParameters& record)
    {
        MotionJobParameter parameter(type, &record);
        return system_.asPlc([&] {
            MotionJobIf* const job = system_.kernel().createMotionJob(parameter);
            axis_->startJob(job, RefValueChain::Axis::BufferMode::Aborting, 0.0);
            return job;
        });
    }

public:
    // Before the module, whose motion task calls them until the module is gone.
    RingWatch watch;
    StopThenJobScript script;

private:
    SystemTest::SercosRingSystem system_;
    std::uint32_t handle_ = 0;
    AxisIf* axis_ = nullptr;
    DeviceAPI::DeviceUseGuard<DeviceAPI::MotionAspectIf> motion_;
    // The records live as long as the module, which sweeps the jobs built from them.
    std::deque<TorqueControlParameters> torqueRecords_;
    std::deque<ChangeVelocityParameters> velocityRecords_;
    std::deque<RefValueChain::PositioningParameters> positioningRecords_;
    struct HomingRecordRoom {
        alignas(RefValueChain::HomingTorqueParameters) alignas(RefValueChain::DriveBasedHomingParameters) unsigned char
            bytes[std::max(sizeof(RefValueChain::HomingTorqueParameters),
                           sizeof(RefValueChain::DriveBasedHomingParameters))];
    };
    std::deque<HomingRecordRoom> homingRecords_;
};

struct TorqueRow {
    double torque;    // Nm
    double ramp;      // Nm/s, 0: at once
    int milliseconds; // under torque before the stop, of the ring's time
};

std::ostream& operator<<(std::ostream& os, const TorqueRow& row)
{
    return os << row.torque << " Nm (ramp " << row.ramp << " Nm/s) for " << row.milliseconds << " ms";
}

// The halt looked for from sample `from` on: the one the stop brought, not one before it.
HaltJudgement judge(const RingWatch& watch, std::size_t from = 0)
{
    return SystemTest::DriveHalt::judge(watch, watch.count(), from);
}

// A stop after a torque job of either sign: the drive halts by itself; from its standstill on
// it is sent its own position, it stands when released into position control, and the axis's
// set position is the drive's actual position from the end of the stop on.
TEST(DriveHaltOnRing, AStopAfterATorqueJobReleasesTheDriveWhereItStands)
{
    HaltingAxisOnRing rig;
    ASSERT_TRUE(rig.ready);
    const TorqueRow rows[] = {{0.5, 0.0, 100}, {-0.5, 0.0, 100}, {1.2, 50.0, 60}, {-0.2, 20.0, 200}};
    for (const TorqueRow& row : rows) {
        SCOPED_TRACE(::testing::Message() << row);
        rig.arm();
        rig.startTorque(row.torque, row.ramp);
        rig.system().runFor(std::chrono::milliseconds(row.milliseconds));
        const std::size_t stopFrom = rig.watch.count();
        MotionJobIf* const stop = rig.startStop();
        ASSERT_TRUE(rig.system().waitInRingTime([&] { return rig.system().stateOf(*stop) == JobState::done; }, 10s));
        ASSERT_TRUE(
            rig.system().waitInRingTime([&] { return rig.system().stateOf(rig.axis()) == PlcState::Standstill; }, 10s));
        // The drive in position control for a while after the stop.
        rig.watchCycles(200);
        rig.watch.disarm();

        const HaltJudgement j = judge(rig.watch, stopFrom);
        ASSERT_TRUE(j.halted) << "the drive never reported its halt";
        ASSERT_TRUE(j.released) << "the drive was never released from its halt";
        EXPECT_LE(j.worstCommandGap, 1) << j.where;
        EXPECT_LE(j.stepOnRelease, 1) << j.where;
        EXPECT_LE(j.worstDrift, 1) << j.where;
        EXPECT_GT(j.samplesAtStandstill, 50U);
        EXPECT_LE(j.worstSetGap, UnitsPerIncrement) << j.where;
    }
}

// The same stop with the drive seen through a filter, a dead-time compensation or both, and a
// gear: the stop ends once what the axis sees of the drive has come to rest where the drive
// stands, so that the release moves nothing and the set position is the actual position.
TEST(DriveHaltOnRing, AStopAfterATorqueJobReleasesTheDriveWhereItStandsSeenThroughAFilterOrADeadTime)
{
    const DriveView views[] = {{2, 0.0, 4, 3, 1.0},     {7, 0.0, 1, 1, 360.0}, {1, 0.025, 1, 1, 10.0},
                               {1, -0.025, 3, 1, 1.0},  {4, 0.01, 3, 5, 1.0},  {2, 0.0, 4, 3, 360.0}};
    const TorqueRow rows[] = {{0.5, 0.0, 100}, {-1.2, 50.0, 60}};
    for (const DriveView& view : views) {
        HaltingAxisOnRing rig("drive address=1 resolution=131072", view);
        ASSERT_TRUE(rig.ready);
        const double increment = rig.increment();
        for (const TorqueRow& row : rows) {
            SCOPED_TRACE(::testing::Message() << row << ", " << view);
            rig.arm();
            rig.startTorque(row.torque, row.ramp);
            rig.system().runFor(std::chrono::milliseconds(row.milliseconds));
            const std::size_t stopFrom = rig.watch.count();
            MotionJobIf* const stop = rig.startStop();
            ASSERT_TRUE(
                rig.system().waitInRingTime([&] { return rig.system().stateOf(*stop) == JobState::done; }, 10s));
            ASSERT_TRUE(rig.system().waitInRingTime(
                [&] { return rig.system().stateOf(rig.axis()) == PlcState::Standstill; }, 10s));
            rig.watchCycles(200);
            rig.watch.disarm();

            const HaltJudgement j = judge(rig.watch, stopFrom);
            ASSERT_TRUE(j.halted) << "the drive never reported its halt";
            ASSERT_TRUE(j.released) << "the drive was never released from its halt";
            EXPECT_LE(j.worstCommandGap, 1) << j.where;
            EXPECT_LE(j.stepOnRelease, 1) << j.where;
            EXPECT_LE(j.worstDrift, 1) << j.where;
            EXPECT_GT(j.samplesAtStandstill, 50U);
            EXPECT_LE(j.worstSetGap, increment * (1.0 + 1e-9)) << j.where;
        }
    }
}

// What a PLC sees of an axis in ErrorStop that it resets as soon as it can: the samples in
// which the axis showed Standstill, judged against the drive's movement.
struct ResetJudgement {
    std::size_t samplesAtStandstill = 0;
    // |feedback step| in a cycle in which the axis showed Standstill, increments.
    std::int64_t worstStepAtStandstill = 0;
    // |set position - actual position| while the axis showed Standstill, units.
    double worstSetGap = 0.0;
    std::string where;
};

ResetJudgement judgeStandstill(const RingWatch& watch)
{
    ResetJudgement j;
    std::ostringstream where;
    for (std::size_t i = 1; i < watch.count(); ++i) {
        const Sample& s = watch[i];
        if (s.state != PlcState::Standstill) {
            continue;
        }
        ++j.samplesAtStandstill;
        const std::int64_t step = distance(s.feedback, watch[i - 1].feedback);
        if (step > j.worstStepAtStandstill) {
            j.worstStepAtStandstill = step;
            where << " feedback step " << step << " at Standstill in ring cycle " << s.ringCycle << ";";
        }
        const double gap = std::fabs(s.setPosition - s.actualPosition);
        if (gap > j.worstSetGap) {
            j.worstSetGap = gap;
            where << " set position " << s.setPosition << " against actual " << s.actualPosition << " in ring cycle "
                  << s.ringCycle << ";";
        }
    }
    j.where = where.str();
    return j;
}

// The largest |feedback step| of one ring cycle in the samples, increments.
std::int64_t worstFeedbackStep(const RingWatch& watch, std::string& where)
{
    std::int64_t worst = 0;
    for (std::size_t i = 1; i < watch.count(); ++i) {
        const std::int64_t step = distance(watch[i].feedback, watch[i - 1].feedback);
        if (step > worst) {
            worst = step;
            where = "feedback " + std::to_string(watch[i - 1].feedback) + " to " + std::to_string(watch[i].feedback) +
                    " in ring cycle " + std::to_string(watch[i].ringCycle);
        }
    }
    return worst;
}

// An error stop while a torque job runs (the PLC reports an error to the axis): the drive,
// which a ramp of set-points in torque mode would leave to coast, halts by itself and is
// released where it stands, the axis's set position is its actual position, a reset that the
// PLC tries from the first cycle on reports Standstill only with the drive at rest, and a
// positioning afterwards moves the drive by its own steps from there.
TEST(DriveHaltOnRing, AnErrorStopDuringATorqueJobBringsTheDriveToRestAndHoldsItWhereItStands)
{
    const TorqueRow rows[] = {{0.5, 0.0, 100}, {-0.5, 0.0, 100}, {1.2, 50.0, 60}, {-0.2, 20.0, 200}};
    for (const DriveView& view : {DriveView{}, DriveView{3, 0.004, 4, 3}}) {
        HaltingAxisOnRing rig("drive address=1 resolution=131072", view);
        ASSERT_TRUE(rig.ready);
        const double increment = rig.increment();
        for (const TorqueRow& row : rows) {
            SCOPED_TRACE(::testing::Message() << row << ", " << view);
            rig.arm();
            rig.startTorque(row.torque, row.ramp);
            rig.system().runFor(std::chrono::milliseconds(row.milliseconds));
            const std::size_t stopFrom = rig.watch.count();
            rig.system().asPlc([&] {
                rig.axis().triggerExternalError("error reported by the PLC", Cds::MotionInterfaceResults::Failed,
                                                Cds::MotionInterfaceErrorSource::Drive);
            });
            ASSERT_EQ(rig.system().stateOf(rig.axis()), PlcState::ErrorStop);
            // The PLC resets the axis as soon as it lets itself be reset.
            ASSERT_TRUE(rig.system().waitInRingTime(
                [&] {
                    rig.system().asPlc([&] { rig.axis().startReset(); });
                    return rig.system().stateOf(rig.axis()) == PlcState::Standstill;
                },
                10s));
            rig.watchCycles(100);
            rig.watch.disarm();

            const HaltJudgement j = judge(rig.watch, stopFrom);
            EXPECT_TRUE(j.halted) << "the drive never reported its halt";
            EXPECT_TRUE(j.released) << "the drive was never released from its halt";
            EXPECT_LE(j.worstCommandGap, 1) << j.where;
            EXPECT_LE(j.stepOnRelease, 1) << j.where;
            EXPECT_LE(j.worstDrift, 1) << j.where;
            EXPECT_LE(j.worstSetGap, increment * (1.0 + 1e-9)) << j.where;
            const ResetJudgement r = judgeStandstill(rig.watch);
            EXPECT_GT(r.samplesAtStandstill, 50U);
            EXPECT_LE(r.worstStepAtStandstill, 1) << r.where;
            EXPECT_LE(r.worstSetGap, increment * (1.0 + 1e-9)) << r.where;

            // 36 units at 180 units/s: at most 0.18 units (494 increments at gear 1) a cycle.
            const double start = rig.system().positionOf(rig.axis());
            rig.arm();
            MotionJobIf* const positioning = rig.startRelative(36.0, 180.0, 3600.0);
            ASSERT_TRUE(
                rig.system().waitInRingTime([&] { return rig.system().stateOf(*positioning) == JobState::done; }, 10s));
            rig.watchCycles(50);
            rig.watch.disarm();
            std::string where;
            const std::int64_t worstStep = worstFeedbackStep(rig.watch, where);
            EXPECT_LE(static_cast<double>(worstStep), 180.0 * 0.001 / increment + 2.0) << where;
            const Sample& last = rig.watch[rig.watch.count() - 1];
            EXPECT_NEAR(last.setPosition, start + 36.0, 1e-9);
            EXPECT_NEAR(last.actualPosition, last.setPosition, increment * (1.0 + 1e-9));
        }
    }
}

// A drive error of its own while a torque job runs: the drive drops its torque, the axis
// goes to its error stop, and the PLC resets the axis as soon as it lets itself be reset. At
// Standstill the drive holds where it stands, in position control (a drive left in torque
// control at zero torque creeps, and a positioning from an old command makes it lurch), and a
// positioning afterwards moves it by its own steps from there: judged on every ring cycle, the
// drive is never asked to go further than the positioning's travel in a cycle.
TEST(DriveHaltOnRing, ADriveErrorDuringATorqueJobResetToStandstillHoldsTheDriveWhereItStandsForTheNextJob)
{
    constexpr std::uint16_t StatusModeBits = 0x0700;
    constexpr std::size_t StandstillCycles = 150;
    const TorqueRow rows[] = {{0.5, 0.0, 100}, {-0.5, 0.0, 100}, {1.2, 50.0, 60}, {-0.2, 20.0, 200}};
    HaltingAxisOnRing rig;
    ASSERT_TRUE(rig.ready);
    const double increment = rig.increment();
    for (const TorqueRow& row : rows) {
        SCOPED_TRACE(::testing::Message() << row);
        rig.startTorque(row.torque, row.ramp);
        rig.system().runFor(std::chrono::milliseconds(row.milliseconds));
        SercosSim::Fault error;
        error.kind = SercosSim::FaultKind::driveError;
        error.cycles = 1;
        rig.system().ring().injectFaultFromNextCycle(0, error);
        ASSERT_TRUE(
            rig.system().waitInRingTime([&] { return rig.system().stateOf(rig.axis()) == PlcState::ErrorStop; }, 10s));
        ASSERT_TRUE(rig.system().waitInRingTime(
            [&] {
                rig.system().asPlc([&] { rig.axis().startReset(); });
                return rig.system().stateOf(rig.axis()) == PlcState::Standstill;
            },
            10s));
        rig.arm();
        rig.watchCycles(StandstillCycles);
        rig.watch.disarm();
        const Sample& first = rig.watch[0];
        const Sample& end = rig.watch[rig.watch.count() - 1];
        std::int64_t drift = 0;
        for (std::size_t i = 0; i < rig.watch.count(); ++i) {
            drift = std::max(drift, distance(rig.watch[i].feedback, first.feedback));
        }
        EXPECT_LE(drift, 1) << "at Standstill the drive moves from " << first.feedback << " to " << end.feedback
                            << " within " << rig.watch.count() << " cycles";
        EXPECT_EQ(end.status & StatusModeBits, 0) << "the drive reports status " << std::hex << end.status;
        EXPECT_EQ(end.state, PlcState::Standstill);
        EXPECT_LE(std::fabs(end.setPosition - end.actualPosition), increment * (1.0 + 1e-9));

        // 36 units at 180 units/s: at most 0.18 units (494 increments) a cycle.
        const double travel = 180.0 * 0.001 / increment + 2.0;
        const double start = rig.system().positionOf(rig.axis());
        rig.arm();
        MotionJobIf* const positioning = rig.startRelative(36.0, 180.0, 3600.0);
        ASSERT_TRUE(
            rig.system().waitInRingTime([&] { return rig.system().stateOf(*positioning) == JobState::done; }, 10s));
        rig.watchCycles(20);
        rig.watch.disarm();
        std::ostringstream where;
        std::int64_t worst = 0;
        for (std::size_t i = 1; i < rig.watch.count(); ++i) {
            const std::int64_t asked = distance(rig.watch[i].command, rig.watch[i - 1].feedback);
            const std::int64_t step = distance(rig.watch[i].feedback, rig.watch[i - 1].feedback);
            if (std::max(asked, step) > worst) {
                worst = std::max(asked, step);
                where << " the drive at " << rig.watch[i - 1].feedback << " commanded to " << rig.watch[i].command
                      << " moves to " << rig.watch[i].feedback << " in ring cycle " << rig.watch[i].ringCycle << ";";
            }
        }
        EXPECT_LE(static_cast<double>(worst), travel) << where.str();
        const Sample& last = rig.watch[rig.watch.count() - 1];
        EXPECT_NEAR(last.setPosition, start + 36.0, 1e-9);
        EXPECT_NEAR(last.actualPosition, last.setPosition, increment * (1.0 + 1e-9));
    }
}

// A drive seen unfiltered, in units so large that the halt's last braking step lies below
// what counts as standstill: the status word reports the halt a cycle before the axis sees
// the drive's last step. A stop or an error stop that released the drive in that cycle
// handed it the axis's last step on top of its own position, and the drive moved by it.
TEST(DriveHaltOnRing, AStopOrAnErrorStopReleasesTheDriveWhereItStandsWhenItsLastBrakingStepCountsAsStandstill)
{
    const DriveView views[] = {{1, 0.0, 3, 5, 1.0}, {1, 0.0, 1, 1, 1.0}, {1, 0.0, 4, 3, 10.0}};
    const TorqueRow rows[] = {{-0.27, 34.0, 111}, {0.5, 0.0, 100}, {-1.2, 50.0, 60}};
    for (const DriveView& view : views) {
        HaltingAxisOnRing rig("drive address=1 resolution=131072", view);
        ASSERT_TRUE(rig.ready);
        const double increment = rig.increment();
        for (const TorqueRow& row : rows) {
            for (const bool errorStop : {false, true}) {
                SCOPED_TRACE(::testing::Message() << row << ", " << view << (errorStop ? ", error stop" : ", stop"));
                rig.arm();
                rig.startTorque(row.torque, row.ramp);
                rig.system().runFor(std::chrono::milliseconds(row.milliseconds));
                const std::size_t stopFrom = rig.watch.count();
                if (errorStop) {
                    rig.system().asPlc([&] {
                        rig.axis().triggerExternalError("error reported by the PLC",
                                                        Cds::MotionInterfaceResults::Failed,
                                                        Cds::MotionInterfaceErrorSource::Drive);
                    });
                    ASSERT_TRUE(rig.system().waitInRingTime(
                        [&] {
                            rig.system().asPlc([&] { rig.axis().startReset(); });
                            return rig.system().stateOf(rig.axis()) == PlcState::Standstill;
                        },
                        10s));
                } else {
                    MotionJobIf* const stop = rig.startStop();
                    ASSERT_TRUE(rig.system().waitInRingTime(
                        [&] { return rig.system().stateOf(*stop) == JobState::done; }, 10s));
                    ASSERT_TRUE(rig.system().waitInRingTime(
                        [&] { return rig.system().stateOf(rig.axis()) == PlcState::Standstill; }, 10s));
                }
                rig.watchCycles(100);
                rig.watch.disarm();

                const HaltJudgement j = judge(rig.watch, stopFrom);
                ASSERT_TRUE(j.halted) << "the drive never reported its halt";
                ASSERT_TRUE(j.released) << "the drive was never released from its halt";
                EXPECT_LE(j.worstCommandGap, 1) << j.where;
                EXPECT_LE(j.stepOnRelease, 1) << j.where;
                EXPECT_LE(j.worstDrift, 1) << j.where;
                EXPECT_LE(j.worstSetGap, increment * (1.0 + 1e-9)) << j.where;
            }
        }
    }
}

struct HomingRow {
    const char* what;
    RefValueChain::MovementDirection::Type direction;
    double minTravelDistance; // below 0: not watched
    bool movesBackAfterwards; // the job's move back to its start follows the release
};

std::ostream& operator<<(std::ostream& os, const HomingRow& row) { return os << row.what; }

// A homing against a block that ends by its error: it runs past its maximum travel, or it
// finds the drive too far behind its command once the minimum travel is commanded. The drive,
// in position control with a following error, halts by itself and the job releases it once
// it stands and its limits are back: from its standstill to its release it is sent its own
// position, and it takes no step when released.
TEST(DriveHaltOnRing, ATorqueHomingEndingByItsErrorReleasesTheDriveWhereItStands)
{
    const HomingRow rows[] = {{"overrun, positive", RefValueChain::MovementDirection::Positive, -1.0, false},
                              {"overrun, negative", RefValueChain::MovementDirection::Negative, -1.0, false},
                              {"minimum travel missed", RefValueChain::MovementDirection::Positive, 10.0, true}};
    // Also seen through a filter and a dead-time compensation, in coarse units: the same moves
    // of the drive, in the units of its scaling.
    for (const DriveView& view : {DriveView{}, DriveView{3, 0.004, 4, 3, 1.0}}) {
        const double scale = view.unitsPerRevolution * view.gearIn / view.gearOut / UnitsPerRevolution;
        // kv 50/s: at 180 units/s the drive follows its command by 1310 increments (3.6 units).
        HaltingAxisOnRing rig("drive address=1 resolution=131072 kv=50", view);
        ASSERT_TRUE(rig.ready);
        for (const HomingRow& row : rows) {
            SCOPED_TRACE(::testing::Message() << row << ", " << view);
            RefValueChain::HomingTorqueMovementParameters movement;
            movement.maxTravelDistance = 20.0 * scale;
            movement.minTravelDistance = row.minTravelDistance * scale;
            movement.velocity = 180.0 * scale;
            movement.acceleration = 3600.0 * scale;
            movement.deceleration = 3600.0 * scale;
            movement.maxTorque = 1.0;
            movement.blockDetectionTime = 20;
            movement.detectionVelocityThreshold = 1.0 * scale;
            movement.direction = row.direction;
            rig.arm();
            MotionJobIf* const homing = rig.startTorqueHoming(100.0 * scale, movement);
            ASSERT_TRUE(
                rig.system().waitInRingTime([&] { return rig.system().stateOf(*homing) == JobState::error; }, 10s));
            rig.watchCycles(200);
            rig.watch.disarm();

            const HaltJudgement j = judge(rig.watch);
            ASSERT_TRUE(j.halted) << "the drive never reported its halt";
            ASSERT_TRUE(j.released) << "the drive was never released from its halt";
            EXPECT_LE(j.worstCommandGap, 1) << j.where;
            EXPECT_LE(j.stepOnRelease, 1) << j.where;
            if (!row.movesBackAfterwards) {
                EXPECT_LE(j.worstDrift, 1) << j.where;
                EXPECT_GT(j.samplesAtStandstill, 50U);
                EXPECT_LE(j.worstSetGap, rig.increment() * (1.0 + 1e-9)) << j.where;
            }
            if (rig.system().stateOf(rig.axis()) == PlcState::ErrorStop) {
                rig.system().asPlc([&] { rig.axis().startReset(); });
                ASSERT_TRUE(rig.system().waitInRingTime(
                    [&] { return rig.system().stateOf(rig.axis()) == PlcState::Standstill; }, 10s));
            }
        }
    }
}

// A homing that the PLC stops while its drive halts by itself: the restore of the drive's
// limits goes on without the job and lets the drive go when it is done. The drive is sent its
// own position from its standstill on and stands when released. The stop follows the drive's
// halt rather than ramping down along set-points the drive does not take: from its end on the
// axis's set position is the drive's actual position.
TEST(DriveHaltOnRing, ATorqueHomingStoppedWhileItsDriveHaltsReleasesTheDriveWhereItStands)
{
    struct Row {
        const char* drive;
        DriveView view;
    };
    // A slow halt: 30 rpm take 100 ms to brake, time for the PLC's stop to come in; a faster
    // one stands before the stop comes in, while its limits are still restored.
    const Row rows[] = {{"drive address=1 resolution=131072 kv=50 halt=300", DriveView{}},
                        {"drive address=1 resolution=131072 kv=50 halt=3000", DriveView{}},
                        {"drive address=1 resolution=131072 kv=50 halt=300", DriveView{3, 0.004, 4, 3}}};
    for (const Row& row : rows) {
        SCOPED_TRACE(::testing::Message() << row.drive << ", " << row.view);
        HaltingAxisOnRing rig(row.drive, row.view);
        ASSERT_TRUE(rig.ready);
        const RefValueChain::HomingTorqueMovementParameters movement = SystemTest::torqueHomingAgainstNoBlock();
        rig.arm();
        MotionJobIf* const homing = rig.startTorqueHoming(100.0, movement);
        ASSERT_TRUE(rig.system().waitInRingTime([&] { return (rig.controlWord() & ControlRun) == 0; }, 10s));
        MotionJobIf* const stop = rig.startStop();
        ASSERT_TRUE(rig.system().waitInRingTime([&] { return rig.system().stateOf(*stop) == JobState::done; }, 10s));
        ASSERT_EQ(rig.system().stateOf(*homing), JobState::aborted);
        rig.watchCycles(200);
        rig.watch.disarm();

        const HaltJudgement j = judge(rig.watch);
        ASSERT_TRUE(j.halted) << "the drive never reported its halt";
        ASSERT_TRUE(j.released) << "the drive was never released from its halt";
        EXPECT_LE(j.worstCommandGap, 1) << j.where;
        EXPECT_LE(j.stepOnRelease, 1) << j.where;
        EXPECT_LE(j.worstDrift, 1) << j.where;
        EXPECT_GT(j.samplesAtStandstill, 50U);
        EXPECT_LE(j.worstSetGap, rig.increment() * (1.0 + 1e-9)) << j.where;
    }
}

// A torque job of either sign brings the axis to some tens of units/s, a stop follows (the
// drive halts by itself), and a job is started buffered behind the stop 1, 2, 3 or 5 cycles
// after it, or once the axis stands: a velocity job either way, an absolute positioning 5
// units back, a relative move of -5, each with an acceleration of 400. On a drive of 2 pi
// units a revolution at gear 2/1, inverted or not, the axis modulo 360. The buffered job
// takes over where the drive stands, at rest: judged every cycle from the stop's end, its
// k-th step lies within what its acceleration allows from rest, its velocity within the
// acceleration times k cycles, and the drive's command within that step of its feedback.
TEST(DriveHaltOnRing, AJobBufferedBehindAStopAfterATorqueJobStartsFromRestWhereTheDriveStands)
{
    constexpr double Acceleration = 400.0;
    constexpr double Dt = 0.001;
    constexpr std::size_t TorqueCycles = 50;
    constexpr std::size_t JudgedCycles = 60;
    struct JobRow {
        const char* what;
        MotionJobType::Type type;
    };
    const JobRow jobs[] = {{"velocity +41.3", MotionJobType::MoveVel},
                           {"velocity -41.3", MotionJobType::MoveVel},
                           {"absolute 5 back", MotionJobType::Absolute},
                           {"relative -5", MotionJobType::Relative}};
    std::vector<std::string> failures;
    int rows = 0;
    for (const bool inverted : {false, true}) {
        DriveView view{1, 0.0, 2, 1, 2.0 * std::numbers::pi};
        view.inverted = inverted;
        view.modulo = 360.0;
        HaltingAxisOnRing rig("drive address=1 resolution=131072", view);
        ASSERT_TRUE(rig.ready);
        const double increment = rig.increment();
        StopThenJobScript& script = rig.script;
        std::deque<TorqueControlParameters> torqueRecords;
        std::deque<ChangeVelocityParameters> velocityRecords;
        std::deque<RefValueChain::PositioningParameters> positioningRecords;
        for (const JobRow& job : jobs) {
            for (const std::size_t delay : {1u, 2u, 3u, 5u, 0u}) {
                const double torque = rows % 2 == 0 ? 0.19 : -0.19;
                ++rows;
                std::ostringstream name;
                name << view << ", torque " << torque << " Nm, " << job.what << ", started "
                     << (delay > 0 ? std::to_string(delay) + " cycles after the stop" : "once the axis stands")
                     << ":";
                StopThenJobScript::Row row;
                row.kernel = &rig.system().kernel();
                row.axis = &rig.axis();
                row.torque = &torqueRecords.emplace_back(torque, 0.0);
                row.stop = &velocityRecords.emplace_back(0.0, 1000.0, 1000.0, 0.0, OperationMode::Position);
                row.jobType = job.type;
                row.torqueCycles = TorqueCycles;
                row.delay = delay;
                const double from = rig.system().positionOf(rig.axis());
                if (job.type == MotionJobType::MoveVel) {
                    row.job = &velocityRecords.emplace_back(job.what[9] == '+' ? 41.3 : -41.3, Acceleration,
                                                            Acceleration, 0.0, OperationMode::Position);
                } else {
                    // Back by 5 from where the torque job will have taken the axis: some units on
                    // in the torque's direction.
                    RefValueChain::PositioningParameters& record = positioningRecords.emplace_back();
                    const bool relative = job.type == MotionJobType::Relative;
                    const double target =
                        relative ? -5.0 : std::fmod(from + (torque > 0.0 ? 2.0 : -2.0) - 5.0 + 720.0, 360.0);
                    record.setParameters(RefValueChain::TargetPositionDescription(relative, target),
                                         RefValueChain::MotionAlgorithmMovementParameters(0, 41.3, Acceleration,
                                                                                          Acceleration, 0.0),
                                         RefValueChain::MovementDirection::ShortestWay);
                    row.job = &record;
                }
                script.arm(rig.system().ring(), rig.motion(), row);
                ASSERT_TRUE(rig.system().waitInRingTime(
                    [&] { return script.count() >= TorqueCycles + 20 + JudgedCycles; }, 20s));
                ASSERT_TRUE(rig.system().waitInRingTime(
                    [&] {
                        return script.count() >= StopThenJobScript::Capacity ||
                               (script[script.count() - 1].jobState != JobState::idle &&
                                script.count() >= TorqueCycles + 40 + JudgedCycles);
                    },
                    20s));
                script.disarm();

                std::ostringstream faults;
                const std::size_t n = script.count();
                std::size_t takeover = n;
                for (std::size_t i = TorqueCycles; i < n && takeover == n; ++i) {
                    const JobState::Type state = script[i].jobState;
                    if (state == JobState::executing || state == JobState::steady || state == JobState::done) {
                        takeover = i;
                    }
                }
                if (script.refusedWith() != 0 || script.job() == nullptr || takeover == n) {
                    faults << " the buffered job never took over (refused with " << script.refusedWith() << ");";
                } else {
                    const StopThenJobScript::Sample& end = script[takeover - 1];
                    if (std::fabs(std::remainder(end.setPosition - end.actualPosition, 360.0)) >
                        increment * (1.0 + 1e-9)) {
                        faults << " the stop ends at " << end.setPosition << " with the drive at "
                               << end.actualPosition << ";";
                    }
                    bool faulted = false;
                    for (std::size_t k = 1; k <= JudgedCycles && takeover + k - 1 < n && !faulted; ++k) {
                        const StopThenJobScript::Sample& now = script[takeover + k - 1];
                        const StopThenJobScript::Sample& before = script[takeover + k - 2];
                        const double stepBound = Acceleration * static_cast<double>(k) * Dt * Dt * (1.0 + 1e-9) + 1e-9;
                        const double velocityBound = Acceleration * static_cast<double>(k) * Dt * (1.0 + 1e-9) + 1e-9;
                        const double step = std::remainder(now.setPosition - before.setPosition, 360.0);
                        const std::int64_t gap = distance(now.command, now.feedback);
                        const double gapBound =
                            Acceleration * static_cast<double>(k + 1) * Dt * Dt / increment + 2.0;
                        if (std::fabs(step) > stepBound) {
                            faults << " its step " << k << " is " << step << " (bound " << stepBound << ");";
                            faulted = true;
                        } else if (std::fabs(now.setVelocity) > velocityBound) {
                            faults << " its velocity after " << k << " cycles is " << now.setVelocity << " (bound "
                                   << velocityBound << ");";
                            faulted = true;
                        } else if (static_cast<double>(gap) > gapBound) {
                            faults << " the drive is commanded " << gap << " increments from its feedback in cycle "
                                   << k << " (ring cycle " << now.ringCycle << ", bound " << gapBound << ");";
                            faulted = true;
                        }
                    }
                }
                if (!faults.str().empty()) {
                    failures.push_back(name.str() + faults.str());
                }
                // Back to rest for the next row: a running velocity job is stopped.
                if (job.type == MotionJobType::MoveVel) {
                    rig.startStop();
                }
                ASSERT_TRUE(rig.system().waitInRingTime(
                    [&] {
                        return rig.system().stateOf(rig.axis()) == PlcState::Standstill &&
                               !rig.system().asPlc([&] { return rig.axis().isActiveJobDifferentToIdleJob(); });
                    },
                    20s));
            }
        }
    }
    EXPECT_TRUE(failures.empty()) << TestCommon::rowFailures(failures, rows);
}

// A stop after a torque job on a modulo axis whose position wraps in one of the cycles around
// the drive's halt: in the last cycle under torque, in the halt's last moving cycle (which,
// from a low speed, is the one in which the drive reports its halt) or in the cycle before it.
// Periods below and above a revolution of the drive, inverted and not; nothing, a velocity job
// or a relative move buffered behind the stop. A dry run finds the cycles of the halt; each
// row then sets the axis's position so that the period's end lies in the middle of the target
// cycle's step. Judged on every ring cycle from the drive's halt on: the drive is commanded
// and moves by no more than a cycle's travel (a wrap that reached the drive as movement would
// send it a whole period away), and the wrap fell where it was aimed.
TEST(DriveHaltOnRing, AStopAfterATorqueJobOnAModuloAxisReleasesTheDriveWhereItStandsWhereverThePositionWraps)
{
    constexpr double Dt = 0.00025;
    constexpr std::size_t TorqueCycles = 160;
    constexpr std::size_t WatchedCycles = TorqueCycles + 60;
    // The buffered jobs' speed, in revolutions a second.
    constexpr double JobSpeed = 0.2;
    struct SetUp {
        double unitsPerRevolution;
        std::uint32_t gearIn;
        std::uint32_t gearOut;
        bool inverted;
        double period;
        double torque; // Nm
    };
    // A revolution of the drive is unitsPerRevolution * gearIn / gearOut units. Under the small
    // torques the drive stands within a cycle of its halt.
    const SetUp setUps[] = {{2.0 * std::numbers::pi, 4, 5, false, 0.64504, 0.03},
                            {2.0 * std::numbers::pi, 4, 5, true, 0.64504, -0.03},
                            {1.0, 1, 2, false, 1.0, 0.04},
                            {360.0, 2, 1, true, 360.0, -0.04},
                            {360.0, 1, 3, false, 360.0, 0.5},
                            {1.0, 1, 1, true, 0.64504, -0.5}};
    struct Behind {
        const char* what;
        MotionJobType::Type type;
    };
    const Behind behind[] = {{"nothing", MotionJobType::Idle},
                             {"a velocity job", MotionJobType::MoveVel},
                             {"a relative move", MotionJobType::Relative}};
    std::vector<std::string> failures;
    int rows = 0;
    for (const SetUp& setUp : setUps) {
        DriveView view{1, 0.0, setUp.gearIn, setUp.gearOut, setUp.unitsPerRevolution};
        view.inverted = setUp.inverted;
        view.modulo = setUp.period;
        HaltingAxisOnRing rig("drive address=1 resolution=131072", view, "ring cycle=250us clock=master");
        ASSERT_TRUE(rig.ready);
        const double period = setUp.period;
        const double revolution = setUp.unitsPerRevolution * setUp.gearIn / setUp.gearOut;
        StopThenJobScript& script = rig.script;
        std::deque<TorqueControlParameters> torqueRecords;
        std::deque<ChangeVelocityParameters> velocityRecords;
        std::deque<RefValueChain::PositioningParameters> positioningRecords;
        // One row from Standstill, back to Standstill; false when the axis does not get there.
        const auto runRow = [&](MotionJobType::Type type) {
            StopThenJobScript::Row row;
            row.kernel = &rig.system().kernel();
            row.axis = &rig.axis();
            row.torque = &torqueRecords.emplace_back(setUp.torque, 0.0);
            row.stop = &velocityRecords.emplace_back(0.0, 1000.0 * revolution, 1000.0 * revolution, 0.0,
                                                     OperationMode::Position);
            row.torqueCycles = TorqueCycles;
            row.delay = 0;
            row.jobType = type;
            if (type == MotionJobType::MoveVel) {
                row.job = &velocityRecords.emplace_back(JobSpeed * revolution, 50.0 * revolution, 50.0 * revolution,
                                                        0.0, OperationMode::Position);
            } else if (type == MotionJobType::Relative) {
                RefValueChain::PositioningParameters& record = positioningRecords.emplace_back();
                record.setParameters(RefValueChain::TargetPositionDescription(true, -0.01 * revolution),
                                     RefValueChain::MotionAlgorithmMovementParameters(
                                         0, JobSpeed * revolution, 50.0 * revolution, 50.0 * revolution, 0.0),
                                     RefValueChain::MovementDirection::ShortestWay);
                row.job = &record;
            }
            script.arm(rig.system().ring(), rig.motion(), row);
            const bool watched = rig.system().waitInRingTime([&] { return script.count() >= WatchedCycles; }, 20s);
            script.disarm();
            if (type == MotionJobType::MoveVel) {
                rig.startStop();
            }
            return watched && rig.system().waitInRingTime(
                                  [&] {
                                      return rig.system().stateOf(rig.axis()) == PlcState::Standstill &&
                                             !rig.system().asPlc([&] { return rig.axis().isActiveJobDifferentToIdleJob(); });
                                  },
                                  20s);
        };

        // The dry run: where the axis goes, unwrapped, and the halt's cycles.
        rig.system().asPlc([&] { rig.axis().setHomed(0.0); });
        ASSERT_TRUE(runRow(MotionJobType::Idle));
        std::vector<double> moved(script.count(), 0.0);
        std::size_t last = 0;
        for (std::size_t i = 1; i < script.count(); ++i) {
            const double step = std::remainder(script[i].setPosition - script[i - 1].setPosition, period);
            moved[i] = moved[i - 1] + step;
            if (i > TorqueCycles && step != 0.0 && (script[i].control & ControlRun) == 0) {
                last = i;
            }
        }
        ASSERT_GT(last, TorqueCycles) << "the axis never moved while its drive halted in the dry run";
        // Under torque, the drive's largest step and the buffered job's, in increments a cycle.
        std::int64_t travel = 0;
        for (std::size_t i = 1; i <= TorqueCycles; ++i) {
            travel = std::max(travel, distance(script[i].feedback, script[i - 1].feedback));
        }
        travel = std::max(travel, static_cast<std::int64_t>(std::ceil(JobSpeed * IncrementsPerRevolution * Dt))) + 2;

        for (const Behind& job : behind) {
            for (const std::size_t target : std::set<std::size_t>{TorqueCycles - 1, last - 1, last}) {
                if (moved[target] == moved[target - 1]) {
                    continue;
                }
                ++rows;
                const double middle = 0.5 * (moved[target - 1] + moved[target]);
                const double start = std::fmod(std::fmod(-middle, period) + period, period);
                std::ostringstream name;
                name << view << ", torque " << setUp.torque << " Nm, " << job.what << " behind the stop, the wrap aimed "
                     << (target == last ? "at the halt's last moving cycle"
                                        : target == last - 1 ? "at the cycle before it" : "at the last cycle under torque")
                     << ":";
                rig.system().asPlc([&] { rig.axis().setHomed(start); });
                ASSERT_TRUE(runRow(job.type));
                std::ostringstream faults;
                std::size_t wrapped = 0;
                bool halted = false;
                for (std::size_t i = TorqueCycles - 1; i < script.count() && faults.str().empty(); ++i) {
                    if (wrapped == 0 && std::fabs(script[i].setPosition - script[i - 1].setPosition) > 0.5 * period) {
                        wrapped = i;
                    }
                    // Under torque the drive takes no position command: it is judged from its
                    // halt on.
                    halted = halted || (script[i].control & ControlRun) == 0;
                    const std::int64_t asked = distance(script[i].command, script[i - 1].feedback);
                    const std::int64_t step = distance(script[i].feedback, script[i - 1].feedback);
                    if (halted && (asked > travel || step > travel)) {
                        faults << " in ring cycle " << script[i].ringCycle << " (" << i - TorqueCycles
                               << " cycles after the stop) the drive at " << script[i - 1].feedback
                               << " is commanded to " << script[i].command << " and moves to " << script[i].feedback
                               << " (bound " << travel << " increments);";
                    }
                }
                if (wrapped != target) {
                    faults << " the position wrapped "
                           << (wrapped == 0 ? std::string("never")
                                            : std::to_string(static_cast<std::int64_t>(wrapped) -
                                                             static_cast<std::int64_t>(target)) +
                                                  " cycles from where it was aimed")
                           << ";";
                }
                if (!faults.str().empty()) {
                    failures.push_back(name.str() + faults.str());
                }
            }
        }
    }
    EXPECT_TRUE(failures.empty()) << TestCommon::rowFailures(failures, rows);
}

// A homing that a stop takes over while one of its parameter requests waits on the drive's
// service channel, again and again on a drive that stays: the homing never fetches the
// request's result, so each such request must free its place on the channel as it ends. More
// of them than the places a non-blocking request may take, each homing still gets its requests
// through, and so does a PLC's non-blocking read on the drive afterwards.
TEST(HomingRequestsOnRing, HomingsStoppedWhileARequestWaitsLeaveTheDrivesServiceChannelFree)
{
    using RefValueChain::DriveBasedHomingJob;
    using RefValueChain::HomingTorqueJob;
    struct Row {
        const char* what;
        bool torque;
        // Under the kernel's lock: the homing has a parameter request on its way.
        bool (*waiting)(MotionJobIf&);
    };
    const Row rows[] = {
        {"torque homing", true,
         [](MotionJobIf& job) {
             return dynamic_cast<HomingTorqueJob&>(job).getHomingTorqueState() == HomingTorqueJob::WaitForRequest;
         }},
        {"drive-based homing writing its home position", false,
         [](MotionJobIf& job) { return dynamic_cast<DriveBasedHomingJob&>(job).getStep() == DriveBasedHomingJob::WaitForWrite; }},
    };
    // More than the 16 places a non-blocking request may take on a slave.
    constexpr int Stops = 20;
    const RefValueChain::HomingTorqueMovementParameters movement = SystemTest::torqueHomingAgainstNoBlock();
    std::vector<std::string> failures;
    for (const Row& row : rows) {
        HaltingAxisOnRing rig("drive address=1 resolution=131072 kv=50");
        ASSERT_TRUE(rig.ready) << row.what;
        std::ostringstream faults;
        int caught = 0;
        // A request waits a few of the ring's cycles; a test the host keeps from running then
        // sees the homing only once it has ended. Such a homing is no fault and shows nothing,
        // and another one is started; a homing never caught in many is a fault.
        int missed = 0;
        constexpr int Misses = 5 * Stops;
        for (int i = 0; caught < Stops && missed <= Misses; ++i) {
            // A homing is refused while the axis still restores what the one before changed.
            MotionJobIf* homing = nullptr;
            const bool started = rig.system().waitInRingTime(
                [&] {
                    try {
                        homing = row.torque ? rig.startTorqueHoming(0.0, movement) : rig.startDriveBasedHoming(0.0);
                    } catch (...) {
                        homing = nullptr;
                    }
                    return homing != nullptr;
                },
                10s);
            if (!started) {
                faults << " homing " << i << " was never accepted;";
                break;
            }
            bool ended = false;
            MotionJobIf* stop = nullptr;
            (void)rig.system().waitInRingTime(
                [&] {
                    stop = rig.startStopWhen([&] {
                        const JobState::Type state = homing->getState();
                        ended = state == JobState::done || state == JobState::aborted || state == JobState::error;
                        return state == JobState::executing && row.waiting(*homing);
                    });
                    return stop != nullptr || ended;
                },
                10s);
            if (stop == nullptr) {
                if (!ended) {
                    faults << " homing " << i << " neither ended nor was caught with a request waiting;";
                    break;
                }
                ++missed;
                continue;
            }
            ++caught;
            if (!rig.system().waitInRingTime([&] { return rig.system().stateOf(*stop) == JobState::done; }, 10s)) {
                faults << " the stop after homing " << i << " never brought the axis to standstill;";
                break;
            }
        }
        // As a PLC reads a drive parameter without blocking, and fetches the result.
        std::uint16_t words[2] = {0, 0};
        const auto aspect = rig.system().devices().getAsyncBusCommunicationAspectByHandle(rig.handle());
        const DeviceAPI::AsyncBusCommunicationResult placed = aspect->readAsyncDataNonBlocking(
            Sercos::IDN::CtrlIMax.getIdnNumber(), DeviceAPI::BusParameterElement::OperationData, words, sizeof(words[0]));
        if (placed.first != DeviceAPI::DeviceApiResult::RequestPending) {
            faults << " after " << caught << " homings stopped with a request waiting, a PLC's non-blocking read is refused with "
                   << placed.first << ";";
        } else {
            DeviceAPI::DeviceApiResult::Type fetched = DeviceAPI::DeviceApiResult::RequestPending;
            (void)rig.system().waitInRingTime(
                [&] {
                    fetched = aspect->readAsyncBusCommunicationResult(placed.second);
                    return fetched != DeviceAPI::DeviceApiResult::RequestPending;
                },
                10s);
            if (fetched != DeviceAPI::DeviceApiResult::Success || words[0] != 1000) {
                faults << " the PLC's read ended with " << fetched << " and read " << words[0] << ";";
            }
        }
        // A PLC that aborts its request and fetches its result afterwards leaves nothing behind
        // either: its slot is free again once the aborted request has ended on the channel.
        for (int i = 0; i < Stops && faults.str().empty(); ++i) {
            DeviceAPI::AsyncBusCommunicationResult aborted{};
            if (!rig.system().waitInRingTime(
                    [&] {
                        aborted = aspect->readAsyncDataNonBlocking(Sercos::IDN::CtrlIMax.getIdnNumber(),
                                                                   DeviceAPI::BusParameterElement::OperationData,
                                                                   words, sizeof(words[0]));
                        return aborted.first != DeviceAPI::DeviceApiResult::ServiceChannelQueueFull;
                    },
                    2s) ||
                aborted.first != DeviceAPI::DeviceApiResult::RequestPending) {
                faults << " the PLC's read " << i << " after aborting and fetching the ones before is refused with "
                       << aborted.first << ";";
                break;
            }
            aspect->abortAsyncBusCommunicationRequestCauseOfTimeout(aborted.second);
            DeviceAPI::DeviceApiResult::Type fetched = DeviceAPI::DeviceApiResult::RequestPending;
            (void)rig.system().waitInRingTime(
                [&] {
                    fetched = aspect->readAsyncBusCommunicationResult(aborted.second);
                    return fetched != DeviceAPI::DeviceApiResult::RequestPending;
                },
                10s);
            if (fetched != DeviceAPI::DeviceApiResult::RequestTimedOut) {
                faults << " the PLC's aborted read ended with " << fetched << ";";
            }
        }
        if (caught < 17) {
            faults << " only " << caught << " of " << caught + missed << " homings were caught with a request waiting;";
        }
        if (!faults.str().empty()) {
            failures.push_back(std::string(row.what) + ":" + faults.str());
        }
    }
    EXPECT_TRUE(failures.empty()) << TestCommon::rowFailures(failures, static_cast<int>(std::size(rows)));
}

} // namespace ZV_TEST_FILE_NAMESPACE
