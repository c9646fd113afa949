// End to end on the simulated ring: the motion task's wait for the end of the cycle times out
// once and the wait after it comes at once, while one axis runs a torque job on a drive and
// another a velocity job in cyclic position mode on a second drive, each with a follower
// geared 1:1 to it and a movement monitor on it. The ring's cycles are the master's: its
// simulated timer stops for a moment, as a loaded host holds it up, and the late cycle is held
// up reading its telegrams until the next cycle end has come; in one kind of row the ring runs
// a cycle on meanwhile, which the late cycle reads with the one before. Judged per ring cycle
// from what the drives did: every speed the axes, followers and monitors hand out stays within
// an increment a cycle of the drives' true travel, and a master deleted or stopped in the cycle
// after the late one leaves its follower braking from the speed the drive really had.
//
// A free-running ring shows the same, and readings with no ring cycle between them as well,
// but a loaded host that holds the motion task up for two of its cycles faults its drives
// there: the hardware's own tests count a free-running ring's cycles, and those of the motion
// cycle and the scaler take readings without a cycle between them.

#include "DeviceAPI/Drives/DriveIf.hpp"
#include "RTMotionProcess/MotionTask.hpp"
#include "RTMotionProcess/RealTimeMotionEventManager.hpp"
#include "RTMotionProcess/RealTimeMotionEvents.hpp"
#include "RefValueChain/Algorithms/BasicGearRatioParameters.hpp"
#include "RefValueChain/Algorithms/ChangeVelocityParameters.hpp"
#include "RefValueChain/Algorithms/LinearFollowingMotionParameters.hpp"
#include "RefValueChain/Algorithms/TorqueControlParameters.hpp"
#include "RefValueChain/Axis/AxisMovementMonitor.hpp"
#include "RefValueChain/RefValueChainFacade.hpp"
#include "Sercos/IDN.hpp"
#include "Sercos/Master/SercosInterruptIf.hpp"
#include "Support/Exception.hpp"
#include "system/CycleSamples.hpp"
#include "system/LateTickJudgement.hpp"
#include "system/SercosRingSystem.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <deque>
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
using RefValueChain::MotionJobParameter;
using RefValueChain::MotionJobType;
using RefValueChain::OperationMode;
using SystemTest::Phase;
using SystemTest::PlcState;

constexpr double IncrementsPerUnit = 131072.0 / 360.0;
constexpr double Dt = 0.001;
constexpr std::uint32_t CycleNs = 1000000;
// The torque drive speeds up slowly: 0.01 Nm on its 0.001 kg m^2 is about a fifth of an
// increment a cycle more in every cycle.
constexpr double TorqueNm = 0.01;
constexpr double CspVelocity = 90.0;
constexpr double CspStopDeceleration = 900.0;
constexpr double FollowerErrorStopDeceleration = 2000.0;
// The ring's drives halt by themselves at 60000 rpm/s: in units/s^2.
constexpr double HaltDecelerationUnits = 60000.0 / 60.0 * 360.0;
constexpr std::size_t Masters = 2;
constexpr std::size_t Torque = 0;
constexpr std::size_t Csp = 1;

// Whether the ring runs a cycle on while the late cycle is held up.
enum class Late { oneRingCycle, twoRingCycles };
enum class Action { none, deleteMasters, stopMasters };

struct Row {
    const char* what;
    Late late;
    Action action;
};

std::ostream& operator<<(std::ostream& os, const Row& row) { return os << row.what; }

// What the drives did up to the ring cycle read at the end of a motion cycle, and what the
// axes, followers and monitors handed out in that motion cycle.
struct Sample {
    std::uint64_t ringCycle = 0;
    std::array<std::int32_t, Masters> feedback{};
    // The drive reports an error (status 0xA000).
    std::array<bool, Masters> driveError{};
    bool timedOut = false;
    double kernelStep = 0.0;
    // The row's call came at the end of this cycle.
    bool acted = false;
    bool mastersThere = true;
    std::array<double, Masters> masterVelocity{};
    std::array<PlcState::Type, Masters> masterState{};
    std::array<double, Masters> monitorVelocity{};
    std::array<double, Masters> followerVelocity{};
    std::array<PlcState::Type, Masters> followerState{};
};

// At the end of every motion cycle while armed: a sample, and once its action is armed, the
// row's call in the first cycle that came early after one whose wait timed out.
class LateTickScript : public SystemTest::CycleSamples<Sample, 2048> {
public:
    struct Parts {
        SercosSim::Ring* ring = nullptr;
        RefValueChain::RefValueChainFacade* kernel = nullptr;
        const RTMotionProcess::MotionTask* task = nullptr;
        std::array<AxisIf*, Masters> masters{};
        std::array<AxisIf*, Masters> followers{};
        std::array<std::uint32_t, Masters> monitors{};
        std::array<const RefValueChain::MotionAlgorithmParameters*, Masters> stops{};
    };

    void arm(const Parts& parts)
    {
        armWith([&] {
            parts_ = parts;
            actionArmed_ = false;
            acted_ = false;
            refusedWith_ = 0;
            mastersThere_ = true;
            previousTimedOut_ = false;
        });
    }
    // From now on the row's call comes in the cycle after one whose wait timed out, if that
    // cycle's wait came early (the kernel was handed less than a cycle).
    void armAction(Action action)
    {
        action_ = action;
        actionArmed_ = true;
    }
    bool acted() const { return acted_.load(); }
    // The code the call was refused with; 0 when it was taken.
    std::int32_t refusedWith() const { return refusedWith_.load(); }

private:
    void take(Sample& sample, std::size_t /*cycle*/) override
    {
        {
            const SercosSim::Ring::Lock held = parts_.ring->lock();
            sample.ringCycle = parts_.ring->cycle();
            for (std::size_t m = 0; m < Masters; ++m) {
                const SercosSim::ParameterStore& parameters = parts_.ring->slave(m).parameters();
                sample.feedback[m] = static_cast<std::int32_t>(parameters.find(Sercos::IDN::ActPos)->asInteger());
                sample.driveError[m] = (parameters.find(Sercos::IDN::DriveStatus)->asInteger() & 0xE000) == 0xA000;
            }
        }
        sample.timedOut = !parts_.task->getLastWaitResult();
        sample.kernelStep = parts_.kernel->getLastCycleTime();
        sample.mastersThere = mastersThere_;
        SystemTest::asPlcTask(*parts_.kernel, [&] {
            for (std::size_t m = 0; m < Masters; ++m) {
                if (mastersThere_) {
                    sample.masterVelocity[m] = parts_.masters[m]->getCurrentVelocity();
                    sample.masterState[m] = parts_.masters[m]->getCurrentStateEnum();
                    sample.monitorVelocity[m] = parts_.kernel->axisMovementMonitorGetVelocity(parts_.monitors[m]);
                }
                sample.followerVelocity[m] = parts_.followers[m]->getCurrentVelocity();
                sample.followerState[m] = parts_.followers[m]->getCurrentStateEnum();
            }
            if (actionArmed_.load() && !acted_.load() && previousTimedOut_ && !sample.timedOut &&
                sample.kernelStep < Dt * (1.0 - 1e-9)) {
                act();
                acted_ = true;
                sample.acted = true;
            }
        });
        previousTimedOut_ = sample.timedOut;
    }

    // Between two cycles, as the PLC's call lands there; a refusal is the PLC's result code.
    void act()
    {
        for (std::size_t m = 0; m < Masters; ++m) {
            AxisIf& master = *parts_.masters[m];
            try {
                if (action_ == Action::deleteMasters) {
                    parts_.kernel->deleteAxis(&master);
                } else if (action_ == Action::stopMasters) {
                    MotionJobParameter parameter(MotionJobType::Stop, parts_.stops[m]);
                    master.startJob(parts_.kernel->createMotionJob(parameter),
                                    RefValueChain::Axis::BufferMode::Aborting, 0.0);
                }
            } catch (const Util::Exception& refused) {
                refusedWith_ = static_cast<std::int32_t>(refused.getErrorNumber());
            }
        }
        mastersThere_ = action_ != Action::deleteMasters;
    }

    Parts parts_;
    std::atomic<Action> action_{Action::none};
    std::atomic<bool> actionArmed_{false};
    std::atomic<bool> acted_{false};
    std::atomic<std::int32_t> refusedWith_{0};
    bool mastersThere_ = true;
    bool previousTimedOut_ = false;
};

// Two drives with their velocity and torque commands mapped, 131072 increments and 360 units a
// revolution, in CP4; on the first an axis in a torque job, on the second an axis in a velocity
// job in cyclic position mode; a follower without a drive geared 1:1 to each, and a monitor on
// each.
class LateTickRig {
public:
    LateTickRig()
        : system_("drive address=1 resolution=131072\ndrive address=2 resolution=131072\n",
                  FacadeController::defaultBuilders(), "ring cycle=1ms clock=master")
    {
        system_.cycleEvents().end.registerForEvent(script, 60000);
        if (!system_.start()) {
            why = "the bus did not reach NRT";
            return;
        }
        std::array<std::uint32_t, Masters> handles{};
        for (std::size_t m = 0; m < Masters; ++m) {
            handles[m] = system_.createDriveForEveryMode(static_cast<std::uint32_t>(m + 1), 131072.0, 360.0);
            parts_.masters[m] = &system_.createAxisOn(handles[m]);
            system_.asPlc([&] {
                parts_.followers[m] = system_.kernel().createAxis(RefValueChain::Axes::CoordinateAxis);
                monitors_[m] = system_.kernel().axisMovementMonitorCreate();
                parts_.monitors[m] = system_.kernel().axisMovementMonitorGetHandle(monitors_[m]).getValue();
            });
        }
        if (!system_.reach(Phase::Cp4)) {
            why = "the bus did not reach CP4";
            return;
        }
        system_.devices().getDriveByHandle(handles[Torque])->readContinuousStallTorque(
            Sercos::IDN::ContinuousStallCurrent.getIdnNumber());
        system_.asPlc([&] {
            for (std::size_t m = 0; m < Masters; ++m) {
                parts_.masters[m]->setPowerState(true);
                parts_.followers[m]->setPowerState(true);
                parts_.followers[m]->setErrorStopRamp(FollowerErrorStopDeceleration, 0.0);
            }
        });
        const auto standing = [&] {
            return system_.asPlc([&] {
                for (std::size_t m = 0; m < Masters; ++m) {
                    if (parts_.masters[m]->getCurrentStateEnum() != PlcState::Standstill ||
                        parts_.followers[m]->getCurrentStateEnum() != PlcState::Standstill) {
                        return false;
                    }
                }
                return true;
            });
        };
        if (!system_.waitForRingCycles(standing, 10000)) {
            why = "the axes did not power up";
            return;
        }
        parts_.ring = &system_.ring();
        parts_.kernel = dynamic_cast<RefValueChain::RefValueChainFacade*>(&system_.kernel());
        parts_.task = dynamic_cast<const RTMotionProcess::MotionTask*>(system_.master().getMotionTaskUserApi());
        parts_.stops[Torque] = &velocityRecords_.emplace_back(0.0, CspStopDeceleration, CspStopDeceleration, 0.0,
                                                              OperationMode::Position);
        parts_.stops[Csp] = &velocityRecords_.emplace_back(0.0, CspStopDeceleration, CspStopDeceleration, 0.0,
                                                           OperationMode::Position);
        ready = parts_.kernel != nullptr && parts_.task != nullptr;
    }
    ~LateTickRig() { script.disarm(); }

    // The jobs, the gears and the monitors; then the drives run up for 300 ring cycles once the
    // followers are coupled.
    bool startMoving()
    {
        system_.asPlc([&] {
            for (std::size_t m = 0; m < Masters; ++m) {
                parts_.masters[m]->setHomed(0.0);
                monitors_[m]->connectToMaster(parts_.masters[m]);
            }
            start(*parts_.masters[Torque], MotionJobType::TorqueControl, torqueRecords_.emplace_back(TorqueNm, 0.0));
            start(*parts_.masters[Csp], MotionJobType::MoveVel,
                  velocityRecords_.emplace_back(CspVelocity, 10 * CspVelocity, 10 * CspVelocity, 0.0,
                                                OperationMode::Position));
            for (std::size_t m = 0; m < Masters; ++m) {
                start(*parts_.followers[m], MotionJobType::Gear,
                      gearRecords_.emplace_back(parts_.masters[m], RefValueChain::BasicGearRatioParameters(1, 1),
                                                36000.0, 36000.0, 0.0));
            }
        });
        const auto coupled = [&] {
            return system_.asPlc([&] {
                return parts_.followers[Torque]->getCurrentStateEnum() == PlcState::SynchronizedMotion &&
                       parts_.followers[Csp]->getCurrentStateEnum() == PlcState::SynchronizedMotion;
            });
        };
        if (!system_.waitForRingCycles(coupled, 2000)) {
            return false;
        }
        (void)system_.waitForRingCycles([] { return false; }, 300);
        return true;
    }

    // The motion task's wait times out: the simulated timer stops for three cycles, and the
    // ring's lock is held meanwhile, as a loaded host holds it, so that the late cycle reads its
    // telegrams only once the timer has run again and its next cycle end is already there:
    // the wait after the late one comes at once. With twoRingCycles the ring runs a cycle on
    // while its lock is held, as a hardware's ring does that its master does not keep up with.
    // A motion task caught inside its cycle by the lock does not time out: the caller tries
    // again.
    void lateTick(Late late)
    {
        const auto cycles = [](int count) { return count * std::chrono::nanoseconds(CycleNs); };
        SercosSim::Ring& ring = system_.ring();
        Sercos::Master::SercosInterruptIf& interrupt = *system_.master().getAttachedSercosInterupt();
        const SercosSim::Ring::Lock held = ring.lock();
        interrupt.stopSimulatedSercosCycle();
        std::this_thread::sleep_for(cycles(3));
        if (late == Late::twoRingCycles) {
            ring.runCycle(held);
        }
        interrupt.startSimulatedSercosCycle(CycleNs);
        std::this_thread::sleep_for(cycles(3) / 2);
    }

    // Until the script has taken that many samples more, one a motion cycle; a starved host
    // may run the ring on while the motion task misses cycles, so the ring is given many more.
    bool watchCycles(std::size_t cycles)
    {
        const std::size_t until = std::min(script.count() + cycles, LateTickScript::Capacity);
        return system_.waitForRingCycles([&] { return script.count() >= until; }, 10000 + 20 * cycles);
    }

    const LateTickScript::Parts& parts() const { return parts_; }

    bool ready = false;
    std::string why;
    // Before the module, whose motion task calls it until the module is gone.
    LateTickScript script;

private:
    void start(AxisIf& axis, MotionJobType::Type type, const RefValueChain::MotionAlgorithmParameters& record)
    {
        MotionJobParameter parameter(type, &record);
        axis.startJob(system_.kernel().createMotionJob(parameter), RefValueChain::Axis::BufferMode::Aborting, 0.0);
    }

    SystemTest::SercosRingSystem system_;
    LateTickScript::Parts parts_;
    std::array<RefValueChain::AxisMovementMonitor*, Masters> monitors_{};
    // The records live as long as the module, which sweeps the jobs built from them.
    std::deque<RefValueChain::TorqueControlParameters> torqueRecords_;
    std::deque<ChangeVelocityParameters> velocityRecords_;
    std::deque<RefValueChain::LinearFollowingMotionParameters> gearRecords_;
};

// What drive m truly did about sample i, from the samples before `upTo` only.
SystemTest::LateTick::Band trueTravel(const LateTickScript& samples, std::size_t upTo, std::size_t i, std::size_t m)
{
    return SystemTest::LateTick::trueTravel(
        upTo, i, m == Torque, [&](std::size_t j) { return samples[j].ringCycle; },
        [&](std::size_t j) { return samples[j].feedback[m]; });
}

double incrementsPerCycle(double velocity) { return velocity * IncrementsPerUnit * Dt; }

// A speed handed out, units/s, within an increment a cycle of what the drive did.
void judgeSpeed(const char* what, std::size_t m, double velocity, const SystemTest::LateTick::Band& band,
                const Sample& sample, std::ostringstream& faults, bool& reported)
{
    const double travel = incrementsPerCycle(velocity);
    if (reported || band.holds(travel)) {
        return;
    }
    faults << " " << what << (m == Torque ? " of the torque axis" : " of the CSP axis") << " hands out " << travel
           << " increments a cycle in ring cycle " << sample.ringCycle << " where its drive went " << band.low
           << " to " << band.high << " (time-out " << sample.timedOut << ", kernel step " << sample.kernelStep
           << " s);";
    reported = true;
}

std::string judge(const Row& row, const LateTickScript& samples)
{
    std::ostringstream faults;
    const std::size_t n = samples.count();
    std::size_t acted = n;
    for (std::size_t i = 1; i < n && acted == n; ++i) {
        if (samples[i].acted) {
            acted = i;
        }
    }
    if (acted == n || acted + 1 >= n) {
        std::size_t timedOut = 0;
        std::ostringstream after;
        for (std::size_t i = 1; i < n; ++i) {
            timedOut += samples[i].timedOut ? 1 : 0;
            if (samples[i - 1].timedOut) {
                after << " " << samples[i].timedOut << "/" << samples[i].kernelStep;
            }
        }
        return " no call came after a late cycle: " + std::to_string(timedOut) + " of " + std::to_string(n) +
               " watched cycles timed out; after them (time-out/step):" + after.str() + ";";
    }
    if (samples.refusedWith() != 0) {
        faults << " the call was refused with " << samples.refusedWith() << ";";
    }
    for (std::size_t i = 0; i < n; ++i) {
        if (samples[i].driveError[Torque] || samples[i].driveError[Csp]) {
            faults << " a drive reports an error in ring cycle " << samples[i].ringCycle << ";";
            break;
        }
    }
    for (std::size_t i = 0; i <= acted; ++i) {
        for (std::size_t m = 0; m < Masters; ++m) {
            if (samples[i].masterState[m] == PlcState::ErrorStop || samples[i].followerState[m] == PlcState::ErrorStop) {
                faults << (m == Torque ? " the torque axis" : " the CSP axis") << " or its follower stood in ErrorStop "
                       << "in ring cycle " << samples[i].ringCycle << ", before the call;";
                i = acted;
                break;
            }
        }
    }
    // The kernel's own step stays as the wait left it: two cycles or more for the one that
    // timed out.
    const Sample& late = samples[acted - 1];
    if (!late.timedOut || late.kernelStep < 2.0 * Dt * (1.0 - 1e-9)) {
        faults << " the late cycle handed the kernel " << late.kernelStep << " s (time-out " << late.timedOut << ");";
    }

    // The speeds handed out from 20 cycles before the late one until 40 after it, judged by what
    // the drives did up to the call. After it, only those of the torque axis that stops: the
    // drive halts by itself, and the axis and its follower take its speed; what a deletion took
    // away and a follower in its own error stop are judged below, and a position-controlled
    // axis that stops hands out the speeds of its ramp, not of its drive.
    std::array<bool, 3 * Masters> reported{};
    const std::size_t end = std::min(n - 1, acted + 40);
    for (std::size_t i = std::max<std::size_t>(acted, 25) - 21; i < end; ++i) {
        const Sample& s = samples[i];
        for (std::size_t m = 0; m < Masters; ++m) {
            const bool after = i > acted && row.action != Action::none;
            if (after && (row.action == Action::deleteMasters || m == Csp)) {
                continue;
            }
            const SystemTest::LateTick::Band band =
                trueTravel(samples, row.action == Action::none || after ? n : acted + 1, i, m);
            if (s.mastersThere) {
                judgeSpeed("the master", m, s.masterVelocity[m], band, s, faults, reported[3 * m]);
                judgeSpeed("the monitor", m, s.monitorVelocity[m], band, s, faults, reported[3 * m + 1]);
            }
            judgeSpeed("the follower", m, s.followerVelocity[m], band, s, faults, reported[3 * m + 2]);
        }
    }
    if (row.action == Action::none) {
        return faults.str();
    }

    // From the call on, a follower brakes from the speed its master's drive had: it starts
    // there (its error stop, one cycle's deceleration below it), never goes faster, and stands
    // within what its ramp, or its master's, takes from there.
    for (std::size_t m = 0; m < Masters; ++m) {
        const SystemTest::LateTick::Band band = trueTravel(samples, acted + 1, acted, m);
        const double real = band.fastest();
        const double perCycle = row.action == Action::deleteMasters ? FollowerErrorStopDeceleration
                                : m == Torque                     ? HaltDecelerationUnits
                                                                  : CspStopDeceleration;
        const double brake = perCycle * IncrementsPerUnit * Dt * Dt;
        const auto bound = static_cast<std::uint64_t>(std::ceil(real / brake)) + 8;
        const SystemTest::LateTick::Brake stop = SystemTest::LateTick::brakeAfter(
            n, acted, [&](std::size_t j) { return samples[j].ringCycle; },
            [&](std::size_t j) { return incrementsPerCycle(samples[j].followerVelocity[m]); });
        const char* follower = m == Torque ? " the torque axis's follower" : " the CSP axis's follower";
        // A follower of a torque axis that stops takes the speed of the halting drive, judged
        // above cycle by cycle.
        const bool fasterThanItsMaster = stop.fastest > real + 1.0 && (row.action == Action::deleteMasters || m == Csp);
        const bool startsOff = row.action == Action::deleteMasters &&
                               (samples[acted + 1].followerState[m] != PlcState::ErrorStop ||
                                stop.first > real + 1.0 ||
                                stop.first < std::min(std::fabs(band.low), std::fabs(band.high)) - brake - 1.0);
        if (startsOff || fasterThanItsMaster || stop.stoodAfter == 0 || stop.stoodAfter > bound) {
            faults << follower << " starts at " << stop.first << " increments a cycle (state "
                   << samples[acted + 1].followerState[m] << ") where its master's drive went " << band.low << " to "
                   << band.high << ", goes up to " << stop.fastest << " and stands "
                   << (stop.stoodAfter == 0 ? std::string("never")
                                            : "after " + std::to_string(stop.stoodAfter) + " ring cycles")
                   << " (bound " << bound << ");";
        }
    }
    return faults.str();
}

TEST(LateTickOnRing, ALateAndAnEarlyCycleChangeNoSpeedAndAFollowerBrakesFromItsMastersRealSpeed)
{
    const Row rows[] = {
        {"late by a ring cycle, nothing called", Late::oneRingCycle, Action::none},
        {"late by a ring cycle, the masters deleted", Late::oneRingCycle, Action::deleteMasters},
        {"late by a ring cycle, the masters stopped", Late::oneRingCycle, Action::stopMasters},
        {"late by two ring cycles, nothing called", Late::twoRingCycles, Action::none},
        {"late by two ring cycles, the masters deleted", Late::twoRingCycles, Action::deleteMasters},
        {"late by two ring cycles, the masters stopped", Late::twoRingCycles, Action::stopMasters},
    };
    std::vector<std::string> failures;
    for (const Row& row : rows) {
        SCOPED_TRACE(::testing::Message() << row);
        LateTickRig rig;
        ASSERT_TRUE(rig.ready) << rig.why;
        ASSERT_TRUE(rig.startMoving());
        rig.script.arm(rig.parts());
        ASSERT_TRUE(rig.watchCycles(60));
        rig.script.armAction(row.action);
        for (int attempt = 0; attempt < 10 && !rig.script.acted(); ++attempt) {
            rig.lateTick(row.late);
            ASSERT_TRUE(rig.watchCycles(20));
        }
        ASSERT_TRUE(rig.watchCycles(200));
        rig.script.disarm();
        const std::string faults = judge(row, rig.script);
        if (!faults.empty()) {
            failures.push_back(std::string(row.what) + ":" + faults);
        }
    }
    EXPECT_TRUE(failures.empty()) << TestCommon::rowFailures(failures, static_cast<int>(std::size(rows)));
}

} // namespace ZV_TEST_FILE_NAMESPACE
