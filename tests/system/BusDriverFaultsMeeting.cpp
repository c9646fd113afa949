// The bus driver's two faults meeting under a moving axis: an axis put on a drive of the ring
// through the motion kernel component's externals, as a PLC program does, running a
// positioning or a velocity job in cyclic position mode, a velocity job in cyclic velocity
// mode or a torque; the drive reports an error of its own or a class 1 diagnosis, and in the
// same ring cycle or up to two cycles apart the bus fails: the ring breaks behind the drive,
// the drive's upstream link goes down, or its AT is lost for good with the master allowing 0
// to 2 lost telegrams in a row. Judged on every ring cycle: from the cycle after the later of
// the two faults, and from the cycle the bus leaves operation, the axis is in ErrorStop, never
// in a motion state; its error is the drive's when the drive's fault came no later than a
// break of the ring, else the bus's; its job has ended; the drive comes to rest. While the bus
// is down the PLC's halt is refused for the bus and a reset leaves the axis in ErrorStop for
// the bus. Then the PLC brings the bus back, resets the drive's diagnosis and the axis, and a
// positioning moves the axis again.

#include "system/BusDriver.hpp"

#include "Cds/MotionInterfaceErrorSource.hpp"
#include "Cds/MotionInterfaceResults.hpp"
#include "Cds/ZavudeVivuruFunctionWrapper.hpp"
#include "DeviceAPI/BusAspectIf.hpp"
#include "DeviceAPI/MotionAspectIf.hpp"
#include "GeneratedSources/Cds/Components/ZavudeVivuru/ZavudeVivuruDep.hpp"
#include "RefValueChain/Jobs/BufferMode.hpp"
#include "RefValueChain/Jobs/JobState.hpp"
#include "RefValueChain/Jobs/OperationMode.hpp"
#include "SercosSim/Fault.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <sstream>
#include <string>
#include <thread>

namespace SystemTest {

// Its own names: in the unity build this file shares a translation unit with the driver's
// other files.
namespace FaultsMeeting {

using PlcState = RefValueChain::Axis::PlcOpen::State;
using Results = Cds::MotionInterfaceResults;

constexpr std::int32_t NotWritten = 0x7EADBEEF;
// Ring cycles from the placing of the faults to the first of them: the PLC task places them
// while the ring runs on.
constexpr std::uint64_t PlacedAhead = 40;
// Ring cycles from the later fault to the drive's answer to what the master sent it.
constexpr std::uint64_t RingCyclesToTheDrive = 3;

// The first ring cycle in which the slave's fault of that kind hit, from `from` on.
std::optional<std::uint64_t> firstHit(const SercosSim::Ring& ring, std::size_t slave, SercosSim::FaultKind kind,
                                      std::uint64_t from)
{
    std::optional<std::uint64_t> first;
    for (const SercosSim::FaultLogEntry& entry : ring.faultLog()) {
        if (entry.slavePosition == slave && entry.kind == kind && entry.cycle >= from &&
            (!first || entry.cycle < *first)) {
            first = entry.cycle;
        }
    }
    return first;
}

// The samples from the earlier fault on: the axis's state in every ring cycle, and the drive's
// speed. Empty when they pass.
std::string judgeSamples(const std::vector<DriveHaltSample>& samples, std::uint64_t earlier, std::uint64_t later,
                         std::uint64_t busLeaves, double brakeRpmPerCycle)
{
    std::ostringstream faults;
    if (samples.empty() || samples.back().ringCycle <= std::max(later, busLeaves) + RingCyclesToTheDrive) {
        return " the faults were not watched on;";
    }
    for (const DriveHaltSample& s : samples) {
        if (s.ringCycle < earlier) {
            continue;
        }
        const bool due = s.ringCycle > later || s.ringCycle >= busLeaves;
        if (due && s.state != PlcState::ErrorStop) {
            faults << " in ring cycle " << s.ringCycle << " (" << s.ringCycle - earlier
                   << " after the first fault) the axis is in state " << s.state << ";";
            break;
        }
    }
    // Never faster than the slowest since the drive could answer, by more than the rpm's
    // rounding; standing within its speed over the weaker of the two brakes.
    const std::uint64_t answer = later + RingCyclesToTheDrive;
    std::int64_t speed = 0;
    for (const DriveHaltSample& s : samples) {
        if (s.ringCycle >= earlier && s.ringCycle <= answer) {
            speed = std::max<std::int64_t>(speed, std::abs(static_cast<std::int64_t>(s.velocityRpm)));
        }
    }
    const auto bound = static_cast<std::uint64_t>(std::ceil(static_cast<double>(speed) / brakeRpmPerCycle)) + 2;
    std::int64_t slowest = speed;
    std::optional<std::uint64_t> stood;
    for (const DriveHaltSample& s : samples) {
        if (s.ringCycle <= answer) {
            continue;
        }
        const std::int64_t now = std::abs(static_cast<std::int64_t>(s.velocityRpm));
        if (now > slowest + 1) {
            faults << " the drive speeds up from " << slowest << " to " << now << " rpm in ring cycle " << s.ringCycle
                   << ";";
            break;
        }
        slowest = std::min(slowest, now);
        if (!stood && now == 0) {
            stood = s.ringCycle - answer;
        }
    }
    if (!stood || *stood > bound) {
        faults << " the drive at " << speed << " rpm stands "
               << (stood ? "after " + std::to_string(*stood) + " ring cycles" : std::string("never")) << " (bound "
               << bound << ");";
    }
    return faults.str();
}

} // namespace FaultsMeeting

void BusDriver::meetTwoFaultsUnderAMovingAxis()
{
    using namespace std::chrono_literals;
    using namespace FaultsMeeting;
    // Before the other files' names of the unity build's translation unit.
    using FaultsMeeting::NotWritten;
    using FaultsMeeting::PlcState;
    using Phase = Sercos::Master::PhaseNumerical;
    using PlcResults::Wrapper;
    using SercosSim::FaultKind;
    DeviceAPI::DeviceFacadeIf& devices = system_->devices();
    SercosSim::Ring& ring = system_->ring();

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
    const auto axisState = [&] { return axisStateOf(kernel, axis); };
    const auto create = [&](std::int32_t result, std::uint32_t job) {
        if (result == 0) {
            jobs.push_back(job);
        }
        return result;
    };
    const auto start = [&](std::uint32_t job) { return startAborting(kernel, axis, job); };
    const auto positioning = [&](double distance, double speed, std::uint32_t& job) {
        tagfc_createpositioningjob_struct record{1, 0, distance, speed, 10.0 * speed, 10.0 * speed, 0.0, &job, NotWritten};
        kernel.createpositioningjob(&record);
        return create(record.result, job);
    };
    const auto cleanUp = [&] {
        haltWatch_.disarm();
        ring.clearAllFaults();
        takeAxisOff(kernel, axis, jobs, "the axis of the two faults");
    };
    tagfc_setaxisishomed_struct homed{axis, 1, NotWritten};
    kernel.setaxisishomed(&homed);
    tagfc_axisgeterrorstopdec_struct errorStop{axis, NotWritten, 0.0};
    kernel.axisgeterrorstopdec(&errorStop);
    const auto motion = devices.getMotionAspectByHandle(handle);
    const double unitsPerDriveRevolution = motion->getPositionResolution() * motion->getGearIn() / motion->getGearOut();

    // A job of the PLC's choice, at up to 3000 rpm at the drive.
    const double speed = (100.0 + below(2900)) / 60.0 * unitsPerDriveRevolution;
    const double sign = chance(50) ? 1.0 : -1.0;
    const std::uint32_t kind = below(4);
    std::uint32_t job = 0;
    std::int32_t created = 0;
    std::ostringstream what;
    if (kind == 0) {
        created = positioning(sign * speed * 10.0, speed, job);
        what << "positioning by " << sign * speed * 10.0;
    } else if (kind == 1 || kind == 2) {
        const std::uint32_t mode =
            kind == 1 ? RefValueChain::OperationMode::Position : RefValueChain::OperationMode::Velocity;
        tagfc_createmoveveljobwithdeceleration_struct record{sign * speed, 10.0 * speed, 10.0 * speed, 0.0, mode, &job,
                                                             NotWritten};
        kernel.createmoveveljobwithdeceleration(&record);
        created = create(record.result, job);
        what << "velocity " << sign * speed << " units/s in " << (kind == 1 ? "position" : "velocity") << " control";
    } else {
        tagfc_createtorquecontroljob_struct record{sign * (0.05 + 0.01 * below(76)), 0.0, &job, NotWritten};
        kernel.createtorquecontroljob(&record);
        created = create(record.result, job);
        what << "torque " << record.torque << " Nm";
    }
    const std::int32_t started = created == 0 ? start(job) : created;
    const auto milliseconds = 10 + below(60);
    remember(what.str() + " -> " + std::to_string(started) + ", for " + std::to_string(milliseconds) + " ms");
    if (started != 0) {
        cleanUp();
        return;
    }
    system_->runFor(std::chrono::milliseconds(milliseconds));

    // The two faults, placed on the ring's cycles ahead of it: the drive's, and the bus's up to
    // two cycles before or after it.
    const FaultKind driveFault = chance(50) ? FaultKind::driveError : FaultKind::class1Diagnosis;
    const std::uint32_t busKind = below(3);
    const FaultKind busFault = busKind == 0 ? FaultKind::lineBreak : busKind == 1 ? FaultKind::linkDown : FaultKind::lostAt;
    const std::uint32_t allowedLosses = busFault == FaultKind::lostAt ? below(3) : 0;
    if (!plcCall("master read error limits 0, 0, " + std::to_string(allowedLosses), Wrapper::hardMasterProcedure,
                 [&] { master_->setMaxAllowedReadAtErrors(0, 0, allowedLosses); })) {
        cleanUp();
        return;
    }
    const std::int64_t busAfter = static_cast<std::int64_t>(below(5)) - 2;
    haltWatch_.arm(ring, slave, system_->kernel(),
                   system_->asPlc([&] { return system_->kernel().getAxisByHandle(Util::Handle<RefValueChain::AxisIf>(axis)); }),
                   motion.get());
    const std::uint64_t placed = ring.cycle() + PlacedAhead;
    SercosSim::Fault drive;
    drive.kind = driveFault;
    drive.fromCycle = placed + 2;
    drive.cycles = 0;
    SercosSim::Fault bus;
    bus.kind = busFault;
    bus.fromCycle = static_cast<std::uint64_t>(static_cast<std::int64_t>(placed + 2) + busAfter);
    bus.cycles = 0;
    ring.injectFault(slave, drive);
    ring.injectFault(slave, bus);
    remember(std::string(SercosSim::faultKindName(driveFault)) + " from ring cycle " + std::to_string(drive.fromCycle) +
             ", " + SercosSim::faultKindName(busFault) + " from ring cycle " + std::to_string(bus.fromCycle) +
             (busFault == FaultKind::lostAt ? ", " + std::to_string(allowedLosses) + " losses allowed" : ""));
    if (!waitForPhase(Phase::Error, 5s)) {
        failure("the bus did not reach its error phase after " + std::string(SercosSim::faultKindName(busFault)) +
                "; it stands in phase " + std::to_string(phase()));
        cleanUp();
        return;
    }
    // Counted: the motion task may fall behind the PLC task's clock on a loaded machine.
    const std::size_t until = haltWatch_.count() + 100 + below(100);
    const bool watchedOn = inRingTime([&] { return haltWatch_.count() >= until; });
    const std::vector<DriveHaltSample> samples = haltWatch_.samples();
    // Where they hit: placed late, a fault begins in the cycle after its placing.
    const std::optional<std::uint64_t> driveFrom = firstHit(ring, slave, driveFault, placed);
    const std::optional<std::uint64_t> busFrom = firstHit(ring, slave, busFault, placed);
    if (!watchedOn || !driveFrom || !busFrom) {
        failure("the two faults were not watched: " + std::to_string(samples.size()) + " cycles watched, the drive's " +
                (driveFrom ? "from " + std::to_string(*driveFrom) : std::string("never")) + ", the bus's " +
                (busFrom ? "from " + std::to_string(*busFrom) : std::string("never")));
        cleanUp();
        return;
    }
    const std::uint64_t earlier = std::min(*driveFrom, *busFrom);
    const std::uint64_t later = std::max(*driveFrom, *busFrom);
    // More losses in a row than allowed take the bus out of operation; a break at once.
    const std::uint64_t busLeaves = *busFrom + allowedLosses;
    {
        const double cycleSeconds = static_cast<double>(ring.cycleTimeNs()) * 1e-9;
        const double errorStopRpmPerSecond = errorStop.deceleration / unitsPerDriveRevolution * 60.0;
        const double haltRpmPerSecond = ring.topology().slaves[slave].plant.haltDecelerationRpmPerSecond;
        const double brake = std::min(errorStopRpmPerSecond, haltRpmPerSecond) * cycleSeconds;
        std::ostringstream figures;
        figures << "  the drive's fault from ring cycle " << *driveFrom << ", the bus's from " << *busFrom
                << ", the bus out of operation from " << busLeaves << "; " << samples.size() << " cycles watched";
        remember(figures.str());
        ++actionCounts_["(two faults meeting judged)"];
        const std::string faults = judgeSamples(samples, earlier, later, busLeaves, brake);
        if (!faults.empty()) {
            failure(name + " and its axis under " + SercosSim::faultKindName(driveFault) + " and " +
                    SercosSim::faultKindName(busFault) + ":" + figures.str() + ";" + faults);
            cleanUp();
            return;
        }
    }
    // The error the PLC reads: the drive's where it came no later than a break of the ring
    // (the master sees both in their own cycle); where the drive's AT is lost, its error may
    // never reach the master, and the loss itself is the drive's failure.
    tagfc_getaxiserror_struct error{axis, 0, 0, 0};
    kernel.getaxiserror(&error);
    tagfc_getjobstate_struct jobState{job, NotWritten, -1};
    kernel.getjobstate(&jobState);
    remember("  axis error " + std::to_string(error.errorId) + " from source " + std::to_string(error.errorSource) +
             ", job state " + std::to_string(jobState.jobState));
    const bool driveFirst = *driveFrom <= *busFrom;
    const bool errorAsExpected =
        busFault == FaultKind::lostAt
            ? error.errorId == Results::DriveError || error.errorId == Results::BusIsNotOperational
            : error.errorId == (driveFirst ? Results::DriveError : Results::BusIsNotOperational);
    if (!errorAsExpected || error.errorSource != Cds::MotionInterfaceErrorSource::McPower) {
        failure(name + "'s axis stopped with error " + std::to_string(error.errorId) + " from source " +
                std::to_string(error.errorSource) + " after the drive's fault in ring cycle " +
                std::to_string(*driveFrom) + " and the bus's in " + std::to_string(*busFrom));
    }
    const auto ended = static_cast<RefValueChain::JobState::Type>(jobState.jobState);
    if (ended != RefValueChain::JobState::done && ended != RefValueChain::JobState::aborted &&
        ended != RefValueChain::JobState::error) {
        failure(name + "'s axis is in ErrorStop with its job in state " + std::to_string(jobState.jobState));
    }

    // With the bus down the PLC's halt is refused for the bus, and a reset leaves the axis in
    // ErrorStop for the bus, as for any ErrorStop.
    std::uint32_t haltJob = 0;
    tagfc_createhaltjob_struct halt{errorStop.deceleration, 0.0, &haltJob, NotWritten};
    kernel.createhaltjob(&halt);
    const std::int32_t halted = create(halt.result, haltJob) == 0 ? start(haltJob) : halt.result;
    tagfc_startaxisreset_struct reset{axis, NotWritten};
    kernel.startaxisreset(&reset);
    const std::uint64_t resetUntil = ring.cycle() + 20;
    (void)inRingTime([&] { return ring.cycle() >= resetUntil; });
    tagfc_getaxiserror_struct afterReset{axis, 0, 0, 0};
    kernel.getaxiserror(&afterReset);
    const std::int32_t stateAfterReset = axisState();
    remember("  with the bus down: halt -> " + std::to_string(halted) + ", reset -> " + std::to_string(reset.result) +
             ", then state " + std::to_string(stateAfterReset) + " with error " + std::to_string(afterReset.errorId));
    if (phase() == Phase::Error &&
        (halted != static_cast<std::int32_t>(Results::BusIsNotOperational) || stateAfterReset != static_cast<std::int32_t>(PlcState::ErrorStop) ||
         afterReset.errorId != Results::BusIsNotOperational)) {
        failure(name + "'s axis with the bus down: halt -> " + std::to_string(halted) + ", after a reset state " +
                std::to_string(stateAfterReset) + " with error " + std::to_string(afterReset.errorId));
    }
    if (::testing::Test::HasFailure()) {
        cleanUp();
        return;
    }

    // The PLC brings the bus back, resets the drive's diagnosis and the axis; a positioning
    // moves it again.
    ring.clearAllFaults();
    phaseUpAndCheck("the recovery after two faults meeting");
    if (!atCp4WithExpectation_ || expectedBindings_.count(handle) == 0) {
        cleanUp();
        return;
    }
    (void)plcCall(name + ": diagnosis reset", Wrapper::device,
                  [&] { devices.getBusAspectByHandle(handle)->resetBusDeviceDiagnosis(); });
    std::uint32_t resets = 0;
    const bool standing = inRingTime([&] {
        if (axisState() == static_cast<std::int32_t>(PlcState::ErrorStop)) {
            tagfc_startaxisreset_struct again{axis, NotWritten};
            kernel.startaxisreset(&again);
            ++resets;
        }
        return axisState() == static_cast<std::int32_t>(PlcState::Standstill);
    });
    remember("  " + std::to_string(resets) + " resets tried, axis state " + std::to_string(axisState()));
    if (!standing) {
        failure("after two faults meeting the axis did not come back to Standstill: state " +
                std::to_string(axisState()));
        cleanUp();
        return;
    }
    std::uint32_t move = 0;
    const double distance = sign * unitsPerDriveRevolution;
    const std::int32_t moved = positioning(distance, speed, move) == 0 ? start(move) : NotWritten;
    const auto moveState = [&] {
        tagfc_getjobstate_struct state{move, NotWritten, -1};
        kernel.getjobstate(&state);
        return state.jobState;
    };
    const bool arrived =
        moved == 0 && inRingTime([&] { return moveState() == static_cast<std::int32_t>(RefValueChain::JobState::done); });
    remember("  positioning by " + std::to_string(distance) + " -> " + std::to_string(moved) + ", job state " +
             std::to_string(moveState()));
    if (!arrived) {
        failure("after two faults meeting the axis does not move again: positioning -> " + std::to_string(moved) +
                ", job state " + std::to_string(moveState()) + ", axis state " + std::to_string(axisState()));
    }
    cleanUp();
}

} // namespace SystemTest
