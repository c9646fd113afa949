// The bus driver's drive halts: an axis put on a drive of the ring through the motion kernel
// component's externals, as a PLC program does, and a drive that halts by itself:
//   - a torque job of either sign in cyclic torque mode and a stop after it;
//   - a torque job and an error the PLC reports to the axis meanwhile: the axis's error stop,
//     a reset the PLC tries until the axis lets itself be reset, and a positioning after it;
//   - a homing against a block that runs past its maximum travel, halts the drive and
//     restores the drive's limits, and a stop the PLC starts while the drive halts.
// The drive is seen through a filter and a dead-time compensation the PLC may have set. It
// halts by itself and is released into position control. Judged on every ring cycle: from
// the drive's standstill to its release it is sent its own position, the release moves it by
// no more than an increment, it stands from then on, and the axis's set position is the
// drive's actual position once the axis stands; the axis shows Standstill only with the drive
// at rest, and a positioning afterwards moves the drive by its own steps.

#include "system/BusDriver.hpp"
#include "system/DriveHaltJudgement.hpp"

#include "Cds/ZavudeVivuruFunctionWrapper.hpp"
#include "DeviceAPI/BusAspectIf.hpp"
#include "DeviceAPI/Drives/DriveIf.hpp"
#include "DeviceAPI/TopologicalAddress.hpp"
#include "GeneratedSources/Cds/Components/ZavudeVivuru/ZavudeVivuruDep.hpp"
#include "Cds/MotionInterfaceErrorSource.hpp"
#include "DeviceAPI/MasterCommunicationType.hpp"
#include "RefValueChain/Axis/Axes.hpp"
#include "RefValueChain/Axis/MovementDirection.hpp"
#include "RefValueChain/Jobs/BufferMode.hpp"
#include "RefValueChain/Jobs/JobState.hpp"
#include "RefValueChain/Jobs/OperationMode.hpp"
#include "Sercos/IDN.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <functional>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>

namespace SystemTest {

// Its own names: in the unity build this file shares a translation unit with the driver's
// other files.
namespace TorqueStop {

using PlcState = RefValueChain::Axis::PlcOpen::State;
using RefValueChain::JobState;

constexpr std::int32_t NotWritten = 0x7EADBEEF;
using DriveHalt::ControlRun;
using DriveHalt::distance;
using DriveHalt::StatusHalted;
using Judgement = DriveHalt::Judgement;

Judgement judge(const std::vector<DriveHaltSample>& samples)
{
    return DriveHalt::judge(samples, samples.size());
}

// The samples in which the axis showed Standstill: the drive stands in them, and the axis's
// set position is its actual position.
struct StandstillJudgement {
    std::size_t samples = 0;
    std::int64_t worstStep = 0; // increments, from the sample before
    double worstSetGap = 0.0;   // units
    std::string where;
};

StandstillJudgement judgeStandstill(const std::vector<DriveHaltSample>& samples)
{
    StandstillJudgement j;
    std::ostringstream where;
    for (std::size_t i = 1; i < samples.size(); ++i) {
        const DriveHaltSample& s = samples[i];
        if (s.state != PlcState::Standstill) {
            continue;
        }
        ++j.samples;
        const std::int64_t step = distance(s.feedback, samples[i - 1].feedback);
        if (step > j.worstStep) {
            j.worstStep = step;
            where << " feedback step " << step << " at Standstill in ring cycle " << s.ringCycle << ";";
        }
        const double gap = std::fabs(s.setPosition - s.actualPosition);
        if (gap > j.worstSetGap) {
            j.worstSetGap = gap;
            where << " set position " << s.setPosition << " against actual " << s.actualPosition << " at Standstill"
                  << " in ring cycle " << s.ringCycle << ";";
        }
    }
    j.where = where.str();
    return j;
}

// The largest feedback step beyond what the given increments a ring cycle allow, over the
// ring cycles between two samples.
std::int64_t worstStepBeyond(const std::vector<DriveHaltSample>& samples, double incrementsPerRingCycle,
                             std::string& where)
{
    std::int64_t worst = 0;
    for (std::size_t i = 1; i < samples.size(); ++i) {
        const auto cycles = static_cast<double>(std::max<std::uint64_t>(1, samples[i].ringCycle - samples[i - 1].ringCycle));
        const std::int64_t step = distance(samples[i].feedback, samples[i - 1].feedback);
        const auto beyond = static_cast<std::int64_t>(std::ceil(static_cast<double>(step) - incrementsPerRingCycle * cycles));
        if (beyond > worst) {
            worst = beyond;
            where = " feedback " + std::to_string(samples[i - 1].feedback) + " to " +
                    std::to_string(samples[i].feedback) + " in ring cycle " + std::to_string(samples[i].ringCycle);
        }
    }
    return worst;
}

} // namespace TorqueStop

DriveHaltWatch::DriveHaltWatch() : samples_(Capacity) {}

void DriveHaltWatch::onEvent(RTMotionProcess::Event_RealTimeMotionCycleEnd& /*event*/,
                             Util::EventDispatcher<RTMotionProcess::Event_RealTimeMotionCycleEnd>& /*dispatcher*/)
{
    const std::lock_guard held(lock_);
    if (axis_ == nullptr || count_ >= samples_.size()) {
        return;
    }
    DriveHaltSample& sample = samples_[count_];
    static_cast<DriveSlaveCycle&>(sample) = lastCycleOf(*ring_, slave_);
    asPlcTask(*kernel_, [&] {
        sample.setPosition = axis_->getCurrentPosition();
        sample.state = axis_->getCurrentStateEnum();
    });
    sample.actualPosition = motion_->getScaledPositionFeedback();
    ++count_;
}

void DriveHaltWatch::arm(SercosSim::Ring& ring, std::size_t slave, RefValueChain::RefValueChainFacadeIf& kernel,
                         const RefValueChain::AxisIf* axis, const DeviceAPI::MotionAspectIf* motion)
{
    const std::lock_guard held(lock_);
    ring_ = &ring;
    slave_ = slave;
    kernel_ = &kernel;
    motion_ = motion;
    axis_ = axis;
    count_ = 0;
}

void DriveHaltWatch::disarm()
{
    const std::lock_guard held(lock_);
    axis_ = nullptr;
    motion_ = nullptr;
}

std::size_t DriveHaltWatch::count()
{
    const std::lock_guard held(lock_);
    return count_;
}

std::vector<DriveHaltSample> DriveHaltWatch::samples()
{
    const std::lock_guard held(lock_);
    axis_ = nullptr;
    motion_ = nullptr;
    return {samples_.begin(), samples_.begin() + static_cast<std::ptrdiff_t>(count_)};
}

bool BusDriver::inRingTime(const std::function<bool()>& done)
{
    return system_->waitInRingTime(done, std::chrono::seconds(5));
}

void BusDriver::driveHaltingByItself(DriveHalt halt)
{
    using namespace TorqueStop;
    // Before the other files' names of the unity build's translation unit.
    using TorqueStop::NotWritten;
    using Phase = Sercos::Master::PhaseNumerical;
    using PlcResults::Wrapper;
    using Sercos::IDN;
    DeviceAPI::DeviceFacadeIf& devices = system_->devices();

    const std::uint32_t handle = driveOnADriveSlave("a drive that halts");
    if (handle == 0) {
        return;
    }
    const std::string name = "drive " + std::to_string(handle);
    const bool homing = halt == DriveHalt::stopDuringATorqueHomingsHalt;

    // Its torque command in the cyclic data (for a homing its actual torque as well), and the
    // bus up with it.
    Device& device = devices_[handle];
    const std::uint32_t torqueIdn = IDN::SetTorque.getIdnNumber();
    const std::uint32_t actualTorqueIdn = IDN::ActTorque.getIdnNumber();
    const auto mapped = device.mappedMdt.find(torqueIdn);
    const bool torqueMapped = mapped != device.mappedMdt.end() && mapped->second == 2;
    const auto mappedActual = device.mappedAt.find(actualTorqueIdn);
    const bool actualTorqueMapped = !homing || (mappedActual != device.mappedAt.end() && mappedActual->second == 2);
    if (!torqueMapped) {
        if (!plcCall(name + ": CST with " + IDN::SetTorque.asString(), Wrapper::drive,
                     [&] { devices.getDriveByHandle(handle)->mapCyclicDataForCST(torqueIdn); })) {
            return;
        }
        device.mappedMdt[torqueIdn] = 2;
    }
    if (!actualTorqueMapped) {
        if (!plcCall(name + ": map " + IDN::ActTorque.asString() + " [2] from the slave", Wrapper::device, [&] {
                devices.getBusAspectByHandle(handle)->mapBusSpecificParameterIdToMasterCyclicConfiguration(
                    DeviceAPI::MasterCommunicationType::DeviceToMaster, actualTorqueIdn, 2);
            })) {
            return;
        }
        device.mappedAt[actualTorqueIdn] = 2;
        refreshConnection(device);
    }
    if (!torqueMapped || !actualTorqueMapped || !atCp4WithExpectation_ || phase() != Phase::Cp4 ||
        expectedBindings_.count(handle) == 0) {
        phaseUpAndCheck("a phase-up for a drive that halts");
        if (!atCp4WithExpectation_ || expectedBindings_.count(handle) == 0) {
            return;
        }
    }
    const std::size_t slave = expectedBindings_.at(handle) - 1;
    // Scaled as a PLC program scales a drive it means to move (the driver's other calls may
    // have left any scaling): the ring's drives count 2^20 increments a revolution. The axis
    // sees the drive through a filter and a dead-time compensation, now and then: a filtered
    // view still catches up with the drive for a few cycles after it stands, while the
    // judgement here is of the drive's own position.
    const double unitsPerRevolution = chance(50) ? 360.0 : 1.0 + below(1000);
    const std::uint32_t gearIn = 1 + below(5);
    const std::uint32_t gearOut = 1 + below(5);
    const bool inverted = chance(30);
    const std::uint32_t filterWindow = chance(50) ? 1 : 2 + below(7);
    const double deadTime = chance(50) ? 0.0 : (chance(50) ? 1.0 : -1.0) * 0.001 * (1 + below(25));
    std::ostringstream scaling;
    scaling << name << ": scaled " << unitsPerRevolution << " units a revolution, gear " << gearIn << "/" << gearOut
            << (inverted ? ", inverted" : "") << ", filter " << filterWindow << ", dead time " << deadTime << " s";
    if (!plcCall(scaling.str(), Wrapper::device, [&] {
            const auto motion = devices.getMotionAspectByHandle(handle);
            motion->setIncrementResolution(1048576.0);
            motion->setPositionResolution(unitsPerRevolution);
            motion->setGearFactor(gearIn, gearOut);
            motion->setInvertDirection(inverted);
            motion->setFilterWindowSize(filterWindow);
            motion->setDeadTimeCompensationDelay(deadTime);
        })) {
        return;
    }
    if (!plcCall(name + ": read stall torque", Wrapper::drive, [&] {
            devices.getDriveByHandle(handle)->readContinuousStallTorque(IDN::ContinuousStallCurrent.getIdnNumber());
        })) {
        return;
    }

    // The axis, as the PLC puts it on the drive.
    Cds::ZavudeVivuruFunctionWrapper kernel(system_->kernel(), devices, system_->master());
    const std::uint32_t axis = poweredAxisOnDrive(kernel, handle);
    if (axis == 0) {
        return;
    }
    std::vector<std::uint32_t> jobs;
    const auto axisState = [&] { return axisStateOf(kernel, axis); };
    const auto cleanUp = [&] {
        haltWatch_.disarm();
        takeAxisOff(kernel, axis, jobs, "the axis of the torque job");
    };
    const auto jobState = [&](std::uint32_t job) {
        tagfc_getjobstate_struct state{job, NotWritten, -1};
        kernel.getjobstate(&state);
        return state.result == 0 ? state.jobState : -1;
    };
    const auto start = [&](std::uint32_t job) { return startAborting(kernel, axis, job); };

    const auto motion = devices.getMotionAspectByHandle(handle);
    const RefValueChain::AxisIf* const watched =
        system_->asPlc([&] { return system_->kernel().getAxisByHandle(Util::Handle<RefValueChain::AxisIf>(axis)); });

    // An increment in the axis's units, and a revolution of the drive, as its scaling gives
    // them.
    const double increment = std::fabs(motion->convertIncrementsToUserUnitsWithoutScalerOffset(1));
    const double revolution = unitsPerRevolution * gearIn / gearOut;
    const auto startStop = [&](std::uint32_t& stopJob) {
        tagfc_createstopjob_struct createStop{1000.0 * revolution, 0.0, &stopJob, NotWritten};
        kernel.createstopjob(&createStop);
        const std::int32_t started = createStop.result == 0 ? start(stopJob) : createStop.result;
        if (createStop.result == 0) {
            jobs.push_back(stopJob);
        }
        return started;
    };
    // The axis at rest from the drive's halt on, judged on the samples.
    const auto judgeRest = [&](const std::vector<DriveHaltSample>& samples, const char* what) {
        const Judgement j = judge(samples);
        const StandstillJudgement atStandstill = judgeStandstill(samples);
        std::ostringstream figures;
        figures << "  " << samples.size() << " cycles watched, command gap " << j.worstCommandGap
                << ", step on release " << j.stepOnRelease << ", drift " << j.worstDrift << ", set position off by "
                << j.worstSetGap << "; at Standstill: step " << atStandstill.worstStep << ", set position off by "
                << atStandstill.worstSetGap;
        remember(figures.str());
        ++actionCounts_[std::string("(") + what + " judged)"];
        if (!j.halted || !j.released) {
            failure(std::string("the drive was ") + (j.halted ? "never released from its halt" : "never halted") +
                    " in the " + what);
        } else if (j.worstCommandGap > 1 || j.stepOnRelease > 1 || j.worstDrift > 1 ||
                   j.worstSetGap > increment * (1.0 + 1e-9) || j.samplesAtStandstill == 0) {
            failure(std::string("the drive was released from its halt towards another position in the ") + what +
                    ":" + figures.str() + j.where);
        } else if (atStandstill.worstStep > 1 || atStandstill.worstSetGap > increment * (1.0 + 1e-9)) {
            failure(std::string("the axis showed Standstill with its drive moving or off its set position in the ") +
                    what + ":" + figures.str() + atStandstill.where);
        }
    };
    // The PLC watches the cycles of the axis in position control for a while (counted: the
    // motion task may fall behind the PLC task's clock on a loaded machine).
    const auto watchOn = [&](std::size_t cycles) {
        const std::size_t until = haltWatch_.count() + cycles;
        return inRingTime([&] { return haltWatch_.count() >= until; });
    };

    if (homing) {
        // A homing against a block far away: it runs past its maximum travel, ends by its
        // error and halts the drive, whose limits it then restores. The PLC stops the axis as
        // soon as it sees the drive halting.
        const bool positive = chance(50);
        std::uint32_t homingJob = 0;
        tagfc_createhomingtorquejob_struct createHoming{};
        createHoming.axisHandle = axis;
        createHoming.maxTravelDistance = 0.02 * (1 + below(5)) * revolution;
        createHoming.minTravelDistance = -1.0;
        createHoming.minTravelDistanceTolerance = 10;
        createHoming.velocity = 0.5 * revolution;
        createHoming.acceleration = 10.0 * revolution;
        createHoming.deceleration = 10.0 * revolution;
        createHoming.direction = static_cast<std::uint32_t>(positive ? RefValueChain::MovementDirection::Positive
                                                                     : RefValueChain::MovementDirection::Negative);
        createHoming.maxTorque = 1.0;
        createHoming.blockDetectionTime = 20;
        createHoming.detectionVelocityThreshold = 0.01 * revolution;
        createHoming.overspeedTolerance = 50;
        createHoming.standstillTolerance = 50;
        createHoming.jobHandle = &homingJob;
        createHoming.result = static_cast<std::uint32_t>(NotWritten);
        kernel.createhomingtorquejob(&createHoming);
        const std::int32_t homingStarted =
            createHoming.result == 0 ? start(homingJob) : static_cast<std::int32_t>(createHoming.result);
        if (createHoming.result == 0) {
            jobs.push_back(homingJob);
        }
        remember("torque homing " + std::string(positive ? "positive" : "negative") + ", maximum travel " +
                 std::to_string(createHoming.maxTravelDistance) + " -> " + std::to_string(homingStarted));
        if (homingStarted != 0) {
            failure("a torque homing on a powered axis was refused: " + std::to_string(homingStarted));
            cleanUp();
            return;
        }
        haltWatch_.arm(system_->ring(), slave, system_->kernel(), watched, motion.get());
        const auto controlWord = [&] {
            SercosSim::Ring::Lock held = system_->ring().lock();
            return static_cast<std::uint16_t>(
                system_->ring().slave(slave).parameters().find(IDN::DriveControl)->asInteger());
        };
        const auto homingEnded = [&] {
            const std::int32_t state = jobState(homingJob);
            return state == static_cast<std::int32_t>(JobState::error) ||
                   state == static_cast<std::int32_t>(JobState::done) ||
                   state == static_cast<std::int32_t>(JobState::aborted);
        };
        bool halting = false;
        const bool seen = inRingTime([&] {
            halting = (controlWord() & ControlRun) == 0;
            return halting || homingEnded();
        });
        std::uint32_t stopJob = 0;
        const std::int32_t stopStarted = halting ? startStop(stopJob) : -1;
        remember(std::string(halting ? "" : "the homing ended before the PLC saw its drive halt; ") + "stop -> " +
                 std::to_string(stopStarted) + ", homing in state " + std::to_string(jobState(homingJob)));
        // The homing may have ended by its error before the stop came in: the stop is refused
        // then, and an axis left in ErrorStop is reset once it lets itself be.
        const bool stopped =
            stopStarted == 0
                ? inRingTime([&] { return jobState(stopJob) == static_cast<std::int32_t>(JobState::done); })
                : inRingTime([&] {
                      if (axisState() == static_cast<std::int32_t>(PlcState::ErrorStop)) {
                          tagfc_startaxisreset_struct reset{axis, NotWritten};
                          kernel.startaxisreset(&reset);
                      }
                      return homingEnded() && axisState() == static_cast<std::int32_t>(PlcState::Standstill);
                  });
        const bool standing =
            seen && stopped &&
            inRingTime([&] { return axisState() == static_cast<std::int32_t>(PlcState::Standstill); }) &&
            watchOn(100 + below(300));
        const std::vector<DriveHaltSample> samples = haltWatch_.samples();
        if (!standing) {
            failure("the torque homing's halt did not end within " + std::to_string(samples.size()) +
                    " cycles: homing in state " + std::to_string(jobState(homingJob)) + ", stop " +
                    std::to_string(stopStarted) + ", axis state " + std::to_string(axisState()) +
                    (samples.empty() ? std::string()
                                     : ", last control word " + std::to_string(samples.back().control) +
                                           ", status word " + std::to_string(samples.back().status) +
                                           ", feedback " + std::to_string(samples.front().feedback) + " first, " +
                                           std::to_string(samples[samples.size() / 2].feedback) + " halfway, " +
                                           std::to_string(samples.back().feedback) + " last, command " +
                                           std::to_string(samples.back().command) + ", set position " +
                                           std::to_string(samples.back().setPosition) + " against actual " +
                                           std::to_string(samples.back().actualPosition)));
            cleanUp();
            return;
        }
        if (stopStarted == 0) {
            judgeRest(samples, "stop during a torque homing's halt");
        } else if (judge(samples).halted) {
            judgeRest(samples, "torque homing's halt");
        } else {
            // A homing whose service channel request failed ends without a halt.
            remember("  the drive never halted");
        }
        cleanUp();
        return;
    }

    // The torque job, of either sign, at once or ramped, for a while.
    const double torque = (chance(50) ? 1.0 : -1.0) * (0.05 + 0.01 * below(76));
    const double ramp = chance(40) ? 0.0 : 1.0 + below(100);
    const auto milliseconds = 10 + below(140);
    std::uint32_t torqueJob = 0;
    tagfc_createtorquecontroljob_struct createTorque{torque, ramp, &torqueJob, NotWritten};
    kernel.createtorquecontroljob(&createTorque);
    const std::int32_t torqueStarted = createTorque.result == 0 ? start(torqueJob) : createTorque.result;
    if (createTorque.result == 0) {
        jobs.push_back(torqueJob);
    }
    remember("torque " + std::to_string(torque) + " Nm, ramp " + std::to_string(ramp) + " Nm/s -> " +
             std::to_string(torqueStarted) + ", for " + std::to_string(milliseconds) + " ms");
    if (torqueStarted != 0) {
        // Refused, for one, when the drive's torque command is mapped but not yet in its data.
        cleanUp();
        return;
    }
    system_->runFor(std::chrono::milliseconds(milliseconds));
    const std::int32_t torqueState = jobState(torqueJob);
    if (torqueState != static_cast<std::int32_t>(JobState::executing) &&
        torqueState != static_cast<std::int32_t>(JobState::steady)) {
        remember("  the torque job stands in state " + std::to_string(torqueState));
        cleanUp();
        return;
    }

    haltWatch_.arm(system_->ring(), slave, system_->kernel(), watched, motion.get());
    if (halt == DriveHalt::stopAfterATorqueJob) {
        // The stop: the drive halts by itself, then the axis stands in position control.
        std::uint32_t stopJob = 0;
        const std::int32_t stopStarted = startStop(stopJob);
        remember("stop -> " + std::to_string(stopStarted));
        if (stopStarted != 0) {
            failure("a stop after a running torque job was refused: " + std::to_string(stopStarted));
            cleanUp();
            return;
        }
        if (chance(50)) {
            bufferedBehindAStopAfterATorqueJob(kernel, axis, jobs, revolution, increment, stopJob, cleanUp);
            return;
        }
        const bool stopped =
            inRingTime([&] { return jobState(stopJob) == static_cast<std::int32_t>(JobState::done); }) &&
            inRingTime([&] { return axisState() == static_cast<std::int32_t>(PlcState::Standstill); }) &&
            watchOn(100 + below(300));
        const std::vector<DriveHaltSample> samples = haltWatch_.samples();
        if (!stopped) {
            failure("the stop after the torque job did not end within " + std::to_string(samples.size()) +
                    " cycles: job state " + std::to_string(jobState(stopJob)) + ", axis state " +
                    std::to_string(axisState()));
            cleanUp();
            return;
        }
        judgeRest(samples, "stop after a torque job");
        cleanUp();
        return;
    }

    // An error the PLC reports to the axis: its error stop. The PLC resets the axis as soon as
    // it lets itself be reset, and positions it from where it stands.
    tagfc_axistriggerexternalerror_struct error{axis, 1, static_cast<std::uint32_t>(Cds::MotionInterfaceErrorSource::Drive),
                                                NotWritten};
    kernel.axistriggerexternalerror(&error);
    remember("fc_axistriggerexternalerror -> " + std::to_string(error.result) + ", axis state " +
             std::to_string(axisState()));
    if (error.result != 0 || axisState() != static_cast<std::int32_t>(PlcState::ErrorStop)) {
        failure("an error reported to an axis running a torque job did not put it into ErrorStop: " +
                std::to_string(error.result));
        cleanUp();
        return;
    }
    std::uint32_t resets = 0;
    const bool reset = inRingTime([&] {
                           tagfc_startaxisreset_struct record{axis, NotWritten};
                           kernel.startaxisreset(&record);
                           ++resets;
                           return axisState() == static_cast<std::int32_t>(PlcState::Standstill);
                       }) &&
                       watchOn(100 + below(200));
    const std::vector<DriveHaltSample> samples = haltWatch_.samples();
    remember("  " + std::to_string(resets) + " resets tried");
    if (!reset) {
        failure("the axis's error stop during the torque job let no reset through within " +
                std::to_string(samples.size()) + " cycles: axis state " + std::to_string(axisState()));
        cleanUp();
        return;
    }
    judgeRest(samples, "error stop during a torque job");
    if (::testing::Test::HasFailure()) {
        cleanUp();
        return;
    }

    // A positioning from where the drive stands, by its own steps.
    const double velocity = revolution;
    const double distance = (chance(50) ? 1.0 : -1.0) * 0.1 * revolution;
    std::uint32_t positioningJob = 0;
    tagfc_createpositioningjob_struct createPositioning{
        1, 0, distance, velocity, 20.0 * revolution, 20.0 * revolution, 0.0, &positioningJob, NotWritten};
    haltWatch_.arm(system_->ring(), slave, system_->kernel(), watched, motion.get());
    // Where the axis stands when the PLC starts the move: the watch's first sample may come
    // after the move's first cycle.
    const double from = system_->positionOf(*watched);
    kernel.createpositioningjob(&createPositioning);
    const std::int32_t positioningStarted =
        createPositioning.result == 0 ? start(positioningJob) : createPositioning.result;
    if (createPositioning.result == 0) {
        jobs.push_back(positioningJob);
    }
    remember("relative positioning " + std::to_string(distance) + " at " + std::to_string(velocity) + " -> " +
             std::to_string(positioningStarted));
    const bool positioned =
        positioningStarted == 0 &&
        inRingTime([&] { return jobState(positioningJob) == static_cast<std::int32_t>(JobState::done); }) &&
        watchOn(50);
    const std::vector<DriveHaltSample> moved = haltWatch_.samples();
    if (!positioned || moved.size() < 2) {
        failure("a positioning after the reset of the error stop did not end: " + std::to_string(positioningStarted) +
                ", job state " + std::to_string(jobState(positioningJob)));
        cleanUp();
        return;
    }
    std::string where;
    const double cycleSeconds = system_->ring().cycleTimeNs() * 1e-9;
    const std::int64_t beyond = worstStepBeyond(moved, velocity * cycleSeconds / increment + 2.0, where);
    const DriveHaltSample& last = moved.back();
    const double missed = std::fabs(last.setPosition - (from + distance));
    const double off = std::fabs(last.actualPosition - last.setPosition);
    std::ostringstream figures;
    figures << "  " << moved.size() << " cycles of the positioning watched, steps beyond its velocity " << beyond
            << ", target missed by " << missed << " (from " << from << ", first watched at " << moved.front().setPosition
            << "), actual off the set position by " << off;
    remember(figures.str());
    ++actionCounts_["(positioning after an error stop judged)"];
    if (beyond > 0 || missed > increment || off > increment * (1.0 + 1e-9)) {
        // The move's first cycles, in increments from where it started: a miss by the travel of
        // its first cycles says they were taken back.
        const auto sinceFirst = [](std::int32_t value, std::int32_t first) {
            return static_cast<std::int32_t>(static_cast<std::uint32_t>(value) - static_cast<std::uint32_t>(first));
        };
        std::ostringstream firstCycles;
        firstCycles << "; its first cycles (set position from the start, the drive's command and feedback from the"
                    << " first watched, increments; axis state; drive's status word):";
        for (std::size_t i = 0; i < std::min<std::size_t>(moved.size(), 8); ++i) {
            const DriveHaltSample& s = moved[i];
            firstCycles << " " << (s.setPosition - from) / increment << " " << sinceFirst(s.command, moved.front().command)
                        << " " << sinceFirst(s.feedback, moved.front().feedback) << " " << s.state << " " << s.status
                        << ";";
        }
        failure("the positioning after the error stop did not move the drive by its own steps from where it stood:" +
                figures.str() + where + firstCycles.str());
    }
    cleanUp();
}

// A job the PLC starts buffered behind the stop while the drive halts (a velocity job, a
// relative or an absolute positioning): it takes over where the drive stands, from rest.
// Judged on every ring cycle from the drive's release: the drive's command moves by no more
// than the job's acceleration allows from rest by then.
void BusDriver::bufferedBehindAStopAfterATorqueJob(Cds::ZavudeVivuruFunctionWrapper& kernel, std::uint32_t axis,
                                                   std::vector<std::uint32_t>& jobs, double revolution,
                                                   double increment, std::uint32_t stopJob,
                                                   const std::function<void()>& cleanUp)
{
    using TorqueStop::NotWritten;
    using TorqueStop::JobState;
    std::this_thread::sleep_for(std::chrono::microseconds(below(2000)));
    // The moves need a homed axis: the PLC has homed it where it is.
    tagfc_setaxisishomed_struct homed{axis, 1, NotWritten};
    kernel.setaxisishomed(&homed);
    remember("fc_setaxisishomed -> " + std::to_string(homed.result));
    const double acceleration = (2.0 + below(20)) * revolution;
    const double velocity = (chance(50) ? 1.0 : -1.0) * (0.1 + 0.1 * below(10)) * revolution;
    const std::uint32_t kind = below(3);
    std::uint32_t job = 0;
    std::int32_t created = NotWritten;
    if (kind == 0) {
        tagfc_createmoveveljobwithdeceleration_struct record{
            velocity, acceleration, acceleration, 0.0, static_cast<std::uint32_t>(RefValueChain::OperationMode::Position),
            &job, NotWritten};
        kernel.createmoveveljobwithdeceleration(&record);
        created = record.result;
    } else {
        // Relative by a tenth of a revolution, or to a tenth of a revolution from where it is.
        const double here = system_->positionOf(
            *system_->asPlc([&] { return system_->kernel().getAxisByHandle(Util::Handle<RefValueChain::AxisIf>(axis)); }));
        const bool relative = kind == 1;
        tagfc_createpositioningjob_struct record{relative,
                                                 static_cast<std::uint32_t>(RefValueChain::MovementDirection::ShortestWay),
                                                 relative ? velocity / 10.0 : here + velocity / 10.0,
                                                 std::fabs(velocity),
                                                 acceleration,
                                                 acceleration,
                                                 0.0,
                                                 &job,
                                                 NotWritten};
        kernel.createpositioningjob(&record);
        created = record.result;
    }
    std::int32_t started = created;
    if (created == 0) {
        jobs.push_back(job);
        tagfc_startjob_struct record{axis, job, static_cast<std::uint16_t>(RefValueChain::Axis::BufferMode::Buffered),
                                     0.0, NotWritten};
        kernel.startjob(&record);
        started = record.result;
    }
    static const char* const kinds[] = {"velocity", "relative positioning", "absolute positioning"};
    remember(std::string(kinds[kind]) + " " + std::to_string(velocity) + " u/s, acceleration " +
             std::to_string(acceleration) + ", buffered behind the stop -> " + std::to_string(started));
    const auto jobState = [&](std::uint32_t of) {
        tagfc_getjobstate_struct state{of, NotWritten, -1};
        kernel.getjobstate(&state);
        return state.result == 0 ? state.jobState : -1;
    };
    // The stop has ended and the job runs (or has run) for a while.
    const auto watchOn = [&](std::size_t cycles) {
        const std::size_t until = haltWatch_.count() + cycles;
        return inRingTime([&] { return haltWatch_.count() >= until; });
    };
    if (started != 0) {
        // Refused as the kernel refuses it: with 126 when it comes before the stop has taken
        // the torque job over.
        remember("  the buffered job was refused");
        haltWatch_.disarm();
        (void)inRingTime([&] { return jobState(stopJob) == static_cast<std::int32_t>(JobState::done); });
        cleanUp();
        return;
    }
    const bool ran = inRingTime([&] { return jobState(stopJob) == static_cast<std::int32_t>(JobState::done); }) &&
                     watchOn(100);
    const std::vector<DriveHaltSample> samples = haltWatch_.samples();
    if (!ran) {
        failure("a job buffered behind the stop after a torque job did not take over: started " +
                std::to_string(started) + ", stop in state " + std::to_string(jobState(stopJob)) + ", job in state " +
                std::to_string(jobState(job)));
        cleanUp();
        return;
    }
    // The release: the run bit back on after the halt.
    std::size_t release = samples.size();
    bool haltSent = false;
    for (std::size_t i = 0; i < samples.size() && release == samples.size(); ++i) {
        haltSent = haltSent || (samples[i].control & TorqueStop::ControlRun) == 0;
        if (haltSent && (samples[i].control & TorqueStop::ControlRun) != 0) {
            release = i;
        }
    }
    const double cycleSeconds = system_->ring().cycleTimeNs() * 1e-9;
    std::ostringstream where;
    bool beyond = release == samples.size();
    if (beyond) {
        where << " the drive was never released";
    }
    for (std::size_t i = release + 1; i < samples.size() && !beyond; ++i) {
        // Ring cycles since the release, and those between the two samples (a loaded machine
        // may skip some).
        const auto k = static_cast<double>(samples[i].ringCycle - samples[release].ringCycle);
        const auto cycles = static_cast<double>(std::max<std::uint64_t>(1, samples[i].ringCycle - samples[i - 1].ringCycle));
        if (k > 60.0) {
            break;
        }
        const std::int64_t step = TorqueStop::distance(samples[i].command, samples[i - 1].command);
        const double bound = acceleration * (k + 1.0) * cycles * cycleSeconds * cycleSeconds / increment + 2.0;
        if (static_cast<double>(step) > bound) {
            where << " command " << samples[i - 1].command << " to " << samples[i].command << " in ring cycle "
                  << samples[i].ringCycle << ", " << k << " cycles after the release (bound " << bound << ")";
            beyond = true;
        }
    }
    ++actionCounts_["(job buffered behind a stop after a torque job judged)"];
    if (beyond) {
        failure("a job buffered behind the stop after a torque job commanded the released drive away from where it "
                "stood:" +
                where.str());
    }
    // Back to rest before the axis goes.
    std::uint32_t stop = 0;
    tagfc_createstopjob_struct createStop{1000.0 * revolution, 0.0, &stop, NotWritten};
    kernel.createstopjob(&createStop);
    if (createStop.result == 0) {
        jobs.push_back(stop);
        (void)startAborting(kernel, axis, stop);
    }
    (void)inRingTime([&] { return jobState(stop) == static_cast<std::int32_t>(JobState::done); });
    cleanUp();
}

} // namespace SystemTest
