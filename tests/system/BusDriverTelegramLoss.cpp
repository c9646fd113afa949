// The bus driver's telegram losses under a moving axis: an axis put on a drive of the ring
// through the motion kernel component's externals, as a PLC program does, running a
// positioning or a velocity job in cyclic position mode, a velocity job in cyclic velocity
// mode or a torque of either sign, and the drive's AT lost for 1 to 15 cycles or for good. The
// drive still receives its MDT. Judged on every ring cycle from what the drive did: once the
// master has latched the loss, the drive's speed never grows, and it stands within its speed
// over the axis's error deceleration, or over its own halt deceleration where that is the
// weaker; a loss long enough takes the bus to its error phase. Then the PLC brings the bus back
// if it went, resets the drive's diagnosis and the axis, and the axis comes to Standstill with
// the drive standing where it came to rest.

#include "system/BusDriver.hpp"

#include "Cds/ZavudeVivuruFunctionWrapper.hpp"
#include "DeviceAPI/BusAspectIf.hpp"
#include "DeviceAPI/MotionAspectIf.hpp"
#include "GeneratedSources/Cds/Components/ZavudeVivuru/ZavudeVivuruDep.hpp"
#include "RefValueChain/Axis/Axes.hpp"
#include "RefValueChain/Jobs/BufferMode.hpp"
#include "RefValueChain/Jobs/OperationMode.hpp"
#include "SercosSim/Fault.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <sstream>
#include <string>
#include <thread>

namespace SystemTest {

// Its own names: in the unity build this file shares a translation unit with the driver's
// other files.
namespace TelegramLoss {

using PlcState = RefValueChain::Axis::PlcOpen::State;

constexpr std::int32_t NotWritten = 0x7EADBEEF;
// The master latches a loss at the second lost telegram in a row; the halt it then sends
// reaches the drive with the next MDT.
constexpr std::uint64_t RingCyclesToTheHalt = 3;
// More lost in a row than this take the bus to its error phase.
constexpr std::uint32_t AllowedLossesOfTheBus = 10;

std::int64_t magnitude(std::int32_t rpm) { return std::abs(static_cast<std::int64_t>(rpm)); }

// Positions in the telegram wrap round its 32 bits: differences are taken there.
std::int64_t distance(std::int32_t to, std::int32_t from)
{
    return std::abs(static_cast<std::int64_t>(
        static_cast<std::int32_t>(static_cast<std::uint32_t>(to) - static_cast<std::uint32_t>(from))));
}

struct Judgement {
    std::int64_t speedAtTheHalt = 0; // rpm, the most from the loss to the halt's arrival
    std::int64_t worstRise = 0;      // rpm, above the slowest since the halt's arrival
    bool stood = false;
    std::uint64_t ringCyclesToStand = 0; // from the halt's arrival
    std::string where;
};

Judgement judge(const std::vector<RingDriveSample>& samples, std::uint64_t lostFrom)
{
    Judgement j;
    std::ostringstream where;
    const std::uint64_t halt = lostFrom + RingCyclesToTheHalt;
    std::int64_t slowest = -1;
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const RingDriveSample& s = samples[i];
        const std::int64_t speed = magnitude(s.velocityRpm);
        if (s.ringCycle < lostFrom) {
            continue;
        }
        if (s.ringCycle <= halt) {
            j.speedAtTheHalt = std::max(j.speedAtTheHalt, speed);
            continue;
        }
        slowest = slowest < 0 ? std::min(speed, j.speedAtTheHalt) : std::min(slowest, speed);
        // The velocity is reported rounded to the rpm.
        if (speed - slowest > std::max<std::int64_t>(j.worstRise, 1)) {
            j.worstRise = speed - slowest;
            where << " " << speed << " rpm after " << slowest << " in ring cycle " << s.ringCycle << ";";
        }
        if (!j.stood && speed == 0) {
            j.stood = true;
            j.ringCyclesToStand = s.ringCycle - halt;
        }
    }
    j.where = where.str();
    return j;
}

} // namespace TelegramLoss

void BusDriver::loseTelegramsUnderAMovingAxis()
{
    using namespace std::chrono_literals;
    using namespace TelegramLoss;
    // Before the other files' names of the unity build's translation unit.
    using TelegramLoss::NotWritten;
    using TelegramLoss::distance;
    using TelegramLoss::judge;
    using TelegramLoss::Judgement;
    using Phase = Sercos::Master::PhaseNumerical;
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
    const auto axisState = [&] { return axisStateOf(kernel, axis); };
    const auto start = [&](std::uint32_t job) { return startAborting(kernel, axis, job); };
    const auto cleanUp = [&] {
        ringWatch_.disarm();
        takeAxisOff(kernel, axis, jobs, "the axis of the telegram loss");
    };
    tagfc_setaxisishomed_struct homed{axis, 1, NotWritten};
    kernel.setaxisishomed(&homed);
    tagfc_axisgeterrorstopdec_struct errorStop{axis, NotWritten, 0.0};
    kernel.axisgeterrorstopdec(&errorStop);

    // A job of the PLC's choice for a while, at up to 3000 rpm at the drive.
    double unitsPerDriveRevolution = 1.0;
    (void)plcCall(name + ": scaling read back", Wrapper::device, [&] {
        const auto motion = devices.getMotionAspectByHandle(handle);
        unitsPerDriveRevolution = motion->getPositionResolution() * motion->getGearIn() / motion->getGearOut();
    });
    const double speed = (100.0 + below(2900)) / 60.0 * unitsPerDriveRevolution;
    const JobOfThePlcsChoice made = createJobOfThePlcsChoice(kernel, speed);
    const std::uint32_t job = made.job;
    const std::int32_t created = made.created;
    std::ostringstream what;
    what << made.what;
    const std::int32_t started = created == 0 ? start(job) : created;
    if (created == 0) {
        jobs.push_back(job);
    }
    const auto milliseconds = 10 + below(140);
    remember(what.str() + " -> " + std::to_string(started) + ", for " + std::to_string(milliseconds) + " ms");
    if (started != 0) {
        cleanUp();
        return;
    }
    system_->runFor(std::chrono::milliseconds(milliseconds));

    // The loss: 1 to 15 telegrams in a row, or for good until the bus has gone. The PLC's other
    // calls may have set other read error limits: these are the master's own.
    if (!plcCall("master read error limits 0, 0, " + std::to_string(AllowedLossesOfTheBus),
                 Wrapper::hardMasterProcedure, [&] { master_->setMaxAllowedReadAtErrors(0, 0, AllowedLossesOfTheBus); })) {
        cleanUp();
        return;
    }
    const std::uint32_t length = chance(15) ? 0 : 1 + below(15);
    const bool busGoes = length == 0 || length > AllowedLossesOfTheBus;
    SercosSim::Ring& ring = system_->ring();
    ringWatch_.arm(ring, slave);
    (void)system_->waitInRingTime([&] { return ringWatch_.count() >= 10; }, 2s);
    SercosSim::Fault loss;
    loss.kind = SercosSim::FaultKind::lostAt;
    loss.cycles = length;
    const std::uint64_t lostFrom = ring.injectFaultFromNextCycle(slave, loss);
    remember("AT lost " + (length == 0 ? std::string("for good") : std::to_string(length) + " cycles") +
             " from ring cycle " + std::to_string(lostFrom));
    if (busGoes && !system_->waitInRingTime([&] { return phase() == Phase::Error; }, 5s)) {
        failure("the bus did not reach its error phase after the loss; it stands in phase " +
                std::to_string(phase()));
        ring.clearAllFaults();
        cleanUp();
        return;
    }
    // Counted: the motion task may fall behind the PLC task's clock on a loaded machine.
    const std::size_t until = ringWatch_.count() + 200 + below(200);
    const bool watchedOn = system_->waitInRingTime([&] { return ringWatch_.count() >= until; }, 5s);
    const std::vector<RingDriveSample> samples = ringWatch_.samples();
    ring.clearAllFaults();
    if (!watchedOn) {
        failure("the motion task did not run on after the loss: " + std::to_string(samples.size()) + " cycles watched");
        cleanUp();
        return;
    }
    if (!busGoes && phase() != Phase::Cp4) {
        failure("a loss of " + std::to_string(length) + " telegrams took the bus to phase " + std::to_string(phase()));
        cleanUp();
        return;
    }

    // A single loss is counted, not latched: the axis and its drive go on as commanded.
    if (length == 1) {
        remember("  axis state " + std::to_string(axisState()));
        if (axisState() == static_cast<std::int32_t>(PlcState::ErrorStop)) {
            failure("a single lost telegram put the axis into ErrorStop");
        }
        cleanUp();
        return;
    }
    {
        const Judgement j = judge(samples, lostFrom);
        const double cycleSeconds = static_cast<double>(ring.cycleTimeNs()) * 1e-9;
        const double errorStopRpmPerSecond = errorStop.deceleration / unitsPerDriveRevolution * 60.0;
        const double haltRpmPerSecond = ring.topology().slaves[slave].plant.haltDecelerationRpmPerSecond;
        const double brake = std::min(errorStopRpmPerSecond, haltRpmPerSecond) * cycleSeconds;
        const auto bound = static_cast<std::uint64_t>(std::ceil(static_cast<double>(j.speedAtTheHalt) / brake)) + 2;
        std::ostringstream figures;
        figures << "  " << samples.size() << " cycles watched, " << j.speedAtTheHalt << " rpm at the halt, worst rise "
                << j.worstRise << " rpm, stood after " << j.ringCyclesToStand << " ring cycles (bound " << bound
                << ", error deceleration " << errorStop.deceleration << " units/s^2)";
        remember(figures.str());
        ++actionCounts_["(telegram loss judged)"];
        if (j.worstRise > 1 || !j.stood || j.ringCyclesToStand > bound) {
            failure(name + (j.stood ? " sped up or stood late" : " never came to rest") + " after its AT was lost:" +
                    figures.str() + j.where);
            cleanUp();
            return;
        }
    }

    // The PLC brings the bus back if it went, resets the drive's diagnosis and the axis.
    if (busGoes) {
        phaseUpAndCheck("the recovery after a telegram loss");
        if (!atCp4WithExpectation_ || expectedBindings_.count(handle) == 0) {
            cleanUp();
            return;
        }
    }
    (void)plcCall(name + ": diagnosis reset", Wrapper::device,
                  [&] { devices.getBusAspectByHandle(handle)->resetBusDeviceDiagnosis(); });
    std::uint32_t resets = 0;
    const bool standing = system_->waitInRingTime(
        [&] {
            if (axisState() == static_cast<std::int32_t>(PlcState::ErrorStop)) {
                tagfc_startaxisreset_struct reset{axis, NotWritten};
                kernel.startaxisreset(&reset);
                ++resets;
            }
            return axisState() == static_cast<std::int32_t>(PlcState::Standstill);
        },
        5s);
    remember("  " + std::to_string(resets) + " resets tried, axis state " + std::to_string(axisState()));
    if (!standing) {
        failure("after the loss the axis did not come back to Standstill: state " + std::to_string(axisState()));
        cleanUp();
        return;
    }
    // At Standstill the drive stands where it came to rest.
    ringWatch_.arm(ring, slave);
    (void)system_->waitInRingTime([&] { return ringWatch_.count() >= 40; }, 2s);
    const std::vector<RingDriveSample> resting = ringWatch_.samples();
    std::int64_t drift = 0;
    for (const RingDriveSample& s : resting) {
        drift = std::max(drift, distance(s.feedback, resting.front().feedback));
    }
    if (drift > 1) {
        failure(name + " moves by " + std::to_string(drift) + " increments at Standstill after the loss");
    }
    cleanUp();
}

BusDriver::JobOfThePlcsChoice BusDriver::createJobOfThePlcsChoice(Cds::ZavudeVivuruFunctionWrapper& kernel,
                                                                   double speed)
{
    using TelegramLoss::NotWritten;
    JobOfThePlcsChoice made;
    const double acceleration = speed * (5.0 + below(50));
    const double sign = chance(50) ? 1.0 : -1.0;
    const std::uint32_t kind = below(4);
    std::ostringstream what;
    if (kind == 0) {
        tagfc_createpositioningjob_struct record{
            1, 0, sign * speed * 10.0, speed, acceleration, acceleration, 0.0, &made.job, NotWritten};
        kernel.createpositioningjob(&record);
        made.created = record.result;
        what << "positioning by " << sign * speed * 10.0;
    } else if (kind == 1 || kind == 2) {
        const std::uint32_t mode =
            kind == 1 ? RefValueChain::OperationMode::Position : RefValueChain::OperationMode::Velocity;
        tagfc_createmoveveljobwithdeceleration_struct record{sign * speed, acceleration, acceleration, 0.0, mode,
                                                             &made.job, NotWritten};
        kernel.createmoveveljobwithdeceleration(&record);
        made.created = record.result;
        what << "velocity " << sign * speed << " units/s in " << (kind == 1 ? "position" : "velocity") << " control";
    } else {
        const double torque = sign * (0.05 + 0.01 * below(76));
        const double ramp = chance(40) ? 0.0 : 1.0 + below(100);
        tagfc_createtorquecontroljob_struct record{torque, ramp, &made.job, NotWritten};
        kernel.createtorquecontroljob(&record);
        made.created = record.result;
        made.torque = true;
        what << "torque " << torque << " Nm, ramp " << ramp << " Nm/s";
    }
    made.what = what.str();
    return made;
}

} // namespace SystemTest
