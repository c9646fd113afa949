// End to end on the simulated ring: a drive whose telegrams the master stops receiving while
// its axis moves it, in cyclic position mode (a positioning, a velocity job), in cyclic
// velocity mode and in cyclic torque mode of either sign. The drive's AT is lost for 3, 6 or
// 12 cycles or for good, and for contrast the drive reports an error of its own or the ring
// breaks. The drive still receives its MDT: whatever it was last commanded it would go on
// doing, while the master no longer sees it. Judged on every ring cycle from what the drive
// did: from the master's latch of the loss on its speed never grows, and it stands within
// its speed over the axis's error deceleration. Once the AT is back, the bus up again and the
// axis reset, a follower geared to the axis and a movement monitor on it never step.
//
// After a loss short enough to leave the bus in operation, the PLC resets the drive's diagnosis
// and the axis, or takes the axis off and puts a new one on the drive first: the drive is in
// touch again, and the axis, its follower and its monitor move on together. Until then no axis
// stands ready on the drive, and the monitor says that its master gives nothing valid.

#include "Cds/MotionInterfaceResults.hpp"
#include "DeviceAPI/AxisSpecificDeviceIf.hpp"
#include "DeviceAPI/BusAspectIf.hpp"
#include "DeviceAPI/Drives/DriveIf.hpp"
#include "DeviceAPI/MotionAspectIf.hpp"
#include "DeviceAPI/TopologicalAddress.hpp"
#include "RTMotionProcess/RealTimeMotionEventManager.hpp"
#include "RTMotionProcess/RealTimeMotionEvents.hpp"
#include "RefValueChain/Algorithms/BasicGearRatioParameters.hpp"
#include "RefValueChain/Algorithms/ChangeVelocityParameters.hpp"
#include "RefValueChain/Algorithms/LinearFollowingMotionParameters.hpp"
#include "RefValueChain/Algorithms/PositioningParameters.hpp"
#include "RefValueChain/Algorithms/TorqueControlParameters.hpp"
#include "RefValueChain/Axis/AxisMovementMonitor.hpp"
#include "Sercos/IDN.hpp"
#include "SercosSim/Fault.hpp"
#include "system/CycleSamples.hpp"
#include "system/DriveSlaveCycle.hpp"
#include "system/SercosRingSystem.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <deque>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "common/RowFailures.hpp"
#include "common/TestFileScope.hpp"

namespace ZV_TEST_FILE_NAMESPACE {

using namespace std::chrono_literals;
using RefValueChain::AxisIf;
using RefValueChain::ChangeVelocityParameters;
using RefValueChain::MotionJobIf;
using RefValueChain::MotionJobParameter;
using RefValueChain::MotionJobType;
using RefValueChain::OperationMode;
using SystemTest::Phase;
using SystemTest::PlcState;

constexpr double IncrementsPerRevolution = 131072.0;
constexpr double UnitsPerRevolution = 360.0;
constexpr double IncrementsPerUnit = IncrementsPerRevolution / UnitsPerRevolution;
// A ring of 250 us cycles: the rows take a quarter of the wall time.
constexpr const char* RingLine = "ring cycle=250us clock=master";
constexpr double Dt = 0.00025;
// Cycles from a row's start to its fault: every mode is at speed by then.
constexpr std::size_t RunUpCycles = 240;
// Cycles watched after the fault before the PLC brings the bus and the axis back, and after
// the axis is back at Standstill.
constexpr std::size_t FaultCycles = 160;
constexpr std::size_t RestingCycles = 40;
// The last cycles of a run-up after the resets, in which everything moves together.
constexpr std::size_t MovingOnJudged = 100;

// Positions in the telegram wrap round its 32 bits: differences are taken there.
std::int64_t stepBetween(std::int32_t to, std::int32_t from)
{
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(to) - static_cast<std::uint32_t>(from));
}

enum class Mode { cspMove, cspVelocity, csv, cstPositive, cstNegative };
enum class Fault { lost3, lost6, lost12, lostForGood, driveError, lineBreak };

const char* name(Mode mode)
{
    switch (mode) {
    case Mode::cspMove:
        return "CSP positioning";
    case Mode::cspVelocity:
        return "CSP velocity job";
    case Mode::csv:
        return "CSV velocity job";
    case Mode::cstPositive:
        return "CST +0.3 Nm";
    case Mode::cstNegative:
        return "CST -0.3 Nm";
    }
    return "?";
}

const char* name(Fault fault)
{
    switch (fault) {
    case Fault::lost3:
        return "AT lost 3 cycles";
    case Fault::lost6:
        return "AT lost 6 cycles";
    case Fault::lost12:
        return "AT lost 12 cycles";
    case Fault::lostForGood:
        return "AT lost for good";
    case Fault::driveError:
        return "drive error";
    case Fault::lineBreak:
        return "line break";
    }
    return "?";
}

bool losesTheAt(Fault fault) { return fault != Fault::driveError && fault != Fault::lineBreak; }

// What the drive did in one ring cycle and what the axis, its follower and its monitor
// handed out in the motion cycle after it.
struct Sample : SystemTest::DriveSlaveCycle {
    bool lostTouch = false;
    PlcState::Type state = PlcState::Disabled;
    PlcState::Type followerState = PlcState::Disabled;
    double axisPosition = 0.0;
    double followerPosition = 0.0;
    double monitorPosition = 0.0;
    double monitorVelocity = 0.0;
    std::uint32_t monitorResult = 0;
};

// The motion task's side of a row: at the end of each motion cycle, counted from arm(), the
// row's PLC calls in their exact cycles (the follower's gear and the axis's job at once, the
// fault after RunUpCycles), and a sample of the drive on the ring, of the axis, its follower
// and its monitor. Room is taken before it is armed.
class LossScript : public SystemTest::CycleSamples<Sample, 8192> {
public:
    struct Row {
        RefValueChain::RefValueChainFacadeIf* kernel = nullptr;
        SercosSim::Ring* ring = nullptr;
        DeviceAPI::AxisSpecificDeviceIf* drive = nullptr;
        AxisIf* axis = nullptr;
        AxisIf* follower = nullptr;
        RefValueChain::AxisMovementMonitor* monitor = nullptr;
        MotionJobType::Type jobType = MotionJobType::MoveVel;
        const RefValueChain::MotionAlgorithmParameters* job = nullptr;
        const RefValueChain::MotionAlgorithmParameters* gear = nullptr;
        SercosSim::Fault fault;
        bool withFault = true;
    };

    void arm(const Row& row)
    {
        armWith([&] {
            row_ = row;
            refusedWith_ = 0;
            faultFrom_ = 0;
        });
    }
    // Read once disarmed.
    std::int32_t refusedWith() const { return refusedWith_; }
    std::uint64_t faultFrom() const { return faultFrom_; }

private:
    void take(Sample& sample, std::size_t cycle) override
    {
        SercosSim::Ring& ring = *row_.ring;
        if (cycle == RunUpCycles && row_.withFault) {
            faultFrom_ = ring.injectFaultFromNextCycle(0, row_.fault);
        }
        static_cast<SystemTest::DriveSlaveCycle&>(sample) = SystemTest::lastCycleOf(ring, 0);
        sample.lostTouch = row_.drive->isCommunicationToDeviceLost();
        SystemTest::asPlcTask(*row_.kernel, [&] {
            const auto start = [&](AxisIf& axis, MotionJobType::Type type,
                                   const RefValueChain::MotionAlgorithmParameters* record) {
                MotionJobParameter parameter(type, record);
                axis.startJob(row_.kernel->createMotionJob(parameter), RefValueChain::Axis::BufferMode::Aborting, 0.0);
            };
            try {
                if (cycle == 0 && row_.job != nullptr) {
                    start(*row_.follower, MotionJobType::Gear, row_.gear);
                    start(*row_.axis, row_.jobType, row_.job);
                }
            } catch (const Util::Exception& e) {
                refusedWith_ = e.getErrorNumber();
            }
            sample.state = row_.axis->getCurrentStateEnum();
            sample.followerState = row_.follower->getCurrentStateEnum();
            sample.axisPosition = row_.axis->getCurrentPosition();
            sample.followerPosition = row_.follower->getCurrentPosition();
            sample.monitorPosition = row_.monitor->getCurrentPosition();
            sample.monitorVelocity = row_.monitor->getCurrentVelocity();
            sample.monitorResult = row_.monitor->getResult();
        });
    }

    Row row_;
    std::int32_t refusedWith_ = 0;
    std::uint64_t faultFrom_ = 0;
};

// One drive at topological address 1 with its velocity and torque commands mapped, 131072
// increments and 360 units a revolution; a coordinate axis on it, a coordinate axis without a
// drive to gear to it and a movement monitor on it; both axes powered in CP4.
class LossRig {
public:
    LossRig() : system_("drive address=1 resolution=131072\n", FacadeController::defaultBuilders(), RingLine)
    {
        system_.cycleEvents().end.registerForEvent(script, 60000);
        if (!system_.start()) {
            return;
        }
        DeviceAPI::DeviceFacadeIf& devices = system_.devices();
        handle_ = system_.createDriveForEveryMode(1, IncrementsPerRevolution, UnitsPerRevolution);
        drive_ = devices.getAxisSpecificDeviceByHandle(handle_);
        axis_ = &system_.createAxisOn(handle_);
        system_.asPlc([&] {
            follower_ = system_.kernel().createAxis(RefValueChain::Axes::CoordinateAxis);
            monitor_ = system_.kernel().axisMovementMonitorCreate();
        });
        if (!system_.reach(Phase::Cp4)) {
            return;
        }
        system_.asPlc([&] { follower_->setPowerState(true); });
        if (!system_.powerAndHome(handle_, *axis_)) {
            return;
        }
        system_.asPlc([&] { monitor_->connectToMaster(axis_); });
        ready = true;
    }
    ~LossRig() { script.disarm(); }

    AxisIf& axis() { return *axis_; }
    AxisIf& follower() { return *follower_; }
    SystemTest::SercosRingSystem& system() { return system_; }

    LossScript::Row row(Mode mode, Fault fault)
    {
        LossScript::Row row;
        row.kernel = &system_.kernel();
        row.ring = &system_.ring();
        row.drive = drive_.get();
        row.axis = axis_;
        row.follower = follower_;
        row.monitor = monitor_;
        row.gear = &gearRecords_.emplace_back(axis_, RefValueChain::BasicGearRatioParameters(1, 1), 36000.0, 36000.0,
                                              0.0);
        switch (mode) {
        case Mode::cspMove: {
            RefValueChain::PositioningParameters& record = positioningRecords_.emplace_back();
            record.setParameters(RefValueChain::TargetPositionDescription(true, 3600.0),
                                 RefValueChain::MotionAlgorithmMovementParameters(0, 720.0, 36000.0, 36000.0, 0.0),
                                 RefValueChain::MovementDirection::Positive);
            row.jobType = MotionJobType::Relative;
            row.job = &record;
            break;
        }
        case Mode::cspVelocity:
        case Mode::csv:
            row.jobType = MotionJobType::MoveVel;
            row.job = &velocityRecords_.emplace_back(mode == Mode::csv ? -720.0 : 720.0, 36000.0, 36000.0, 0.0,
                                                     mode == Mode::csv ? OperationMode::Velocity
                                                                       : OperationMode::Position);
            break;
        case Mode::cstPositive:
        case Mode::cstNegative:
            row.jobType = MotionJobType::TorqueControl;
            row.job = &torqueRecords_.emplace_back(mode == Mode::cstPositive ? 0.3 : -0.3, 0.0);
            break;
        }
        switch (fault) {
        case Fault::lost3:
        case Fault::lost6:
        case Fault::lost12:
        case Fault::lostForGood:
            row.fault.kind = SercosSim::FaultKind::lostAt;
            row.fault.cycles = fault == Fault::lost3 ? 3 : fault == Fault::lost6 ? 6 : fault == Fault::lost12 ? 12 : 0;
            break;
        case Fault::driveError:
            row.fault.kind = SercosSim::FaultKind::driveError;
            row.fault.cycles = 1;
            break;
        case Fault::lineBreak:
            row.fault.kind = SercosSim::FaultKind::lineBreak;
            row.fault.cycles = 0;
            break;
        }
        return row;
    }

    // After a row: the faults cleared, the bus back in CP4, the drive's diagnosis reset, the
    // axis and its follower reset until they stand. False when they do not.
    bool recover()
    {
        system_.ring().clearAllFaults();
        if (system_.master().getActualPhase() != Phase::Cp4 || !system_.master().isBusCommunicationInOperational()) {
            if (!system_.reach(Phase::Nrt) || !system_.reach(Phase::Cp4)) {
                return false;
            }
        }
        system_.devices().getBusAspectByHandle(handle_)->resetBusDeviceDiagnosis();
        return system_.waitInRingTime(
            [&] {
                return system_.asPlc([&] {
                    for (AxisIf* axis : {axis_, follower_}) {
                        if (axis->getCurrentStateEnum() == PlcState::ErrorStop) {
                            axis->startReset();
                        }
                    }
                    // A follower whose master stayed valid follows on until the next row's
                    // gear takes over.
                    const PlcState::Type follower = follower_->getCurrentStateEnum();
                    return axis_->getCurrentStateEnum() == PlcState::Standstill &&
                           (follower == PlcState::Standstill || follower == PlcState::SynchronizedMotion) &&
                           !axis_->isActiveJobDifferentToIdleJob();
                });
            },
            20s);
    }

    // The PLC takes the axis off the drive (power off; once the drive is disabled, the axis
    // deleted) and puts a new one on it, powered, with the monitor on it. False when the
    // drive stays enabled.
    bool putANewAxisOnTheDrive()
    {
        system_.asPlc([&] { axis_->setPowerState(false); });
        if (!system_.waitInRingTime([&] { return !drive_->isEnabled(); }, 20s)) {
            return false;
        }
        system_.asPlc([&] { system_.kernel().deleteAxis(axis_); });
        axis_ = &system_.createAxisOn(handle_);
        system_.asPlc([&] {
            axis_->setPowerState(true);
            axis_->setHomed(0.0);
            monitor_->connectToMaster(axis_);
        });
        return true;
    }

    bool ready = false;
    // Before the module, whose motion task calls it until the module is gone.
    LossScript script;

private:
    SystemTest::SercosRingSystem system_;
    std::uint32_t handle_ = 0;
    DeviceAPI::DeviceUseGuard<DeviceAPI::AxisSpecificDeviceIf> drive_;
    AxisIf* axis_ = nullptr;
    AxisIf* follower_ = nullptr;
    RefValueChain::AxisMovementMonitor* monitor_ = nullptr;
    // The records live as long as the module, which sweeps the jobs built from them.
    std::deque<RefValueChain::LinearFollowingMotionParameters> gearRecords_;
    std::deque<ChangeVelocityParameters> velocityRecords_;
    std::deque<RefValueChain::TorqueControlParameters> torqueRecords_;
    std::deque<RefValueChain::PositioningParameters> positioningRecords_;
};

// The drive's speed in increments a ring cycle, between two samples.
double speedAt(const LossScript& script, std::size_t i)
{
    const auto cycles = static_cast<double>(std::max<std::uint64_t>(1, script[i].ringCycle - script[i - 1].ringCycle));
    return static_cast<double>(stepBetween(script[i].feedback, script[i - 1].feedback)) / cycles;
}

// One row: its faults, empty when it passes.
std::string judgeRow(const LossScript& script, double errorDeceleration)
{
    std::ostringstream faults;
    const std::size_t n = script.count();
    std::size_t fault = n;
    for (std::size_t i = 1; i < n && fault == n; ++i) {
        if (script[i].ringCycle >= script.faultFrom()) {
            fault = i;
        }
    }
    if (script.refusedWith() != 0) {
        faults << " a job was refused with " << script.refusedWith() << ";";
    }
    if (fault == n) {
        return faults.str() + " the fault never came;";
    }
    // From the master's latch on (for a loss the second lost telegram; for the drive's own
    // error and a broken ring the fault's first cycle), and a cycle for the MDT to bring the
    // drive what the master makes of it.
    std::size_t latch = fault;
    while (latch < n && !script[latch].lostTouch && script[latch].ringCycle < script.faultFrom() + 2) {
        ++latch;
    }
    const std::size_t from = std::min(n - 1, latch + 1);
    double speed = 0.0;
    for (std::size_t i = fault; i <= from; ++i) {
        speed = std::max(speed, std::fabs(speedAt(script, i)));
    }
    // The axis's error deceleration in increments a cycle, each cycle.
    const double brake = errorDeceleration * IncrementsPerUnit * Dt * Dt;
    const auto bound = static_cast<std::size_t>(std::ceil(speed / brake)) + 2;
    // Never faster than the slowest since the latch, by more than an increment's rounding.
    std::size_t stands = n;
    double slowest = speed;
    bool spedUp = false;
    for (std::size_t i = from + 1; i < n && script[i].ringCycle <= script.faultFrom() + FaultCycles; ++i) {
        const double now = std::fabs(speedAt(script, i));
        if (!spedUp && now > slowest + 1.0) {
            faults << " the drive speeds up from " << slowest << " to " << now << " increments a cycle in ring cycle "
                   << script[i].ringCycle << " (" << script[i].ringCycle - script.faultFrom() << " after the fault);";
            spedUp = true;
        }
        slowest = std::min(slowest, now);
        if (stands == n && now <= 1.0) {
            stands = i;
        } else if (now > 1.0) {
            stands = n;
        }
    }
    if (stands == n || stands - from > bound) {
        faults << " the drive at " << speed << " increments a cycle stands "
               << (stands == n ? std::string("never") : "after " + std::to_string(stands - from) + " cycles")
               << " (bound " << bound << ");";
    }
    // Neither the follower nor the monitor steps beyond the drive's speed up to the latch (in
    // units, and a rounding), through the fault and after the reset.
    double largestStep = 0.0;
    for (std::size_t i = 1; i <= from; ++i) {
        largestStep = std::max(largestStep, std::fabs(speedAt(script, i)) / IncrementsPerUnit);
    }
    largestStep = largestStep * 1.01 + 1e-9;
    // Back at Standstill after the reset, the drive stands where it came to rest.
    for (std::size_t i = n - RestingCycles; i < n; ++i) {
        if (std::fabs(speedAt(script, i)) > 1.0 || script[i].state != PlcState::Standstill) {
            faults << " after the reset the drive moves by " << speedAt(script, i) << " increments in ring cycle "
                   << script[i].ringCycle << " with the axis in state " << script[i].state << ";";
            break;
        }
    }
    for (std::size_t i = fault; i < n; ++i) {
        const double follower = std::fabs(script[i].followerPosition - script[i - 1].followerPosition);
        const double monitor = std::fabs(script[i].monitorPosition - script[i - 1].monitorPosition);
        if (follower > largestStep || monitor > largestStep) {
            faults << " in ring cycle " << script[i].ringCycle << " (" << script[i].ringCycle - script.faultFrom()
                   << " after the fault) the follower steps by " << follower << " and the monitor by " << monitor
                   << " (bound " << largestStep << ");";
            break;
        }
    }
    return faults.str();
}

TEST(TelegramLossOnRing, ADriveTheMasterLosesTouchWithComesToRestAndNothingThatFollowsItsAxisSteps)
{
    LossRig rig;
    ASSERT_TRUE(rig.ready);
    const double errorDeceleration = rig.system().asPlc([&] { return rig.axis().getErrorStopDeceleration(); });
    std::vector<std::string> failures;
    int rows = 0;
    for (const Mode mode : {Mode::cspMove, Mode::cspVelocity, Mode::csv, Mode::cstPositive, Mode::cstNegative}) {
        for (const Fault fault : {Fault::lost3, Fault::lost6, Fault::lost12, Fault::lostForGood, Fault::driveError,
                                  Fault::lineBreak}) {
            ++rows;
            std::ostringstream row;
            row << name(mode) << ", " << name(fault) << ":";
            rig.script.arm(rig.row(mode, fault));
            ASSERT_TRUE(
                rig.system().waitInRingTime([&] { return rig.script.count() >= RunUpCycles + FaultCycles; }, 20s));
            const bool recovered = rig.recover();
            const std::size_t until = rig.script.count() + RestingCycles;
            ASSERT_TRUE(rig.system().waitInRingTime([&] { return rig.script.count() >= until; }, 20s));
            rig.script.disarm();
            std::string faults = judgeRow(rig.script, errorDeceleration);
            if (!recovered) {
                faults += " the axis did not come back to Standstill;";
            }
            if (!faults.empty()) {
                failures.push_back(row.str() + faults);
            }
            if (!recovered) {
                break;
            }
        }
    }
    EXPECT_TRUE(failures.empty()) << TestCommon::rowFailures(failures, rows);
}

// What the PLC does once a short loss has been latched and the drive has come to rest.
enum class After { resets, newAxisThenResets, newAxisWithoutResets };

const char* name(After after)
{
    switch (after) {
    case After::resets:
        return "the drive's diagnosis and the axis reset";
    case After::newAxisThenResets:
        return "a new axis on the drive, then the resets";
    case After::newAxisWithoutResets:
        return "a new axis on the drive, powered without the resets";
    }
    return "?";
}

// While the master has lost touch with the drive the monitor stands and says so; an axis on
// the drive never stands ready or moves. From the sample `from` on: a monitor the PLC connected
// just before the script was armed shows its connect's 0 until its first calculation, which
// may come a cycle after the first sample.
void judgeTheLatch(const LossScript& script, std::ostringstream& faults, std::size_t from = 0)
{
    for (std::size_t i = from; i < script.count(); ++i) {
        const Sample& s = script[i];
        if (!s.lostTouch) {
            continue;
        }
        if (s.monitorResult != Cds::MotionInterfaceResults::MasterMovementDataInvalid || s.monitorVelocity != 0.0) {
            faults << " with the drive out of touch in ring cycle " << s.ringCycle << " the monitor reports "
                   << s.monitorVelocity << " units/s with result " << s.monitorResult << ";";
            return;
        }
        if (s.state != PlcState::ErrorStop && s.state != PlcState::Disabled) {
            faults << " with the drive out of touch in ring cycle " << s.ringCycle << " its axis is in state "
                   << s.state << ";";
            return;
        }
    }
}

// Moving on after the resets: the drive in touch, the follower coupled to its master and the
// monitor following it step for step with result 0. The next row's jobs take over from there.
void judgeMovingOn(const LossScript& script, std::ostringstream& faults)
{
    const std::size_t n = script.count();
    for (std::size_t i = n - MovingOnJudged; i < n; ++i) {
        const Sample& s = script[i];
        const double axisStep = s.axisPosition - script[i - 1].axisPosition;
        const double monitorStep = s.monitorPosition - script[i - 1].monitorPosition;
        if (s.lostTouch || s.followerState != PlcState::SynchronizedMotion || s.monitorResult != 0 ||
            std::fabs(monitorStep - axisStep) > 1e-6 || axisStep == 0.0) {
            faults << " moving on in ring cycle " << s.ringCycle << ": drive out of touch " << s.lostTouch
                   << ", axis state " << s.state << " stepping " << axisStep << ", follower state " << s.followerState
                   << ", monitor result " << s.monitorResult << " stepping " << monitorStep << ";";
            return;
        }
    }
}

TEST(TelegramLossOnRing, AfterAShortLossAndItsResetsTheDriveIsInTouchAgainForItsAxisTheFollowerAndTheMonitor)
{
    LossRig rig;
    ASSERT_TRUE(rig.ready);
    std::vector<std::string> failures;
    int rows = 0;
    for (const Mode mode : {Mode::cspVelocity, Mode::cstPositive}) {
        for (const Fault fault : {Fault::lost3, Fault::lost6}) {
            for (const After after : {After::resets, After::newAxisThenResets, After::newAxisWithoutResets}) {
                ++rows;
                std::ostringstream row;
                row << name(mode) << ", " << name(fault) << ", then " << name(after) << ":";
                std::ostringstream faults;
                rig.script.arm(rig.row(mode, fault));
                ASSERT_TRUE(
                    rig.system().waitInRingTime([&] { return rig.script.count() >= RunUpCycles + FaultCycles; }, 20s));
                rig.script.disarm();
                judgeTheLatch(rig.script, faults);
                bool recovered = true;
                if (after != After::resets) {
                    recovered = rig.putANewAxisOnTheDrive();
                    if (!recovered) {
                        faults << " the drive was not disabled;";
                    }
                }
                if (recovered && after == After::newAxisWithoutResets) {
                    LossScript::Row standing = rig.row(mode, fault);
                    standing.withFault = false;
                    standing.job = nullptr;
                    rig.script.arm(standing);
                    ASSERT_TRUE(
                        rig.system().waitInRingTime([&] { return rig.script.count() >= FaultCycles; }, 20s));
                    rig.script.disarm();
                    judgeTheLatch(rig.script, faults, 1);
                }
                if (recovered) {
                    recovered = rig.recover();
                    if (!recovered) {
                        faults << " the axis did not come back to Standstill;";
                    }
                }
                if (recovered) {
                    LossScript::Row movingOn = rig.row(mode, fault);
                    movingOn.withFault = false;
                    rig.script.arm(movingOn);
                    ASSERT_TRUE(
                        rig.system().waitInRingTime([&] { return rig.script.count() >= RunUpCycles; }, 20s));
                    rig.script.disarm();
                    judgeMovingOn(rig.script, faults);
                }
                if (!faults.str().empty()) {
                    failures.push_back(row.str() + faults.str());
                }
                if (!recovered) {
                    break;
                }
            }
        }
    }
    EXPECT_TRUE(failures.empty()) << TestCommon::rowFailures(failures, rows);
}

} // namespace ZV_TEST_FILE_NAMESPACE
