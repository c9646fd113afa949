// The bus driver's late and early ticks under a moving axis with a follower: an axis put on a
// drive of the ring through the motion kernel component's externals, as a PLC program does,
// running a torque of either sign, a velocity job in cyclic position or velocity mode or a
// positioning; a follower without a drive geared 1:1 to it and a movement monitor on it. The
// master-driven ring's simulated timer stops for one to ten of its cycles, one to three times:
// the motion task's wait times out or comes late, and the wait after it early or on time. In
// the first cycle whose wait came in time after one that timed out, the PLC deletes the
// master, stops it, or leaves it.
// Judged per ring cycle from what the drive did: an axis whose speed is its drive's (the
// torque job), its monitor and its coupled follower hand out speeds within an increment a
// cycle of the drive's true travel, and a follower whose master went or stops brakes from the
// speed the master really had.

#include "system/BusDriver.hpp"

#include "Cds/ZavudeVivuruFunctionWrapper.hpp"
#include "DeviceAPI/MotionAspectIf.hpp"
#include "GeneratedSources/Cds/Components/ZavudeVivuru/ZavudeVivuruDep.hpp"
#include "RTMotionProcess/MotionTask.hpp"
#include "RefValueChain/Axis/Axes.hpp"
#include "RefValueChain/Jobs/BufferMode.hpp"
#include "RefValueChain/Jobs/JobState.hpp"
#include "RefValueChain/Jobs/MotionJobIf.hpp"
#include "RefValueChain/Jobs/OperationMode.hpp"
#include "RefValueChain/RefValueChainFacade.hpp"
#include "Sercos/Master/SercosInterruptIf.hpp"
#include "system/LateTickJudgement.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <sstream>
#include <string>
#include <thread>

namespace SystemTest {

// Its own names: in the unity build this file shares a translation unit with the driver's
// other files.
namespace LateTicks {

using PlcState = RefValueChain::Axis::PlcOpen::State;

constexpr std::int32_t NotWritten = 0x7EADBEEF;

} // namespace LateTicks

void LateTickWatch::take(LateTickSample& sample, std::size_t /*cycle*/)
{
    static_cast<DriveSlaveCycle&>(sample) = lastCycleOf(*parts_.ring, parts_.slave);
    sample.timedOut = !parts_.task->getLastWaitResult();
    sample.kernelStep = parts_.kernel->getLastCycleTime();
    sample.masterThere = parts_.master != nullptr;
    asPlcTask(*parts_.kernel, [&] {
        if (parts_.master != nullptr) {
            sample.masterVelocity = parts_.master->getCurrentVelocity();
            sample.monitorVelocity = parts_.kernel->axisMovementMonitorGetVelocity(parts_.monitor);
            sample.monitorResult = parts_.kernel->axisMovementMonitorGetResult(parts_.monitor);
            sample.masterValuesValid = parts_.master->areMovementValuesValid();
        }
        sample.followerVelocity = parts_.follower->getCurrentVelocity();
        sample.followerState = parts_.follower->getCurrentStateEnum();
        sample.followerCoupled = parts_.gear->getState() == RefValueChain::JobState::steady;
        sample.called = !called_ && previousTimedOut_ && !sample.timedOut;
        if (sample.called) {
            call();
        }
    });
    previousTimedOut_ = sample.timedOut;
}

// On the motion task between two cycles, under the kernel's lock for PLC calls.
void LateTickWatch::call()
{
    called_ = true;
    switch (parts_.call) {
    case Call::none:
        break;
    case Call::deleteMaster:
        parts_.kernel->deleteAxis(parts_.master);
        parts_.master = nullptr;
        break;
    case Call::stopMaster:
        parts_.master->startJob(parts_.stop, RefValueChain::Axis::BufferMode::Aborting, 0.0);
        break;
    }
}

void LateTickWatch::arm(const Parts& parts)
{
    armWith([&] {
        parts_ = parts;
        called_ = false;
        previousTimedOut_ = false;
    });
}

std::vector<LateTickSample> LateTickWatch::samples()
{
    disarm();
    std::vector<LateTickSample> taken;
    taken.reserve(count());
    for (std::size_t i = 0; i < count(); ++i) {
        taken.push_back((*this)[i]);
    }
    return taken;
}

void BusDriver::lateTicksUnderAnAxisWithAFollower()
{
    using namespace std::chrono_literals;
    using namespace LateTicks;
    // Before the other files' names of the unity build's translation unit.
    using LateTicks::NotWritten;
    using LateTicks::PlcState;
    using PlcResults::Wrapper;
    DeviceAPI::DeviceFacadeIf& devices = system_->devices();

    const std::uint32_t handle = driveForAMovingAxis();
    if (handle == 0) {
        return;
    }
    const std::size_t slave = expectedBindings_.at(handle) - 1;
    const std::string name = "drive " + std::to_string(handle);
    Cds::ZavudeVivuruFunctionWrapper kernel(system_->kernel(), devices, system_->master());
    const std::uint32_t axis = poweredAxisOnDrive(kernel, handle);
    if (axis == 0) {
        return;
    }
    std::vector<std::uint32_t> jobs;
    std::vector<std::uint32_t> followerJobs;
    std::uint32_t follower = 0;
    std::uint32_t monitor = 0;
    bool masterDeleted = false;
    const auto cleanUp = [&] {
        lateTickWatch_.disarm();
        if (monitor != 0) {
            tagfc_axismovementmonitordeletebyhandle_struct remove{monitor, static_cast<std::uint32_t>(NotWritten)};
            kernel.axismovementmonitordeletebyhandle(&remove);
        }
        if (follower != 0) {
            takeAxisOff(kernel, follower, followerJobs, "the follower of the late ticks");
        }
        if (!masterDeleted) {
            takeAxisOff(kernel, axis, jobs, "the axis of the late ticks");
            return;
        }
        for (const std::uint32_t job : jobs) {
            tagfc_markjobfordeletion_struct mark{job, NotWritten};
            kernel.markjobfordeletion(&mark);
        }
    };
    const auto start = [&](std::uint32_t on, std::uint32_t job) { return startAborting(kernel, on, job); };
    tagfc_setaxisishomed_struct homed{axis, 1, NotWritten};
    kernel.setaxisishomed(&homed);

    // The follower, without a drive, with an error stop ramp of its own; the monitor.
    tagfc_axiscreate_struct create{static_cast<std::uint32_t>(RefValueChain::Axes::CoordinateAxis), &follower,
                                   NotWritten};
    kernel.axiscreate(&create);
    if (create.result != 0) {
        failure("fc_axiscreate of a follower -> " + std::to_string(create.result));
        follower = 0;
        cleanUp();
        return;
    }
    tagfc_setaxispowerstate_struct on{follower, 1, NotWritten};
    kernel.setaxispowerstate(&on);
    tagfc_axismovementmonitorcreate_struct createMonitor{&monitor, static_cast<std::uint32_t>(NotWritten)};
    kernel.axismovementmonitorcreate(&createMonitor);
    tagfc_axismovementmonitorconnect_struct connect{monitor, axis, static_cast<std::uint32_t>(NotWritten)};
    kernel.axismovementmonitorconnect(&connect);
    if (createMonitor.result != 0 || connect.result != 0 ||
        !system_->waitInRingTime(
            [&] { return axisStateOf(kernel, follower) == static_cast<std::int32_t>(PlcState::Standstill); }, 3s)) {
        failure("the follower and the monitor of the late ticks: power " + std::to_string(on.result) + ", monitor " +
                std::to_string(createMonitor.result) + ", connection " + std::to_string(connect.result) +
                ", follower state " + std::to_string(axisStateOf(kernel, follower)));
        cleanUp();
        return;
    }

    // An increment in the axis's units, signed as the drive counts, and a revolution of the drive.
    SercosSim::Ring& ring = system_->ring();
    const SercosSim::PlantValues& plant = ring.topology().slaves[slave].plant;
    const auto motion = devices.getMotionAspectByHandle(handle);
    const double unitsPerIncrement = motion->convertIncrementsToUserUnitsWithoutScalerOffset(1);
    const double revolution = std::fabs(unitsPerIncrement) * plant.incrementsPerRevolution;
    const double cycleSeconds = static_cast<double>(ring.cycleTimeNs()) * 1e-9;
    const auto perCycle = [&](double velocity) { return velocity / unitsPerIncrement * cycleSeconds; };

    // A job of the PLC's choice at up to 3000 rpm at the drive, the follower geared to it.
    const double speed = (100.0 + below(2900)) / 60.0 * revolution;
    const JobOfThePlcsChoice made = createJobOfThePlcsChoice(kernel, speed);
    const std::uint32_t job = made.job;
    const std::int32_t created = made.created;
    const bool torque = made.torque;
    std::ostringstream what;
    what << made.what;
    const std::int32_t started = created == 0 ? start(axis, job) : created;
    if (created == 0) {
        jobs.push_back(job);
    }
    std::uint32_t gear = 0;
    tagfc_creategearjobwithdeceleration_struct gearRecord{axis, 1, 1, 1000.0 * revolution, 1000.0 * revolution, 0.0,
                                                          RefValueChain::OperationMode::Position, &gear, NotWritten};
    kernel.creategearjobwithdeceleration(&gearRecord);
    if (gearRecord.result == 0) {
        followerJobs.push_back(gear);
    }
    const std::int32_t geared = gearRecord.result == 0 ? start(follower, gear) : gearRecord.result;
    remember(what.str() + " -> " + std::to_string(started) + ", the follower geared 1:1 -> " + std::to_string(geared));
    if (started != 0 || geared != 0) {
        failure("the late ticks' jobs were refused: job " + std::to_string(started) + ", gear " +
                std::to_string(geared));
        cleanUp();
        return;
    }
    tagfc_getjobstate_struct gearState{gear, NotWritten, 0};
    (void)system_->waitInRingTime(
        [&] {
            kernel.getjobstate(&gearState);
            return gearState.jobState == static_cast<std::int32_t>(RefValueChain::JobState::steady);
        },
        1s);
    system_->runFor(std::chrono::milliseconds(10 + below(100)));

    // The follower's error stop and the master's stop take the master's speed away within a
    // twentieth of a second or less, a torque job's drive that goes on speeding up through the
    // ticks included.
    tagfc_axisgetvelocity_struct now{axis, NotWritten, 0.0};
    kernel.axisgetvelocity(&now);
    const double top = std::max({std::fabs(now.velocity), speed, 20.0 * revolution});
    const double errorStop = top * (20.0 + below(100));
    tagfc_axisseterrorstopramp_struct ramp{follower, errorStop, 0.0, NotWritten};
    kernel.axisseterrorstopramp(&ramp);
    std::uint32_t stop = 0;
    const double stopDeceleration = top * (20.0 + below(100));
    tagfc_createstopjob_struct stopRecord{stopDeceleration, 0.0, &stop, NotWritten};
    kernel.createstopjob(&stopRecord);
    if (stopRecord.result == 0) {
        jobs.push_back(stop);
    }
    const auto call = static_cast<LateTickWatch::Call>(below(3));
    const char* const callName = call == LateTickWatch::Call::none           ? "nothing"
                                 : call == LateTickWatch::Call::deleteMaster ? "the master deleted"
                                                                            : "the master stopped";
    remember("  the master at " + std::to_string(now.velocity) + " units/s, the follower's error stop " +
             std::to_string(errorStop) + ", the master's stop " + std::to_string(stopDeceleration) + " units/s^2; then " +
             callName);
    if (ramp.result != 0 || stopRecord.result != 0) {
        failure("the late ticks' error stop ramp and stop were refused: " + std::to_string(ramp.result) + ", " +
                std::to_string(stopRecord.result));
        cleanUp();
        return;
    }

    LateTickWatch::Parts parts;
    parts.ring = &ring;
    parts.slave = slave;
    parts.kernel = dynamic_cast<RefValueChain::RefValueChainFacade*>(&system_->kernel());
    parts.task = dynamic_cast<const RTMotionProcess::MotionTask*>(master_->getMotionTaskUserApi());
    system_->asPlc([&] {
        parts.master = system_->kernel().getAxisByHandle(Util::Handle<RefValueChain::AxisIf>(axis));
        parts.follower = system_->kernel().getAxisByHandle(Util::Handle<RefValueChain::AxisIf>(follower));
        parts.gear = system_->kernel().getMotionJobByHandle(Util::Handle<RefValueChain::MotionJobIf>(gear));
        parts.stop = system_->kernel().getMotionJobByHandle(Util::Handle<RefValueChain::MotionJobIf>(stop));
    });
    parts.monitor = monitor;
    parts.call = call;
    if (parts.kernel == nullptr || parts.task == nullptr) {
        failure("the late ticks found no kernel facade or motion task to watch");
        cleanUp();
        return;
    }
    lateTickWatch_.arm(parts);
    (void)system_->waitInRingTime([&] { return lateTickWatch_.count() >= 40; }, 2s);

    // The simulated timer stops for one to ten cycles, up to three times: the wait times out
    // when it stays stopped beyond two cycles, and the wait after the restart comes as early
    // or late as the restart falls.
    Sercos::Master::SercosInterruptIf& interrupt = *master_->getAttachedSercosInterupt();
    const std::uint32_t period = interrupt.getSercosCycleTime();
    const std::uint32_t ticks = 1 + below(3);
    std::ostringstream stops;
    for (std::uint32_t i = 0; i < ticks; ++i) {
        const auto stoppedNs = static_cast<std::uint64_t>(period) * (1 + below(10)) + below(period);
        stops << " " << stoppedNs / 1000 << " us";
        interrupt.stopSimulatedSercosCycle();
        std::this_thread::sleep_for(std::chrono::nanoseconds(stoppedNs));
        interrupt.startSimulatedSercosCycle(period);
        const std::size_t until = lateTickWatch_.count() + 10 + below(40);
        (void)system_->waitInRingTime([&] { return lateTickWatch_.count() >= until; }, 2s);
    }
    // Beyond the longest stop: a twentieth of a second from a speed the torque drive may have
    // raised through the ticks, some 250 cycles of 250 us.
    const std::size_t until = lateTickWatch_.count() + 400 + below(200);
    const bool watchedOn = system_->waitInRingTime([&] { return lateTickWatch_.count() >= until; }, 5s);
    const std::vector<LateTickSample> samples = lateTickWatch_.samples();
    masterDeleted = call == LateTickWatch::Call::deleteMaster && std::any_of(samples.begin(), samples.end(), [](const LateTickSample& s) { return s.called; });
    remember("  timer stopped for" + stops.str() + ", " + std::to_string(samples.size()) + " cycles watched");
    if (!watchedOn) {
        failure("the motion task did not run on after the late ticks: " + std::to_string(samples.size()) +
                " cycles watched");
        cleanUp();
        return;
    }

    // Judged from the fourth sample on, whose speeds the samples before show; the speeds of what
    // the call took away, up to it.
    const std::size_t n = samples.size();
    const auto cycleOf = [&](std::size_t j) { return samples[j].ringCycle; };
    const auto feedbackOf = [&](std::size_t j) { return samples[j].feedback; };
    std::size_t called = n;
    std::ostringstream faults;
    for (std::size_t i = 1; i < n; ++i) {
        const LateTickSample& s = samples[i];
        if (s.called) {
            called = i;
        }
        if (i < 4) {
            continue;
        }
        // The kernel's own step stays as the wait left it: two cycles or more for one that timed out.
        if (s.timedOut && s.kernelStep < 2.0 * cycleSeconds * (1.0 - 1e-9)) {
            faults << " a wait that timed out handed the kernel " << s.kernelStep << " s in ring cycle " << s.ringCycle
                   << ";";
        }
        if (!torque) {
            continue;
        }
        const LateTick::Band band = LateTick::trueTravel(n, i, true, cycleOf, feedbackOf);
        const auto judged = [&](const char* who, double velocity) {
            if (!band.holds(perCycle(velocity))) {
                faults << " " << who << " hands out " << perCycle(velocity) << " increments a cycle in ring cycle "
                       << s.ringCycle << " where the drive went " << band.low << " to " << band.high << " (time-out "
                       << s.timedOut << ", kernel step " << s.kernelStep << " s);";
            }
        };
        if (s.masterThere) {
            judged("the master", s.masterVelocity);
            judged("the monitor", s.monitorVelocity);
            // A monitor whose master's drive is out of touch stands and says why.
            const std::uint32_t expected = s.masterValuesValid ? 0u : 88u;
            if (s.monitorResult != expected) {
                faults << " the monitor gives result " << s.monitorResult << " in ring cycle " << s.ringCycle
                       << " with its master's values " << (s.masterValuesValid ? "valid;" : "not valid;");
            }
        }
        if (s.followerCoupled && (called == n || i == called || call != LateTickWatch::Call::deleteMaster)) {
            judged("the follower", s.followerVelocity);
        }
        if (faults.tellp() > 2000) {
            break;
        }
    }
    ++actionCounts_[called == n ? "(late ticks judged, none timed out)" : "(late ticks judged)"];
    if (called != n && call != LateTickWatch::Call::none) {
        // The speed the master really had: a torque drive's travel; otherwise the set-point
        // speed the master handed out, which the drive takes.
        const LateTick::Band band = LateTick::trueTravel(n, called, torque, cycleOf, feedbackOf);
        const double real = torque ? band.fastest() : std::fabs(perCycle(samples[called].masterVelocity));
        const double slowest = torque ? std::min(std::fabs(band.low), std::fabs(band.high)) : real;
        const double halt = plant.haltDecelerationRpmPerSecond / 60.0 * plant.incrementsPerRevolution;
        const double deceleration = call == LateTickWatch::Call::deleteMaster
                                        ? std::fabs(perCycle(errorStop)) / cycleSeconds
                                        : torque ? halt : std::fabs(perCycle(stopDeceleration)) / cycleSeconds;
        const double brake = deceleration * cycleSeconds * cycleSeconds;
        const auto bound = static_cast<std::uint64_t>(std::ceil(real / brake)) + 8;
        const LateTick::Brake stopping =
            LateTick::brakeAfter(n, called, cycleOf, [&](std::size_t j) { return perCycle(samples[j].followerVelocity); });
        // A follower still catching its master up brakes from its own speed, which is never
        // beyond what the master really had.
        const double own = std::fabs(perCycle(samples[called].followerVelocity));
        const bool startsOff = own > real + 1.0 ||
                               (call == LateTickWatch::Call::deleteMaster &&
                                (stopping.first > own + 1.0 || stopping.first < std::min(own, slowest) - brake - 1.0));
        // A follower of a torque axis that stops takes the speed of the halting drive, judged
        // above cycle by cycle.
        const bool fasterThanItsMaster =
            stopping.fastest > real + 1.0 && (call == LateTickWatch::Call::deleteMaster || !torque);
        if (startsOff || fasterThanItsMaster || stopping.stoodAfter == 0 || stopping.stoodAfter > bound) {
            faults << " the follower (at " << perCycle(samples[called].followerVelocity) << " increments a cycle in state "
                   << samples[called].followerState << " at the call, its master at "
                   << perCycle(samples[called].masterVelocity) << ") starts at " << stopping.first
                   << " increments a cycle where its master went " << slowest << " to " << real << ", goes up to "
                   << stopping.fastest << " and stands "
                   << (stopping.stoodAfter == 0 ? std::string("never")
                                                : "after " + std::to_string(stopping.stoodAfter) + " ring cycles")
                   << " (bound " << bound << ");";
        }
    }
    if (faults.tellp() > 0) {
        failure(name + ", " + what.str() + ", then " + callName + ":" + faults.str());
    }
    cleanUp();
}

} // namespace SystemTest
