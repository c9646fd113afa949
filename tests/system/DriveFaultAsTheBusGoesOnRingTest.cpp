// End to end on the simulated ring: an axis moving its drive in cyclic position mode (a
// positioning, a velocity job), in cyclic velocity mode or in cyclic torque mode, whose drive
// reports an error of its own or a class 1 diagnosis while the ring breaks and the bus leaves
// operation, the break placed from three ring cycles before the drive's fault to three after
// it. Judged on every ring cycle: the axis is in ErrorStop from the cycle after the later of
// the two at the latest, with the error of the fault the master saw first (the drive's when
// both come in one cycle), its job ended; it is never in a motion state while the bus is out
// of operation; the drive comes to rest. While the bus is down the PLC's halt and reset meet
// an ErrorStop as any other; once the bus is back the axis is reset and moves again.

#include "Cds/MotionInterfaceErrorSource.hpp"
#include "Cds/MotionInterfaceResults.hpp"
#include "DeviceAPI/BusAspectIf.hpp"
#include "DeviceAPI/Drives/DriveIf.hpp"
#include "RTMotionProcess/RealTimeMotionEventManager.hpp"
#include "RefValueChain/Algorithms/ChangeVelocityParameters.hpp"
#include "RefValueChain/Algorithms/PositioningParameters.hpp"
#include "RefValueChain/Algorithms/TorqueControlParameters.hpp"
#include "Sercos/IDN.hpp"
#include "SercosSim/Fault.hpp"
#include "system/CycleSamples.hpp"
#include "system/DriveHaltJudgement.hpp"
#include "system/DriveSlaveCycle.hpp"
#include "system/SercosRingSystem.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <deque>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "common/RowFailures.hpp"
#include "common/TestFileScope.hpp"

namespace ZV_TEST_FILE_NAMESPACE {

using namespace std::chrono_literals;
using RefValueChain::AxisIf;
using RefValueChain::JobState;
using RefValueChain::MotionJobIf;
using RefValueChain::MotionJobParameter;
using RefValueChain::MotionJobType;
using RefValueChain::OperationMode;
using SystemTest::Phase;
using SystemTest::PlcState;
using SystemTest::DriveHalt::distance;
using Results = Cds::MotionInterfaceResults;
using Source = Cds::MotionInterfaceErrorSource;

constexpr double IncrementsPerRevolution = 131072.0;
constexpr double UnitsPerRevolution = 360.0;
constexpr double IncrementsPerUnit = IncrementsPerRevolution / UnitsPerRevolution;
constexpr const char* RingLine = "ring cycle=250us clock=master";
constexpr double Dt = 0.00025;
// Motion cycles from a row's start to the cycle that places its faults: every mode is at
// speed by then. The drive's fault comes Lead ring cycles later, the break up to three before
// or after it.
constexpr std::size_t RunUpCycles = 240;
constexpr std::uint64_t Lead = 4;
constexpr int Spread = 3;
// Ring cycles watched after the later fault before the PLC's halt and reset, and after them.
constexpr std::size_t DownCycles = 60;
constexpr std::size_t AfterTheResetCycles = 40;

enum class Mode { cspMove, cspVelocity, csv, cst };

const char* name(Mode mode)
{
    switch (mode) {
    case Mode::cspMove:
        return "CSP positioning";
    case Mode::cspVelocity:
        return "CSP velocity job";
    case Mode::csv:
        return "CSV velocity job";
    case Mode::cst:
        return "CST 0.3 Nm";
    }
    return "?";
}

// What the drive did in one ring cycle and what the axis showed at the end of the motion
// cycle that took that ring cycle's telegrams.
struct Sample : SystemTest::DriveSlaveCycle {
    bool busInOperation = true;
    PlcState::Type state = PlcState::Disabled;
    Cds::MotionInterfaceResults::Type error = Results::NoError;
    Cds::MotionInterfaceErrorSource::Type source = Source::NoErrorSource;
    JobState::Type job = JobState::idle;
};

// The motion task's side of a row: at the end of each motion cycle, counted from arm(), the
// row's job started at once, both faults placed on the ring's cycles after RunUpCycles, and a
// sample of the drive on the ring and of the axis.
class MeetingScript : public SystemTest::CycleSamples<Sample, 2048> {
public:
    struct Row {
        RefValueChain::RefValueChainFacadeIf* kernel = nullptr;
        Sercos::Master::SercosMasterFacadeIf* master = nullptr;
        SercosSim::Ring* ring = nullptr;
        AxisIf* axis = nullptr;
        MotionJobType::Type jobType = MotionJobType::MoveVel;
        const RefValueChain::MotionAlgorithmParameters* job = nullptr;
        SercosSim::FaultKind driveFault = SercosSim::FaultKind::driveError;
        // The break's ring cycle less the drive fault's.
        int breakAfter = 0;
    };

    void arm(const Row& row)
    {
        armWith([&] {
            row_ = row;
            started_ = nullptr;
            refusedWith_ = 0;
            driveFaultFrom_ = 0;
        });
    }
    // Read once disarmed.
    MotionJobIf* started() const { return started_; }
    std::int32_t refusedWith() const { return refusedWith_; }
    std::uint64_t driveFaultFrom() const { return driveFaultFrom_; }
    std::uint64_t breakFrom() const { return driveFaultFrom_ + static_cast<std::uint64_t>(row_.breakAfter); }

private:
    void take(Sample& sample, std::size_t cycle) override
    {
        SercosSim::Ring& ring = *row_.ring;
        if (cycle == RunUpCycles) {
            // The ring runs its next cycle after this motion cycle's end, on this task.
            driveFaultFrom_ = ring.cycle() + 1 + Lead;
            SercosSim::Fault drive;
            drive.kind = row_.driveFault;
            drive.fromCycle = driveFaultFrom_;
            drive.cycles = 1;
            ring.injectFault(0, drive);
            SercosSim::Fault open;
            open.kind = SercosSim::FaultKind::lineBreak;
            open.fromCycle = breakFrom();
            open.cycles = 0;
            ring.injectFault(0, open);
        }
        static_cast<SystemTest::DriveSlaveCycle&>(sample) = SystemTest::lastCycleOf(ring, 0);
        sample.busInOperation = row_.master->isBusCommunicationInOperational();
        SystemTest::asPlcTask(*row_.kernel, [&] {
            if (cycle == 0) {
                try {
                    MotionJobParameter parameter(row_.jobType, row_.job);
                    started_ = row_.kernel->createMotionJob(parameter);
                    row_.axis->startJob(started_, RefValueChain::Axis::BufferMode::Aborting, 0.0);
                } catch (const Util::Exception& e) {
                    refusedWith_ = e.getErrorNumber();
                }
            }
            sample.state = row_.axis->getCurrentStateEnum();
            sample.error = row_.axis->getAxisErrorID();
            sample.source = row_.axis->getAxisErrorSource();
            sample.job = started_ != nullptr ? started_->getState() : JobState::idle;
        });
    }

    Row row_;
    MotionJobIf* started_ = nullptr;
    std::int32_t refusedWith_ = 0;
    std::uint64_t driveFaultFrom_ = 0;
};

// One drive at topological address 1 with its velocity and torque commands mapped, 131072
// increments and 360 units a revolution, and a coordinate axis on it, powered and homed in
// CP4.
class MeetingRig {
public:
    MeetingRig() : system_("drive address=1 resolution=131072\n", FacadeController::defaultBuilders(), RingLine)
    {
        system_.cycleEvents().end.registerForEvent(script, 60000);
        if (!system_.start()) {
            return;
        }
        handle_ = system_.createDriveForEveryMode(1, IncrementsPerRevolution, UnitsPerRevolution);
        axis_ = &system_.createAxisOn(handle_);
        if (!system_.reach(Phase::Cp4) || !system_.powerAndHome(handle_, *axis_)) {
            return;
        }
        ready = true;
    }
    ~MeetingRig() { script.disarm(); }

    AxisIf& axis() { return *axis_; }
    SystemTest::SercosRingSystem& system() { return system_; }

    MeetingScript::Row row(Mode mode, SercosSim::FaultKind driveFault, int breakAfter)
    {
        MeetingScript::Row row;
        row.kernel = &system_.kernel();
        row.master = &system_.master();
        row.ring = &system_.ring();
        row.axis = axis_;
        row.driveFault = driveFault;
        row.breakAfter = breakAfter;
        switch (mode) {
        case Mode::cspMove:
            row.jobType = MotionJobType::Relative;
            row.job = &positioning(3600.0);
            break;
        case Mode::cspVelocity:
        case Mode::csv:
            row.jobType = MotionJobType::MoveVel;
            row.job = &velocityRecords_.emplace_back(mode == Mode::csv ? -720.0 : 720.0, 36000.0, 36000.0, 0.0,
                                                     mode == Mode::csv ? OperationMode::Velocity
                                                                       : OperationMode::Position);
            break;
        case Mode::cst:
            row.jobType = MotionJobType::TorqueControl;
            row.job = &torqueRecords_.emplace_back(0.3, 0.0);
            break;
        }
        return row;
    }

    // As the PLC starts a job: the job, or nothing with the code it was refused with.
    MotionJobIf* start(MotionJobType::Type type, const RefValueChain::MotionAlgorithmParameters& record,
                       std::int32_t& refusedWith)
    {
        return system_.asPlc([&]() -> MotionJobIf* {
            MotionJobParameter parameter(type, &record);
            MotionJobIf* const job = system_.kernel().createMotionJob(parameter);
            jobs_.push_back(job);
            try {
                axis_->startJob(job, RefValueChain::Axis::BufferMode::Aborting, 0.0);
            } catch (const Util::Exception& e) {
                refusedWith = e.getErrorNumber();
                return nullptr;
            }
            return job;
        });
    }
    const RefValueChain::ChangeVelocityParameters& halt()
    {
        return velocityRecords_.emplace_back(0.0, 36000.0, 36000.0, 0.0, OperationMode::Position);
    }
    const RefValueChain::PositioningParameters& positioning(double distance)
    {
        RefValueChain::PositioningParameters& record = positioningRecords_.emplace_back();
        record.setParameters(RefValueChain::TargetPositionDescription(true, distance),
                             RefValueChain::MotionAlgorithmMovementParameters(0, 720.0, 36000.0, 36000.0, 0.0),
                             RefValueChain::MovementDirection::Positive);
        return record;
    }

    // The faults cleared and the bus back in CP4; false when it does not come back.
    bool busBack()
    {
        system_.ring().clearAllFaults();
        return system_.reach(Phase::Nrt) && system_.reach(Phase::Cp4);
    }
    // The drive's diagnosis reset, the axis reset until it stands; false when it does not.
    bool resetToStandstill()
    {
        system_.devices().getBusAspectByHandle(handle_)->resetBusDeviceDiagnosis();
        return system_.waitInRingTime(
            [&] {
                return system_.asPlc([&] {
                    if (axis_->getCurrentStateEnum() == PlcState::ErrorStop) {
                        axis_->startReset();
                    }
                    return axis_->getCurrentStateEnum() == PlcState::Standstill && !axis_->isActiveJobDifferentToIdleJob();
                });
            },
            20s);
    }
    // The PLC lets go of the jobs it made.
    void markJobsForDeletion(MotionJobIf* scripted)
    {
        if (scripted != nullptr) {
            jobs_.push_back(scripted);
        }
        system_.asPlc([&] {
            for (MotionJobIf* job : jobs_) {
                system_.kernel().markJobForDeletion(job);
            }
        });
        jobs_.clear();
    }

    bool ready = false;
    // Before the module, whose motion task calls it until the module is gone.
    MeetingScript script;

private:
    SystemTest::SercosRingSystem system_;
    std::uint32_t handle_ = 0;
    AxisIf* axis_ = nullptr;
    std::vector<MotionJobIf*> jobs_;
    // The records live as long as the module, which sweeps the jobs built from them.
    std::deque<RefValueChain::ChangeVelocityParameters> velocityRecords_;
    std::deque<RefValueChain::TorqueControlParameters> torqueRecords_;
    std::deque<RefValueChain::PositioningParameters> positioningRecords_;
};

bool isMotionState(PlcState::Type state) { return state != PlcState::ErrorStop && state != PlcState::Disabled; }

// The samples of one row up to the PLC's halt and reset and after them: its faults, empty when
// it passes.
std::string judgeRow(const MeetingScript& script, int breakAfter, double errorDeceleration)
{
    std::ostringstream faults;
    const std::size_t n = script.count();
    if (script.refusedWith() != 0) {
        faults << " the job was refused with " << script.refusedWith() << ";";
    }
    const std::uint64_t earlier = std::min(script.driveFaultFrom(), script.breakFrom());
    const std::uint64_t later = std::max(script.driveFaultFrom(), script.breakFrom());
    std::size_t first = n;
    for (std::size_t i = 1; i < n && first == n; ++i) {
        if (script[i].ringCycle >= earlier) {
            first = i;
        }
    }
    if (first == n || script[n - 1].ringCycle <= later + 1) {
        return faults.str() + " the faults were not watched;";
    }
    // The axis in ErrorStop within a cycle of the later fault, with the error of the fault
    // seen first, and so on; never a motion state with the bus out of operation.
    std::size_t stopped = n;
    for (std::size_t i = first; i < n; ++i) {
        const Sample& s = script[i];
        const std::uint64_t after = s.ringCycle - earlier;
        if (stopped == n && s.state == PlcState::ErrorStop) {
            stopped = i;
        }
        if (s.ringCycle > later && s.state != PlcState::ErrorStop) {
            faults << " " << after << " ring cycles after the first fault the axis is in state " << s.state
                   << " with error " << s.error << ";";
            break;
        }
        if (!s.busInOperation && isMotionState(s.state)) {
            faults << " with the bus out of operation, " << after << " ring cycles after the first fault, the axis is in"
                   << " state " << s.state << " with error " << s.error << ";";
            break;
        }
        if (s.state == PlcState::ErrorStop && s.error == Results::NoError) {
            faults << " the axis is in ErrorStop without an error " << after << " ring cycles after the first fault;";
            break;
        }
    }
    if (stopped != n) {
        const Sample& s = script[stopped];
        const Cds::MotionInterfaceResults::Type expected = breakAfter < 0 ? Results::BusIsNotOperational
                                                                          : Results::DriveError;
        if (s.error != expected || s.source != Source::McPower) {
            faults << " ErrorStop with error " << s.error << " from source " << s.source << ", not " << expected
                   << " from " << Source::McPower << ";";
        }
        if (s.job != JobState::aborted && s.job != JobState::error && s.job != JobState::done) {
            faults << " the job is in state " << s.job << " at the ErrorStop;";
        }
    }
    // The drive never speeds up from the earlier fault on and stands within its speed over
    // the axis's error deceleration after the later one.
    const auto speedAt = [&](std::size_t i) {
        const auto cycles =
            static_cast<double>(std::max<std::uint64_t>(1, script[i].ringCycle - script[i - 1].ringCycle));
        return static_cast<double>(distance(script[i].feedback, script[i - 1].feedback)) / cycles;
    };
    const double speed = speedAt(first);
    const double brake = errorDeceleration * IncrementsPerUnit * Dt * Dt;
    const auto bound = static_cast<std::uint64_t>(std::ceil(speed / brake)) + 2;
    double slowest = speed;
    bool stands = false;
    for (std::size_t i = first + 1; i < n; ++i) {
        const double now = speedAt(i);
        if (now > slowest + 1.0) {
            faults << " the drive speeds up from " << slowest << " to " << now << " increments a cycle "
                   << script[i].ringCycle - earlier << " ring cycles after the first fault;";
            break;
        }
        slowest = std::min(slowest, now);
        if (!stands && now <= 1.0) {
            stands = true;
            if (script[i].ringCycle > later + bound) {
                faults << " the drive at " << speed << " increments a cycle stands " << script[i].ringCycle - later
                       << " ring cycles after the later fault (bound " << bound << ");";
            }
        }
    }
    if (!stands) {
        faults << " the drive at " << speed << " increments a cycle never stands;";
    }
    return faults.str();
}

TEST(DriveFaultAsTheBusGoesOnRing, TheAxisStopsInErrorStopWhereverTheBreakFallsAndMovesAgainOnceTheBusIsBack)
{
    MeetingRig rig;
    ASSERT_TRUE(rig.ready);
    const double errorDeceleration = rig.system().asPlc([&] { return rig.axis().getErrorStopDeceleration(); });
    SystemTest::SercosRingSystem& system = rig.system();
    std::vector<std::string> failures;
    int rows = 0;
    for (const SercosSim::FaultKind driveFault :
         {SercosSim::FaultKind::driveError, SercosSim::FaultKind::class1Diagnosis}) {
        for (const Mode mode : {Mode::cspMove, Mode::cspVelocity, Mode::csv, Mode::cst}) {
            for (int breakAfter = -Spread; breakAfter <= Spread; ++breakAfter) {
                ++rows;
                std::ostringstream row;
                row << name(mode) << ", " << SercosSim::faultKindName(driveFault) << ", the break "
                    << (breakAfter < 0 ? -breakAfter : breakAfter) << " ring cycles "
                    << (breakAfter < 0 ? "before" : "after") << " it:";
                rig.script.arm(rig.row(mode, driveFault, breakAfter));
                const std::size_t down = RunUpCycles + Lead + Spread + DownCycles;
                ASSERT_TRUE(system.waitForRingCycles([&] { return rig.script.count() >= down; }, 100000));
                std::ostringstream faults;
                // The bus is down until the PLC brings it back: its halt and its reset meet an
                // ErrorStop without a bus, as any other.
                std::int32_t haltRefused = 0;
                const MotionJobIf* const halted = rig.start(MotionJobType::Halt, rig.halt(), haltRefused);
                if (halted != nullptr || haltRefused != Results::BusIsNotOperational) {
                    faults << " the halt with the bus down was " << (halted != nullptr ? "taken" : "refused with ")
                           << (halted != nullptr ? std::string() : std::to_string(haltRefused)) << ";";
                }
                system.asPlc([&] { rig.axis().startReset(); });
                const std::size_t reset = rig.script.count() + AfterTheResetCycles;
                ASSERT_TRUE(system.waitForRingCycles([&] { return rig.script.count() >= reset; }, 100000));
                rig.script.disarm();
                const auto [state, error, source] = system.asPlc([&] {
                    return std::tuple(rig.axis().getCurrentStateEnum(), rig.axis().getAxisErrorID(),
                                      rig.axis().getAxisErrorSource());
                });
                if (state != PlcState::ErrorStop || error != Results::BusIsNotOperational || source != Source::McPower) {
                    faults << " after a reset with the bus down the axis is in state " << state << " with error "
                           << error << " from source " << source << ";";
                }
                faults << judgeRow(rig.script, breakAfter, errorDeceleration);

                // The bus back, the axis reset: a move of 36 units reaches its target.
                const bool back = rig.busBack() && rig.resetToStandstill();
                if (!back) {
                    faults << " the axis did not come back to Standstill;";
                } else {
                    const double from = system.positionOf(rig.axis());
                    const std::int32_t driveFrom = SystemTest::lastCycleOf(system.ring(), 0).feedback;
                    std::int32_t refused = 0;
                    const MotionJobIf* const move = rig.start(MotionJobType::Relative, rig.positioning(36.0), refused);
                    const bool done = move != nullptr && system.waitInRingTime([&] { return system.stateOf(*move) == JobState::done; }, 20s);
                    const double moved = system.positionOf(rig.axis()) - from;
                    const double driveMoved =
                        static_cast<double>(distance(SystemTest::lastCycleOf(system.ring(), 0).feedback, driveFrom)) /
                        IncrementsPerUnit;
                    if (!done || std::fabs(moved - 36.0) > 1e-6 || std::fabs(driveMoved - 36.0) > 0.01) {
                        faults << " the move after the recovery " << (move == nullptr ? "was refused with " : "")
                               << (move == nullptr ? std::to_string(refused) : std::string()) << " moved the axis by "
                               << moved << " and the drive by " << driveMoved << " units;";
                    }
                }
                rig.markJobsForDeletion(rig.script.started());
                if (!faults.str().empty()) {
                    failures.push_back(row.str() + faults.str());
                }
                // The rows after one whose axis did not come back would only repeat it.
                ASSERT_TRUE(back) << TestCommon::rowFailures(failures, rows);
            }
        }
    }
    EXPECT_TRUE(failures.empty()) << TestCommon::rowFailures(failures, rows);
}

} // namespace ZV_TEST_FILE_NAMESPACE
