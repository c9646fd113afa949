// The bus driver's stop after a torque job: an axis put on a drive of the ring through the
// motion kernel component's externals, as a PLC program does, a torque job of either sign in
// cyclic torque mode and a stop after it. The drive halts by itself and is released into
// position control. Judged on every ring cycle: from the drive's standstill to its release it
// is sent its own position, the release moves it by no more than an increment, it stands from
// then on, and the axis's set position is the drive's actual position once the axis stands.

#include "system/BusDriver.hpp"

#include "Cds/ZavudeVivuruFunctionWrapper.hpp"
#include "DeviceAPI/BusAspectIf.hpp"
#include "DeviceAPI/Drives/DriveIf.hpp"
#include "DeviceAPI/TopologicalAddress.hpp"
#include "GeneratedSources/Cds/Components/ZavudeVivuru/ZavudeVivuruDep.hpp"
#include "RefValueChain/Axis/Axes.hpp"
#include "RefValueChain/Jobs/BufferMode.hpp"
#include "RefValueChain/Jobs/JobState.hpp"
#include "Sercos/IDN.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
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
constexpr std::uint16_t ControlRun = 1u << 13;
constexpr std::uint16_t StatusHalted = 1u << 4;

// Positions in the telegram wrap round its 32 bits: differences are taken there.
std::int64_t distance(std::int32_t to, std::int32_t from)
{
    return std::abs(static_cast<std::int64_t>(
        static_cast<std::int32_t>(static_cast<std::uint32_t>(to) - static_cast<std::uint32_t>(from))));
}

struct Judgement {
    bool halted = false;
    bool released = false;
    std::int64_t worstCommandGap = 0; // increments, from the drive's standstill to its release
    std::int64_t stepOnRelease = 0;   // increments, in the cycle of the release and the next
    std::int64_t worstDrift = 0;      // increments, from the standstill to the end
    double worstSetGap = 0.0;         // units, from the axis's Standstill after the release on
    std::size_t samplesAtStandstill = 0;
    std::string where;
};

Judgement judge(const std::vector<DriveHaltSample>& samples)
{
    Judgement j;
    const std::size_t n = samples.size();
    std::size_t standstill = n;
    bool haltSent = false;
    for (std::size_t i = 0; i < n && standstill == n; ++i) {
        haltSent = haltSent || (samples[i].control & ControlRun) == 0;
        if (haltSent && (samples[i].status & StatusHalted) != 0) {
            standstill = i;
        }
    }
    if (standstill == n) {
        return j;
    }
    j.halted = true;
    std::ostringstream where;
    std::size_t release = n;
    bool axisStands = false;
    for (std::size_t i = standstill; i < n; ++i) {
        const DriveHaltSample& s = samples[i];
        if (release == n && (s.control & ControlRun) != 0) {
            release = i;
            j.released = true;
            for (std::size_t k = i; k < std::min(n, i + 2); ++k) {
                j.stepOnRelease = std::max(j.stepOnRelease, distance(samples[k].feedback, samples[k - 1].feedback));
            }
        }
        if (release == n || release == i) {
            const std::int64_t gap = distance(s.command, s.feedback);
            if (gap > j.worstCommandGap) {
                j.worstCommandGap = gap;
                where << " command " << s.command << " against feedback " << s.feedback << " in ring cycle "
                      << s.ringCycle << ";";
            }
        }
        j.worstDrift = std::max(j.worstDrift, distance(s.feedback, samples[standstill].feedback));
        axisStands = axisStands || (release != n && s.state == PlcState::Standstill);
        if (axisStands) {
            ++j.samplesAtStandstill;
            const double setGap = std::fabs(s.setPosition - s.actualPosition);
            if (setGap > j.worstSetGap) {
                j.worstSetGap = setGap;
                where << " set position " << s.setPosition << " against actual " << s.actualPosition
                      << " in ring cycle " << s.ringCycle << ";";
            }
        }
    }
    j.where = where.str();
    return j;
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
    {
        SercosSim::Ring::Lock ringHeld = ring_->lock();
        sample.ringCycle = ring_->cycle();
        const SercosSim::ParameterStore& parameters = ring_->slave(slave_).parameters();
        sample.command = static_cast<std::int32_t>(parameters.find(Sercos::IDN::SetPos)->asInteger());
        sample.feedback = static_cast<std::int32_t>(parameters.find(Sercos::IDN::ActPos)->asInteger());
        sample.control = static_cast<std::uint16_t>(parameters.find(Sercos::IDN::DriveControl)->asInteger());
        sample.status = static_cast<std::uint16_t>(parameters.find(Sercos::IDN::DriveStatus)->asInteger());
    }
    sample.setPosition = axis_->getCurrentPosition();
    sample.actualPosition = motion_->getScaledPositionFeedback();
    sample.state = axis_->getCurrentStateEnum();
    ++count_;
}

void DriveHaltWatch::arm(SercosSim::Ring& ring, std::size_t slave, const RefValueChain::AxisIf* axis,
                         const DeviceAPI::MotionAspectIf* motion)
{
    const std::lock_guard held(lock_);
    ring_ = &ring;
    slave_ = slave;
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

void BusDriver::stopAfterATorqueJob()
{
    using namespace std::chrono_literals;
    using namespace TorqueStop;
    using Phase = Sercos::Master::PhaseNumerical;
    using PlcResults::Wrapper;
    using Sercos::IDN;
    DeviceAPI::DeviceFacadeIf& devices = system_->devices();

    // A drive the model binds to a drive slave; without one, one made for a drive slave no
    // other device claims, as a PLC program makes it.
    const auto bindsToADriveSlave = [this](const Device& device) {
        std::string refusal;
        const std::optional<std::size_t> slave = expectedSlave(device, refusal);
        return (device.kind == Kind::drive || device.kind == Kind::staticDrive) && !device.unpredictable &&
               refusal.empty() && slave && slaves_[*slave].kind == SercosSim::SlaveKind::drive;
    };
    std::vector<std::uint32_t> candidates;
    for (const auto& [handle, device] : devices_) {
        if (bindsToADriveSlave(device)) {
            candidates.push_back(handle);
        }
    }
    std::uint32_t handle = 0;
    if (!candidates.empty()) {
        handle = candidates[below(static_cast<std::uint32_t>(candidates.size()))];
    } else {
        std::set<std::size_t> claimed;
        for (const auto& [other, device] : devices_) {
            std::string refusal;
            if (const std::optional<std::size_t> slave = expectedSlave(device, refusal)) {
                claimed.insert(*slave);
            }
        }
        std::optional<std::size_t> free;
        for (std::size_t position = 0; position < slaves_.size() && !free; ++position) {
            if (slaves_[position].kind == SercosSim::SlaveKind::drive && claimed.count(position) == 0) {
                free = position;
            }
        }
        if (!free || devices_.size() >= MaximumDevices) {
            remember("  no drive slave free for a torque job");
            return;
        }
        // Devices are made while the bus is below CP2.
        if (phase() >= Phase::Cp2 || phase() == Phase::Error) {
            atCp4WithExpectation_ = false;
            if (!downToNrt()) {
                return;
            }
        }
        if (!plcCall("create drive", Wrapper::device, [&] { handle = devices.createBusDriveAndReturnHandle(); })) {
            return;
        }
        if (handle <= highestHandle_ || devices_.count(handle) != 0) {
            failure("the new drive got the handle " + std::to_string(handle) + " already handed out");
            return;
        }
        remember("  handle " + std::to_string(handle));
        highestHandle_ = handle;
        Device& created = devices_[handle];
        created.handle = handle;
        created.kind = Kind::drive;
        // What a drive maps by itself.
        created.mappedAt = {{IDN::DriveStatus.getIdnNumber(), 2}, {IDN::ActPos.getIdnNumber(), 4}};
        created.mappedMdt = {{IDN::DriveControl.getIdnNumber(), 2}, {IDN::SetPos.getIdnNumber(), 4}};
        created.atConnection = true;
        publishHandles();
        const auto address = static_cast<std::uint32_t>(*free + 1);
        if (!plcCall("device " + std::to_string(handle) + ": topological address " + std::to_string(address),
                     Wrapper::deviceTopologicalAddress, [&] {
                         devices.getBusAspectByHandle(handle)->setConfiguredTopologicalAddress(
                             DeviceAPI::TopologicalAddress(address));
                     })) {
            return;
        }
        created.topological = address;
    }
    const std::string name = "drive " + std::to_string(handle);

    // Its torque command in the cyclic data, and the bus up with it.
    Device& device = devices_[handle];
    const std::uint32_t torqueIdn = IDN::SetTorque.getIdnNumber();
    const auto mapped = device.mappedMdt.find(torqueIdn);
    const bool torqueMapped = mapped != device.mappedMdt.end() && mapped->second == 2;
    if (!torqueMapped) {
        if (!plcCall(name + ": CST with " + IDN::SetTorque.asString(), Wrapper::drive,
                     [&] { devices.getDriveByHandle(handle)->mapCyclicDataForCST(torqueIdn); })) {
            return;
        }
        device.mappedMdt[torqueIdn] = 2;
    }
    if (!torqueMapped || !atCp4WithExpectation_ || phase() != Phase::Cp4 || expectedBindings_.count(handle) == 0) {
        phaseUpAndCheck("a phase-up for a torque job");
        if (!atCp4WithExpectation_ || expectedBindings_.count(handle) == 0) {
            return;
        }
    }
    const std::size_t slave = expectedBindings_.at(handle) - 1;
    // Scaled as a PLC program scales a drive it means to move (the driver's other calls may
    // have left any scaling): the ring's drives count 2^20 increments a revolution. The
    // feedback unfiltered and without dead-time compensation: the axis sees the drive through
    // them, and a filtered view still catches up with the drive for a few cycles after it
    // stands, while the judgement here is of the drive's own position.
    const double unitsPerRevolution = chance(50) ? 360.0 : 1.0 + below(1000);
    const std::uint32_t gearIn = 1 + below(5);
    const std::uint32_t gearOut = 1 + below(5);
    const bool inverted = chance(30);
    if (!plcCall(name + ": scaled " + std::to_string(unitsPerRevolution) + " units a revolution, gear " +
                     std::to_string(gearIn) + "/" + std::to_string(gearOut) + (inverted ? ", inverted" : ""),
                 Wrapper::device, [&] {
                     const auto motion = devices.getMotionAspectByHandle(handle);
                     motion->setIncrementResolution(1048576.0);
                     motion->setPositionResolution(unitsPerRevolution);
                     motion->setGearFactor(gearIn, gearOut);
                     motion->setInvertDirection(inverted);
                     motion->setFilterWindowSize(1);
                     motion->setDeadTimeCompensationDelay(0.0);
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
    std::uint32_t axis = 0;
    tagfc_axiscreate_struct create{static_cast<std::uint32_t>(RefValueChain::Axes::CoordinateAxis), &axis, NotWritten};
    kernel.axiscreate(&create);
    remember("fc_axiscreate -> " + std::to_string(create.result) + ", axis " + std::to_string(axis));
    if (create.result != 0) {
        failure("fc_axiscreate -> " + std::to_string(create.result));
        return;
    }
    std::vector<std::uint32_t> jobs;
    const auto axisState = [&] {
        tagfc_getaxisstate_struct state{axis, NotWritten, -1};
        kernel.getaxisstate(&state);
        return state.result == 0 ? state.axisState : -1;
    };
    // The drive disabled before its axis goes: a drive left enabled refuses the next axis.
    const auto cleanUp = [&] {
        haltWatch_.disarm();
        tagfc_setaxispowerstate_struct off{axis, 0, NotWritten};
        kernel.setaxispowerstate(&off);
        (void)waitFor([&] { return axisState() == static_cast<std::int32_t>(PlcState::Disabled); }, 2s);
        for (const std::uint32_t job : jobs) {
            tagfc_markjobfordeletion_struct mark{job, NotWritten};
            kernel.markjobfordeletion(&mark);
        }
        tagfc_axisdeletebyhandle_struct remove{axis, NotWritten};
        kernel.axisdeletebyhandle(&remove);
        remember("fc_setaxispowerstate off -> " + std::to_string(off.result) + ", fc_axisdeletebyhandle -> " +
                 std::to_string(remove.result));
        if (remove.result != 0) {
            failure("the axis of the torque job could not be deleted: " + std::to_string(remove.result));
        }
    };
    const auto jobState = [&](std::uint32_t job) {
        tagfc_getjobstate_struct state{job, NotWritten, -1};
        kernel.getjobstate(&state);
        return state.result == 0 ? state.jobState : -1;
    };
    const auto start = [&](std::uint32_t job) {
        tagfc_startjob_struct record{axis, job, static_cast<std::uint16_t>(RefValueChain::Axis::BufferMode::Aborting),
                                     0.0, NotWritten};
        kernel.startjob(&record);
        return record.result;
    };

    tagfc_connectdevice_struct connect{axis, handle, NotWritten};
    kernel.connectdevice(&connect);
    tagfc_setaxispowerstate_struct on{axis, 1, NotWritten};
    if (connect.result == 0) {
        kernel.setaxispowerstate(&on);
    }
    remember("fc_connectdevice -> " + std::to_string(connect.result) + ", fc_setaxispowerstate on -> " +
             std::to_string(on.result));
    if (connect.result != 0 || on.result != 0 ||
        !waitFor([&] { return axisState() == static_cast<std::int32_t>(PlcState::Standstill); }, 3s)) {
        // A drive left in its error by a ring fault, for one, does not power up.
        remember("  the axis did not come to Standstill: state " + std::to_string(axisState()));
        cleanUp();
        return;
    }
    const auto motion = devices.getMotionAspectByHandle(handle);
    const RefValueChain::AxisIf* const watched =
        system_->asPlc([&] { return system_->kernel().getAxisByHandle(Util::Handle<RefValueChain::AxisIf>(axis)); });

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
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
    const std::int32_t torqueState = jobState(torqueJob);
    if (torqueState != static_cast<std::int32_t>(JobState::executing) &&
        torqueState != static_cast<std::int32_t>(JobState::steady)) {
        remember("  the torque job stands in state " + std::to_string(torqueState));
        cleanUp();
        return;
    }

    // The stop: the drive halts by itself, then the axis stands in position control.
    haltWatch_.arm(system_->ring(), slave, watched, motion.get());
    std::uint32_t stopJob = 0;
    tagfc_createstopjob_struct createStop{1000.0, 0.0, &stopJob, NotWritten};
    kernel.createstopjob(&createStop);
    const std::int32_t stopStarted = createStop.result == 0 ? start(stopJob) : createStop.result;
    if (createStop.result == 0) {
        jobs.push_back(stopJob);
    }
    remember("stop -> " + std::to_string(stopStarted));
    if (stopStarted != 0) {
        failure("a stop after a running torque job was refused: " + std::to_string(stopStarted));
        cleanUp();
        return;
    }
    const bool stopped =
        waitFor([&] { return jobState(stopJob) == static_cast<std::int32_t>(JobState::done); }, 5s) &&
        waitFor([&] { return axisState() == static_cast<std::int32_t>(PlcState::Standstill); }, 5s);
    // The axis in position control for some cycles more (counted: the motion task may fall
    // behind the PLC task's clock on a loaded machine).
    const std::size_t afterStop = haltWatch_.count() + 100 + below(300);
    const bool watchedOn = waitFor([&] { return haltWatch_.count() >= afterStop; }, 5s);
    const std::vector<DriveHaltSample> samples = haltWatch_.samples();
    if (!stopped || !watchedOn) {
        failure("the stop after the torque job did not end within " + std::to_string(samples.size()) +
                " cycles: job state " + std::to_string(jobState(stopJob)) + ", axis state " +
                std::to_string(axisState()));
        cleanUp();
        return;
    }

    // An increment in the axis's units, as the drive's scaling gives it.
    const double increment = std::fabs(motion->convertIncrementsToUserUnitsWithoutScalerOffset(1));
    const Judgement j = judge(samples);
    std::ostringstream figures;
    figures << "  " << samples.size() << " cycles watched, command gap " << j.worstCommandGap << ", step on release "
            << j.stepOnRelease << ", drift " << j.worstDrift << ", set position off by " << j.worstSetGap;
    remember(figures.str());
    ++actionCounts_["(stop after a torque job judged)"];
    if (!j.halted || !j.released) {
        failure(std::string("the drive was ") + (j.halted ? "never released from its halt" : "never halted") +
                " in the stop after the torque job");
    } else if (j.worstCommandGap > 1 || j.stepOnRelease > 1 || j.worstDrift > 1 ||
               j.worstSetGap > increment * (1.0 + 1e-9) || j.samplesAtStandstill == 0) {
        failure("the drive was released from its halt towards another position:" + figures.str() + j.where);
    }
    cleanUp();
}

} // namespace SystemTest
