// The bus driver's deletion of a powered axis: an axis put on a drive of the ring through the
// motion kernel component's externals, as a PLC program does, powered and standing or running
// a torque job, a velocity job in cyclic velocity mode or a positioning, then deleted. The
// drive, which nothing commands any more, must speed up no further, brake by itself to a
// standstill without a step, be disabled once it stands and stay there; then it takes a new
// axis, which powers it up where it stands. Judged on every ring cycle.

#include "system/BusDriver.hpp"

#include "Cds/ZavudeVivuruFunctionWrapper.hpp"
#include "DeviceAPI/BusAspectIf.hpp"
#include "DeviceAPI/DeviceApiResult.hpp"
#include "DeviceAPI/MotionAspectIf.hpp"
#include "DeviceAPI/Drives/DriveIf.hpp"
#include "DeviceAPI/TopologicalAddress.hpp"
#include "GeneratedSources/Cds/Components/ZavudeVivuru/ZavudeVivuruDep.hpp"
#include "RefValueChain/Axis/Axes.hpp"
#include "RefValueChain/Jobs/BufferMode.hpp"
#include "RefValueChain/Jobs/OperationMode.hpp"
#include "Sercos/IDN.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>

namespace SystemTest {

// Its own names: in the unity build this file shares a translation unit with the driver's
// other files.
namespace AxisDeletion {

using PlcState = RefValueChain::Axis::PlcOpen::State;

// Put into the result field of each kernel record before its call. It is not 0, so a call that
// writes no result reads as failed instead of passing for success.
constexpr std::int32_t NotWritten = 0x7EADBEEF;
// The judgement wants this bit and the enable bit both clear before it takes the drive for
// switched off; a control word of 0x4000 still counts as commanded.
constexpr std::uint16_t ControlDriveOn = 1u << 15;
constexpr std::uint16_t ControlEnable = 1u << 14;
// Compared as a whole: the drive counts as operating with both bits set, so the loss of either one
// is enough for the judgement.
constexpr std::uint16_t StatusOperating = 0xC000u;
// The ring's drives halt at 60000 rpm/s; a ring cycle of the driver's ring is 250 us.
constexpr double HaltDecelerationRpmPerSecond = 60000.0;

// Positions in the telegram wrap round its 32 bits: differences are taken there.
std::int64_t distance(std::int32_t to, std::int32_t from)
{
    // The unsigned subtraction wraps without undefined behaviour and the cast back gives the short
    // way round: from 2147483647 to -2147483647 is 2, not some four thousand million. Widening
    // comes before abs, since the smallest 32-bit value has no positive counterpart in 32 bits.
    return std::abs(static_cast<std::int64_t>(
        static_cast<std::int32_t>(static_cast<std::uint32_t>(to) - static_cast<std::uint32_t>(from))));
}

// Widened first, because abs of the smallest 32-bit value would overflow.
std::int64_t magnitude(std::int32_t rpm) { return std::abs(static_cast<std::int64_t>(rpm)); }

// What judge() measures from the samples; it sets no verdict. The limits are applied in
// deleteAPoweredAxis(). Figures start at zero, so a drive that was not disabled shows 0 for the
// delay and the drift: look at stood and disabled first.
struct Judgement {
    std::int64_t velocityAtDeletion = 0; // rpm, the most in the samples around the deletion
    std::int64_t runOnAllowed = 0;       // rpm, the most the drive sped up in a cycle before, times 3
    std::int64_t highestVelocity = 0;    // rpm, from the deletion on
    std::int64_t worstRise = 0;          // rpm, the most |velocity| grew in a sample from 3 samples on
    std::int64_t worstExcessStep = 0;    // rpm, a step beyond the halt's deceleration over its ring cycles
    bool stood = false;
    std::uint64_t ringCyclesToStand = 0;
    bool disabled = false;
    std::size_t samplesToDisable = 0; // after standing
    std::int64_t driftWhileDisabled = 0;
    std::string where;
};

// Goes through the samples in the order taken. Before is the number recorded when the deletion was
// called, after the number when it returned, so the samples from before up to after may lie on
// either side of the deletion itself. With no samples the result keeps its defaults.
Judgement judge(const std::vector<RingDriveSample>& samples, std::size_t before, std::size_t after,
                double brakePerRingCycleRpm)
{
    Judgement j;
    const std::size_t n = samples.size();
    std::ostringstream where;
    // The last 20 samples ahead of the deletion show how fast the job was changing the speed. A
    // greatest change of 4 rpm allows 12. The loop starts at 1 at the earliest because it reads
    // the sample before; with fewer than two samples the allowance stays 0.
    for (std::size_t i = (before > 20 ? before - 20 : 1); i < before && i < n; ++i) {
        j.runOnAllowed =
            std::max(j.runOnAllowed, 3 * std::abs(static_cast<std::int64_t>(samples[i].velocityRpm) - samples[i - 1].velocityRpm));
    }
    // Takes in the last sample before the call and the first one after it, since the drive may
    // still have been accelerating while the call ran.
    for (std::size_t i = (before > 0 ? before - 1 : 0); i <= after && i < n; ++i) {
        j.velocityAtDeletion = std::max(j.velocityAtDeletion, magnitude(samples[i].velocityRpm));
    }
    // The value n means not standing yet; a real index is below it.
    std::size_t stand = n;
    for (std::size_t i = std::max<std::size_t>(before, 1); i < n; ++i) {
        const RingDriveSample& s = samples[i];
        const RingDriveSample& previous = samples[i - 1];
        const std::int64_t velocity = magnitude(s.velocityRpm);
        j.highestVelocity = std::max(j.highestVelocity, velocity);
        // Two samples can lie more than one ring cycle apart, and a halting drive slows further in
        // that time. At least one cycle is counted, so a cycle sampled twice still has a braking
        // allowance.
        const auto ringCycles = static_cast<double>(std::max<std::uint64_t>(1, s.ringCycle - previous.ringCycle));
        const double step = std::fabs(static_cast<double>(s.velocityRpm) - previous.velocityRpm);
        // Takes off what the halt may change and the largest change seen before the deletion,
        // which is a third of the allowance. At 15 rpm a cycle, a step of 40 rpm over 2 cycles
        // with an allowance of 12 leaves 40 - 30 - 4 = 6. The cast drops fractions, so an excess
        // below 1 rpm counts as none.
        const auto excess = static_cast<std::int64_t>(step - brakePerRingCycleRpm * ringCycles - j.runOnAllowed / 3.0);
        // Text is added when the worst value grows, so the report lists the records in rising
        // order and not each sample that is out of bounds.
        if (excess > j.worstExcessStep) {
            j.worstExcessStep = excess;
            where << " a step from " << previous.velocityRpm << " to " << s.velocityRpm << " rpm in ring cycle "
                  << s.ringCycle << ";";
        }
        // The first samples after the deletion may still carry the job's last commands, so rises
        // count from the third on. Magnitudes are compared: going from -5 to 5 rpm is no rise
        // here, but the step check above sees it as 10.
        if (i >= after + 3 && velocity - magnitude(previous.velocityRpm) > j.worstRise) {
            j.worstRise = velocity - magnitude(previous.velocityRpm);
            where << " a rise from " << previous.velocityRpm << " to " << s.velocityRpm << " rpm in ring cycle "
                  << s.ringCycle << ";";
        }
        // The first sample at zero speed after the deletion fixes the standstill, and it is not
        // moved later. A drive that starts again shows up as a rise or as drift. One that stood
        // all along is found at the sample after + 1.
        if (stand == n && velocity == 0 && i > after) {
            stand = i;
            j.stood = true;
            // Counted from the last sample before the call, so the time the deletion itself took
            // is included; the bound in deleteAPoweredAxis() has some cycles to spare for it.
            j.ringCyclesToStand = s.ringCycle - samples[before > 0 ? before - 1 : 0].ringCycle;
        }
        // Needs both sides: the command withdrawn in the control word and the drive's own status
        // no longer operating. It can hold in the very sample of the standstill, which gives a
        // delay of 0.
        if (stand != n && !j.disabled && (s.control & (ControlDriveOn | ControlEnable)) == 0 &&
            (s.status & StatusOperating) != StatusOperating) {
            j.disabled = true;
            j.samplesToDisable = i - stand;
        }
        if (j.disabled) {
            // Measured from the position at the standstill, not at the disabling, so movement
            // between the two counts as drift as well.
            j.driftWhileDisabled = std::max(j.driftWhileDisabled, distance(s.feedback, samples[stand].feedback));
        }
    }
    j.where = where.str();
    return j;
}

} // namespace AxisDeletion

// The storage is made at full size here, so that recording in the motion cycle writes into
// existing samples and does not grow the vector.
RingDriveWatch::RingDriveWatch() : samples_(Capacity) {}

// Takes one sample at the end of a motion cycle while armed. A null ring means disarmed; once the
// storage is full further cycles are dropped, and the samples already there are kept.
void RingDriveWatch::onEvent(RTMotionProcess::Event_RealTimeMotionCycleEnd& /*event*/,
                             Util::EventDispatcher<RTMotionProcess::Event_RealTimeMotionCycleEnd>& /*dispatcher*/)
{
    const std::lock_guard held(lock_);
    if (ring_ == nullptr || count_ >= samples_.size()) {
        return;
    }
    // Assigns only the base part of the sample, which is what lastCycleOf() supplies; anything the
    // sample type adds to it is left as it was.
    static_cast<DriveSlaveCycle&>(samples_[count_]) = lastCycleOf(*ring_, slave_);
    // Raised after the sample is written and under the same lock, so count() and samples() do not
    // see a half-filled entry.
    ++count_;
}

// Starts a new recording over the old one. The watch keeps a pointer to the ring, so the ring has
// to outlive the recording, until disarm() or samples() drops the pointer.
void RingDriveWatch::arm(SercosSim::Ring& ring, std::size_t slave)
{
    const std::lock_guard held(lock_);
    ring_ = &ring;
    slave_ = slave;
    count_ = 0;
}

// Since onEvent() holds the lock while it reads the ring, no cycle is still using it once this
// returns. The recorded samples and their count stay.
void RingDriveWatch::disarm()
{
    const std::lock_guard held(lock_);
    ring_ = nullptr;
}

// Also serves as a clock of motion cycles: the deletion reads it just before and just after the
// kernel call to place the call among the samples.
std::size_t RingDriveWatch::count()
{
    const std::lock_guard held(lock_);
    return count_;
}

// Ends the recording as well as copying it: the pointer is dropped first, then the filled part is
// copied while the lock is still held. Call arm() again to go on watching.
std::vector<RingDriveSample> RingDriveWatch::samples()
{
    const std::lock_guard held(lock_);
    ring_ = nullptr;
    return {samples_.begin(), samples_.begin() + static_cast<std::ptrdiff_t>(count_)};
}

// Gives the handle of a drive expected to bind to a drive slave: one of the existing ones by
// chance or, if there is none, a new one addressed to an unclaimed slave. 0 means no drive was
// had. Making one can take the bus down, so the caller has to see to the phase-up.
std::uint32_t BusDriver::driveOnADriveSlave(const std::string& forWhat)
{
    using Phase = Sercos::Master::PhaseNumerical;
    using PlcResults::Wrapper;
    using Sercos::IDN;
    DeviceAPI::DeviceFacadeIf& devices = system_->devices();

    // A slave can be expected and still come with a refusal, so the refusal text must be empty
    // too. The slave is tested before it is used as an index.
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
        // A slave counts as claimed by any device expected on it, even one with a refusal, so the
        // new drive does not compete for it.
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
        // A full ring or a full device list is an ordinary state of a random run: it is noted, not
        // reported as a failure.
        if (!free || devices_.size() >= MaximumDevices) {
            remember("  no drive slave free for " + forWhat);
            return 0;
        }
        // Devices are made while the bus is below CP2.
        if (phase() >= Phase::Cp2 || phase() == Phase::Error) {
            // Withdrawn before the bus goes down, because the expected bindings no longer describe
            // a running bus. It also makes driveForAMovingAxis() phase up again.
            atCp4WithExpectation_ = false;
            if (!downToNrt()) {
                return 0;
            }
        }
        if (!plcCall("create drive", Wrapper::device, [&] { handle = devices.createBusDriveAndReturnHandle(); })) {
            return 0;
        }
        // Handles have to grow: one equal to or below the highest so far is a failure even if its
        // device is gone from the list.
        if (handle <= highestHandle_ || devices_.count(handle) != 0) {
            failure("the new drive got the handle " + std::to_string(handle) + " already handed out");
            return 0;
        }
        remember("  handle " + std::to_string(handle));
        highestHandle_ = handle;
        // Entered in the driver's own records before the address is set: the drive exists from the
        // creation on, even if the next call fails and this function returns 0.
        Device& created = devices_[handle];
        created.handle = handle;
        created.kind = Kind::drive;
        // What a drive maps by itself.
        created.mappedAt = {{IDN::DriveStatus.getIdnNumber(), 2}, {IDN::ActPos.getIdnNumber(), 4}};
        // Neither the velocity nor the torque command is in here, so driveForAMovingAxis() finds
        // both missing on a new drive and maps them.
        created.mappedMdt = {{IDN::DriveControl.getIdnNumber(), 2}, {IDN::SetPos.getIdnNumber(), 4}};
        created.atConnection = true;
        publishHandles();
        // Addresses count from 1, positions in the ring from 0: the slave at position 2 gets
        // address 3.
        const auto address = static_cast<std::uint32_t>(*free + 1);
        if (!plcCall("device " + std::to_string(handle) + ": topological address " + std::to_string(address),
                     Wrapper::deviceTopologicalAddress, [&] {
                         devices.getBusAspectByHandle(handle)->setConfiguredTopologicalAddress(
                             DeviceAPI::TopologicalAddress(address));
                     })) {
            return 0;
        }
        // Recorded only once the call has succeeded, so the expected binding follows what the
        // device really has.
        created.topological = address;
    }
    return handle;
}

// Makes a drive ready for an axis in the order the steps depend on: command mappings, phase-up,
// drive disabled, then scaling. Returns 0 if a step fails. A handle it returns has an entry in
// expectedBindings_, which deleteAPoweredAxis() looks up without a check.
std::uint32_t BusDriver::driveForAMovingAxis()
{
    using Phase = Sercos::Master::PhaseNumerical;
    using PlcResults::Wrapper;
    using Sercos::IDN;
    DeviceAPI::DeviceFacadeIf& devices = system_->devices();

    const std::uint32_t handle = driveOnADriveSlave("an axis");
    if (handle == 0) {
        return 0;
    }
    const std::string name = "drive " + std::to_string(handle);

    // Its velocity and torque commands in the cyclic data, and the bus up with them.
    Device& device = devices_[handle];
    bool mappedNow = false;
    const std::pair<std::uint32_t, std::uint16_t> commands[] = {{IDN::SetVel.getIdnNumber(), 4},
                                                                {IDN::SetTorque.getIdnNumber(), 2}};
    for (const auto& [mappedIdn, mappedLength] : commands) {
        // Plain names: the lambdas below take them along, and clang 14 takes no structured binding along.
        const std::uint32_t idn = mappedIdn;
        const std::uint16_t length = mappedLength;
        // Mapped already with the same length is left alone; another length is mapped anew.
        const auto mapped = device.mappedMdt.find(idn);
        if (mapped != device.mappedMdt.end() && mapped->second == length) {
            continue;
        }
        const bool velocity = idn == IDN::SetVel.getIdnNumber();
        if (!plcCall(name + (velocity ? ": CSV with " : ": CST with ") + IDN(idn).asString(), Wrapper::drive, [&] {
                const auto drive = devices.getDriveByHandle(handle);
                if (velocity) {
                    drive->mapCyclicDataForCSV(idn);
                } else {
                    drive->mapCyclicDataForCST(idn);
                }
            })) {
            return 0;
        }
        // Noted after the call succeeded, and mappedNow then forces a phase-up even if the bus is
        // in CP4 already, to bring the new mapping into the cyclic data.
        device.mappedMdt[idn] = length;
        mappedNow = true;
    }
    // A running bus is kept only if nothing was mapped now, the expectation still holds, the phase
    // is CP4 and this drive has a binding. The second check is needed because the phase-up can end
    // without them.
    if (mappedNow || !atCp4WithExpectation_ || phase() != Phase::Cp4 || expectedBindings_.count(handle) == 0) {
        phaseUpAndCheck("a phase-up for an axis");
        if (!atCp4WithExpectation_ || expectedBindings_.count(handle) == 0) {
            return 0;
        }
    }
    // A drive the PLC enabled itself is disabled before an axis takes it.
    if (!plcCall(name + ": disabled for an axis", Wrapper::drive,
                 [&] { devices.getDriveByHandle(handle)->enableDriveOnlyIfNoAxisIsConnected(false); })) {
        return 0;
    }
    // An exception counts as not disabled yet, so the wait goes on polling and ends in its timeout
    // instead of leaving through the test.
    const auto disabled = [&] {
        try {
            return !devices.getDriveByHandle(handle)->checkEnabled();
        } catch (const std::exception&) {
            return false;
        }
    };
    if (!system_->waitInRingTime(disabled, std::chrono::seconds(2))) {
        failure(name + " stayed enabled after the PLC disabled it");
        return 0;
    }
    // Now and then the PLC tries a position resolution that would leave the finite doubles
    // first, as one once gave about 1.8e308.
    if (chance(40)) {
        // The scaling further down sets the position resolution again, so the axis works with that
        // value and not with this one.
        const double value = chance(30) ? std::numeric_limits<double>::max() : hugeResolution();
        scaleAsJudged(handle, name + ": position resolution " + numberText(value),
                      DeviceAPI::DeviceApiResult::InvalidPositionResolution,
                      [&](ScalingOfDevice& s) { s.positionResolution = value; },
                      [&](DeviceAPI::MotionAspectIf& motion) { motion.setPositionResolution(value); });
    }
    // Scaled as a PLC program scales a drive it means to move; its feedback unfiltered and
    // without dead-time compensation, so that the axis sees the drive as the ring has it.
    const double unitsPerRevolution = chance(50) ? 360.0 : 1.0 + below(1000);
    // Both gear factors lie between 1 and 5; a zero would make the conversion to units
    // meaningless, and the read-back in deleteAPoweredAxis() divides by the output factor.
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
        return 0;
    }
    if (!plcCall(name + ": read stall torque", Wrapper::drive, [&] {
            devices.getDriveByHandle(handle)->readContinuousStallTorque(IDN::ContinuousStallCurrent.getIdnNumber());
        })) {
        return 0;
    }
    return handle;
}

// Gives -1 when the kernel refuses the query or writes no result, so a wait for a certain state
// simply goes on polling.
std::int32_t BusDriver::axisStateOf(Cds::ZavudeVivuruFunctionWrapper& kernel, std::uint32_t axis)
{
    tagfc_getaxisstate_struct state{axis, AxisDeletion::NotWritten, -1};
    kernel.getaxisstate(&state);
    return state.result == 0 ? state.axisState : -1;
}

// Starts the job in aborting mode, so it replaces a running job instead of queueing behind it.
// Returns 0 on success, otherwise the kernel's result, or NotWritten if it wrote none.
std::int32_t BusDriver::startAborting(Cds::ZavudeVivuruFunctionWrapper& kernel, std::uint32_t axis, std::uint32_t job)
{
    tagfc_startjob_struct record{axis, job, static_cast<std::uint16_t>(RefValueChain::Axis::BufferMode::Aborting), 0.0,
                                 AxisDeletion::NotWritten};
    kernel.startjob(&record);
    return record.result;
}

// Creates an axis, connects it to the drive and powers it, and returns it once it is in
// Standstill. On 0 no axis is left for the caller to remove; otherwise the caller has it to
// delete, for which takeAxisOff() serves. Only a failed creation is a failure here: a refused
// connection or power-up is just noted.
std::uint32_t BusDriver::poweredAxisOnDrive(Cds::ZavudeVivuruFunctionWrapper& kernel, std::uint32_t drive)
{
    using namespace std::chrono_literals;
    using AxisDeletion::NotWritten;
    using AxisDeletion::PlcState;
    // The kernel writes the new handle here through the pointer in the record.
    std::uint32_t axis = 0;
    tagfc_axiscreate_struct create{static_cast<std::uint32_t>(RefValueChain::Axes::CoordinateAxis), &axis, NotWritten};
    kernel.axiscreate(&create);
    remember("fc_axiscreate -> " + std::to_string(create.result) + ", axis " + std::to_string(axis));
    if (create.result != 0) {
        failure("fc_axiscreate -> " + std::to_string(create.result));
        return 0;
    }
    const auto axisState = [&] { return axisStateOf(kernel, axis); };
    tagfc_connectdevice_struct connect{axis, drive, NotWritten};
    kernel.connectdevice(&connect);
    // Stays NotWritten when the connection was refused, so the check below and the log both show
    // that power was not switched on.
    tagfc_setaxispowerstate_struct on{axis, 1, NotWritten};
    if (connect.result == 0) {
        kernel.setaxispowerstate(&on);
    }
    remember("fc_connectdevice -> " + std::to_string(connect.result) + ", fc_setaxispowerstate on -> " +
             std::to_string(on.result));
    // The wait of up to 3 s is reached only if both calls were accepted.
    if (connect.result != 0 || on.result != 0 ||
        !system_->waitInRingTime([&] { return axisState() == static_cast<std::int32_t>(PlcState::Standstill); }, 3s)) {
        remember("  the axis did not come to Standstill: state " + std::to_string(axisState()));
        takeAxisOff(kernel, axis, {}, "an axis that did not power up");
        return 0;
    }
    return axis;
}

// The orderly way, in contrast to deleteAPoweredAxis(): power off, up to 2 s for Disabled, jobs
// marked, axis deleted. A timeout or a refused power-off does not stop the rest; only a refused
// deletion is a failure.
void BusDriver::takeAxisOff(Cds::ZavudeVivuruFunctionWrapper& kernel, std::uint32_t axis,
                            const std::vector<std::uint32_t>& jobs, const std::string& what)
{
    using namespace std::chrono_literals;
    using AxisDeletion::NotWritten;
    using AxisDeletion::PlcState;
    tagfc_setaxispowerstate_struct off{axis, 0, NotWritten};
    kernel.setaxispowerstate(&off);
    (void)system_->waitInRingTime(
        [&] { return axisStateOf(kernel, axis) == static_cast<std::int32_t>(PlcState::Disabled); }, 2s);
    for (const std::uint32_t job : jobs) {
        tagfc_markjobfordeletion_struct mark{job, NotWritten};
        kernel.markjobfordeletion(&mark);
    }
    tagfc_axisdeletebyhandle_struct remove{axis, NotWritten};
    kernel.axisdeletebyhandle(&remove);
    remember("fc_setaxispowerstate off -> " + std::to_string(off.result) + ", fc_axisdeletebyhandle -> " +
             std::to_string(remove.result));
    if (remove.result != 0) {
        failure(what + " could not be deleted: " + std::to_string(remove.result));
    }
}

// Runs the whole case: drive made ready, axis powered, a job chosen by chance, the axis deleted
// under the ring watch, the samples judged, and a second axis put on the same drive. It returns
// without a failure of its own if the drive or the first axis cannot be had.
void BusDriver::deleteAPoweredAxis()
{
    using namespace std::chrono_literals;
    using namespace AxisDeletion;
    // Before the other files' names of the unity build's translation unit.
    using AxisDeletion::NotWritten;
    using PlcResults::Wrapper;
    DeviceAPI::DeviceFacadeIf& devices = system_->devices();

    const std::uint32_t handle = driveForAMovingAxis();
    if (handle == 0) {
        return;
    }
    // Bindings count from 1 and the watch wants a position from 0: binding 3 is slave 2.
    const std::size_t slave = expectedBindings_.at(handle) - 1;
    const std::string name = "drive " + std::to_string(handle);
    Cds::ZavudeVivuruFunctionWrapper kernel(system_->kernel(), devices, system_->master());
    std::vector<std::uint32_t> jobs;
    const auto start = [&](std::uint32_t axis, std::uint32_t job) { return startAborting(kernel, axis, job); };
    // Called after the axis is deleted, so the job is still in force at the deletion. Clearing the
    // list keeps a job from being marked twice.
    const auto releaseJobs = [&] {
        for (const std::uint32_t job : jobs) {
            tagfc_markjobfordeletion_struct mark{job, NotWritten};
            kernel.markjobfordeletion(&mark);
        }
        jobs.clear();
    };
    // A new axis on the drive, powered; 0 (and a failure where it is the drive's) when it is
    // not in Standstill.
    const auto poweredAxis = [&](const char* which) -> std::uint32_t {
        std::uint32_t axis = 0;
        tagfc_axiscreate_struct create{static_cast<std::uint32_t>(RefValueChain::Axes::CoordinateAxis), &axis,
                                       NotWritten};
        kernel.axiscreate(&create);
        if (create.result != 0) {
            failure(std::string("fc_axiscreate for the ") + which + " axis -> " + std::to_string(create.result));
            return 0;
        }
        tagfc_connectdevice_struct connect{axis, handle, NotWritten};
        kernel.connectdevice(&connect);
        tagfc_setaxispowerstate_struct on{axis, 1, NotWritten};
        if (connect.result == 0) {
            kernel.setaxispowerstate(&on);
        }
        remember(std::string("the ") + which + " axis " + std::to_string(axis) + ": fc_connectdevice -> " +
                 std::to_string(connect.result) + ", fc_setaxispowerstate on -> " + std::to_string(on.result));
        const bool standing =
            connect.result == 0 && on.result == 0 &&
            system_->waitInRingTime(
                [&] { return axisStateOf(kernel, axis) == static_cast<std::int32_t>(PlcState::Standstill); }, 3s);
        // Here a refused connection is a failure, since the drive was seen disabled beforehand,
        // while an axis that only misses Standstill is noted.
        if (connect.result != 0) {
            // The drive is disabled: nothing but its state refuses an axis.
            failure(name + " refused the " + which + " axis: " + std::to_string(connect.result));
        } else if (!standing) {
            // A drive left in its error by a ring fault, for one, does not power up.
            remember("  the axis did not come to Standstill: state " + std::to_string(axisStateOf(kernel, axis)));
        }
        if (!standing) {
            // Also done after a refused connection, so that a failed attempt leaves no axis
            // behind.
            tagfc_axisdeletebyhandle_struct remove{axis, NotWritten};
            kernel.axisdeletebyhandle(&remove);
            return 0;
        }
        return axis;
    };

    const std::uint32_t axis = poweredAxis("first");
    if (axis == 0) {
        return;
    }

    // Standing, or a job of the PLC's choice for a while, at up to 3000 rpm at the drive.
    double unitsPerDriveRevolution = 1.0;
    (void)plcCall(name + ": scaling read back", Wrapper::device, [&] {
        const auto motion = devices.getMotionAspectByHandle(handle);
        // Converts units at the axis into a drive revolution: 360 units with gear 2/5 give 144. If
        // the read-back fails the factor stays 1.
        unitsPerDriveRevolution = motion->getPositionResolution() * motion->getGearIn() / motion->getGearOut();
    });
    // From 100 to 2999 rpm at the drive, turned into units a second: 600 rpm at 144 units a
    // revolution are 1440 units/s.
    const double speed = (100.0 + below(2900)) / 60.0 * unitsPerDriveRevolution;
    const std::uint32_t kind = below(4);
    std::int32_t started = 0;
    std::ostringstream what;
    std::uint32_t job = 0;
    if (kind == 1) {
        // Between 0.05 and 0.80 Nm, in either direction.
        const double torque = (chance(50) ? 1.0 : -1.0) * (0.05 + 0.01 * below(76));
        const double ramp = chance(40) ? 0.0 : 1.0 + below(100);
        tagfc_createtorquecontroljob_struct create{torque, ramp, &job, NotWritten};
        kernel.createtorquecontroljob(&create);
        // Holds the first result that is not 0, from the creation or the start. It is logged and
        // not judged: if the job did not start, the standing axis is deleted instead.
        started = create.result == 0 ? start(axis, job) : create.result;
        what << "torque " << torque << " Nm, ramp " << ramp << " Nm/s";
    } else if (kind == 2) {
        const double velocity = (chance(50) ? 1.0 : -1.0) * speed;
        // From 5 to 54 times the speed per second, so the speed is reached after 200 ms at the
        // slowest and about 19 ms at the fastest. With the run of 10 to 149 ms below, the deletion
        // meets drives still accelerating and drives at full speed.
        const double acceleration = speed * (5.0 + below(50));
        tagfc_createmoveveljobwithdeceleration_struct create{velocity,     acceleration, acceleration, 0.0,
                                                             RefValueChain::OperationMode::Velocity, &job,
                                                             NotWritten};
        kernel.createmoveveljobwithdeceleration(&create);
        started = create.result == 0 ? start(axis, job) : create.result;
        what << "velocity " << velocity << " units/s in velocity control";
    } else if (kind == 3) {
        // The distance is 0.2 to 2.19 s of travel at full speed, longer than the 149 ms the run
        // lasts at most, so the positioning is not finished by the end of the run.
        const double target = (chance(50) ? 1.0 : -1.0) * speed * (0.2 + 0.01 * below(200));
        const double acceleration = speed * (5.0 + below(50));
        tagfc_createpositioningjob_struct create{1, 0, target, speed, acceleration, acceleration, 0.0, &job, NotWritten};
        kernel.createpositioningjob(&create);
        started = create.result == 0 ? start(axis, job) : create.result;
        what << "positioning by " << target;
    } else {
        what << "standing";
    }
    // Kept even if its start was refused, so that a created job is released in any case.
    if (job != 0) {
        jobs.push_back(job);
    }
    const auto milliseconds = 10 + below(140);
    remember(what.str() + " -> " + std::to_string(started) + ", for " + std::to_string(milliseconds) + " ms");
    system_->runFor(std::chrono::milliseconds(milliseconds));

    // Deleted as it is.
    ringWatch_.arm(system_->ring(), slave);
    (void)system_->waitInRingTime([&] { return ringWatch_.count() >= 20; }, 2s);
    // The number of samples so far, and so the index of the first one that can fall after the
    // call. If the wait timed out it may be below 20; judge() copes with that.
    const std::size_t before = ringWatch_.count();
    tagfc_axisdeletebyhandle_struct remove{axis, NotWritten};
    kernel.axisdeletebyhandle(&remove);
    const std::size_t after = ringWatch_.count();
    remember("fc_axisdeletebyhandle -> " + std::to_string(remove.result));
    releaseJobs();
    if (remove.result != 0) {
        failure("a powered axis could not be deleted: " + std::to_string(remove.result));
        // This path leaves before samples(), which would have ended the recording, so the watch
        // has to let go of the ring here.
        ringWatch_.disarm();
        return;
    }
    // Counted: the motion task may fall behind the PLC task's clock on a loaded machine.
    const std::size_t until = after + 400 + below(200);
    const bool watchedOn = system_->waitInRingTime([&] { return ringWatch_.count() >= until; }, 5s);
    // Ends the recording, also if the wait timed out, so the next axis is not watched.
    const std::vector<RingDriveSample> samples = ringWatch_.samples();
    if (!watchedOn) {
        failure("the motion task did not run on after the axis was deleted: " + std::to_string(samples.size()) +
                " cycles watched");
        return;
    }
    // With a ring cycle of 250000 ns the halt takes 60000 * 0.00025 = 15 rpm off in a cycle.
    const double cycleSeconds = static_cast<double>(system_->ring().cycleTimeNs()) * 1e-9;
    const double brake = HaltDecelerationRpmPerSecond * cycleSeconds;
    const Judgement j = judge(samples, before, after, brake);
    std::ostringstream figures;
    figures << "  " << samples.size() << " cycles watched, " << j.velocityAtDeletion << " rpm at the deletion, "
            << j.highestVelocity << " rpm at most after, worst rise " << j.worstRise << ", worst step beyond the halt "
            << j.worstExcessStep << ", stood after " << j.ringCyclesToStand << " ring cycles, disabled "
            << j.samplesToDisable << " cycles later, drift " << j.driftWhileDisabled;
    remember(figures.str());
    ++actionCounts_["(deleted powered axis judged)"];
    // The cycles the halt needs from the highest speed allowed, plus 12 for the reaction and the
    // call. From 3000 rpm with an allowance of 12 that is 3012 / 15, cut to 200, plus 12 = 212.
    const auto standBound =
        static_cast<std::uint64_t>(static_cast<double>(j.velocityAtDeletion + j.runOnAllowed) / brake) + 12;
    // Checked before the limits, because the delay and the drift are still 0 for a drive that was
    // not disabled and would pass them.
    if (!j.stood || !j.disabled) {
        failure(name + (j.stood ? " stayed enabled" : " never came to rest") + " after its powered axis was deleted:" +
                figures.str() + j.where);
        return;
    }
    // The 1 rpm and the one increment of drift leave room for rounding; beyond that the drive must
    // slow steadily, stand within the bound and be disabled at most 5 samples later.
    if (j.highestVelocity > j.velocityAtDeletion + j.runOnAllowed + 1 || j.worstRise > 1 || j.worstExcessStep > 1 ||
        j.ringCyclesToStand > standBound || j.samplesToDisable > 5 || j.driftWhileDisabled > 1) {
        failure(name + " ran on, jumped or drifted after its powered axis was deleted:" + figures.str() + j.where);
        return;
    }

    // The next axis takes the drive and powers it where it stands.
    const std::uint32_t next = poweredAxis("next");
    if (next == 0) {
        return;
    }
    tagfc_axisdeletebyhandle_struct removeNext{next, NotWritten};
    // By chance the next axis is switched off first or deleted while powered and standing. Either
    // way the drive has to end up disabled, which the wait below checks.
    if (chance(50)) {
        tagfc_setaxispowerstate_struct off{next, 0, NotWritten};
        kernel.setaxispowerstate(&off);
        (void)system_->waitInRingTime(
            [&] { return axisStateOf(kernel, next) == static_cast<std::int32_t>(PlcState::Disabled); }, 2s);
    }
    kernel.axisdeletebyhandle(&removeNext);
    remember("the next axis: fc_axisdeletebyhandle -> " + std::to_string(removeNext.result));
    if (removeNext.result != 0) {
        failure("the next axis could not be deleted: " + std::to_string(removeNext.result));
        return;
    }
    // Asks the drive itself and not the axis, which is gone by now; an exception again counts as
    // not disabled yet.
    const auto disabled = [&] {
        try {
            return !devices.getDriveByHandle(handle)->checkEnabled();
        } catch (const std::exception&) {
            return false;
        }
    };
    if (!system_->waitInRingTime(disabled, 2s)) {
        failure(name + " stayed enabled after its standing axis was deleted");
    }
}

} // namespace SystemTest
