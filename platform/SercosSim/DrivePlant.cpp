/*
 * Simulates a servo drive cycle by cycle, working directly on the parameter bytes of its slave.
 * The constructor looks up those bytes and derives the unit factors once, so a cycle needs neither
 * lookups nor most divisions. Each step decodes the control word, changes velocity and position as
 * the mode demands, and ends by writing the status word and feedback. Position is a 64-bit whole
 * count plus a carried fraction, so slow motion adds up instead of being rounded away.
 */
#include "SercosSim/DrivePlant.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>
#include <stdexcept>

namespace SercosSim {

namespace {

// Throws while the plant is being built, so the cycle code can use the pointers without null
// checks. They stay valid because parameter storage never moves.
std::uint8_t* dataOf(ParameterStore& parameters, const Sercos::IDN& idn)
{
    Parameter* parameter = parameters.find(idn);
    if (parameter == nullptr) {
        throw std::logic_error("a drive slave lacks a drive parameter");
    }
    return parameter->data();
}

constexpr std::uint16_t DriveOn = 1u << 15;
constexpr std::uint16_t DriveEnable = 1u << 14;
constexpr std::uint16_t DriveRun = 1u << 13;
constexpr std::uint16_t ModeMask = 0x0700u;

constexpr std::uint16_t StatusReady = 0x8000u;
constexpr std::uint16_t StatusOperating = 0xC000u;
constexpr std::uint16_t StatusError = 1u << 13;
constexpr std::uint16_t StatusWarning = 1u << 12;
constexpr std::uint16_t StatusHalted = 1u << 4;
constexpr std::uint16_t StatusFollows = 1u << 3;

} // namespace

// Torque per mille becomes acceleration through torque / inertia / 2 pi: with 2 Nm stall torque
// and 0.001 kgm2, one per mille gives 2 rad/s2, about 0.318 rev/s2. The fourth factor is the
// reciprocal of the third. Increments, torque and inertia must be nonzero, as each is a divisor.
DrivePlant::DrivePlant(ParameterStore& parameters, const PlantValues& values)
    : values_(values),
      increments_(static_cast<double>(values.incrementsPerRevolution)),
      revolutionsPerIncrement_(1.0 / static_cast<double>(values.incrementsPerRevolution)),
      revolutionsPerSecond2PerPerMille_(values.stallTorqueNm / 1000.0 / values.inertiaKgm2 / (2.0 * std::numbers::pi)),
      perMillePerRevolutionPerSecond2_(values.inertiaKgm2 * 2.0 * std::numbers::pi / values.stallTorqueNm * 1000.0),
      control_(dataOf(parameters, Sercos::IDN::DriveControl)),
      status_(dataOf(parameters, Sercos::IDN::DriveStatus)),
      positionCommand_(dataOf(parameters, Sercos::IDN::SetPos)),
      velocityCommand_(dataOf(parameters, Sercos::IDN::SetVel)),
      torqueCommand_(dataOf(parameters, Sercos::IDN::SetTorque)),
      positionFeedback_(dataOf(parameters, Sercos::IDN::ActPos)),
      velocityFeedback_(dataOf(parameters, Sercos::IDN::ActVel)),
      torqueFeedback_(dataOf(parameters, Sercos::IDN::ActTorque))
{
}

// Copying bytes avoids any demand on the alignment of the parameter storage.
std::int32_t DrivePlant::readInt32(const std::uint8_t* data)
{
    std::int32_t value = 0;
    std::memcpy(&value, data, sizeof(value));
    return value;
}

std::int16_t DrivePlant::readInt16(const std::uint8_t* data)
{
    std::int16_t value = 0;
    std::memcpy(&value, data, sizeof(value));
    return value;
}

std::uint16_t DrivePlant::readWord(const std::uint8_t* data)
{
    std::uint16_t value = 0;
    std::memcpy(&value, data, sizeof(value));
    return value;
}

// Recomputes only when the cycle time changes. A cycle time of 0 leaves the inverse at 0, so
// velocities and accelerations derived from it become 0 rather than infinite.
void DrivePlant::takeCycleTime(std::uint32_t cycleTimeNs)
{
    if (cycleTimeNs == cycleTimeNs_) {
        return;
    }
    cycleTimeNs_ = cycleTimeNs;
    dt_ = static_cast<double>(cycleTimeNs) * 1e-9;
    inverseDt_ = dt_ > 0.0 ? 1.0 / dt_ : 0.0;
    // 6000 rpm/s at a 1 ms cycle is 100 rev/s2 * 0.001 s, so 0.1 rev/s is taken off per cycle.
    brakePerCycle_ = values_.haltDecelerationRpmPerSecond / 60.0 * dt_;
}

namespace {

// Round half away from zero into a range, without a library call.
std::int64_t roundInto(double value, double low, double high)
{
    // Clamping comes before the cast, since converting an out-of-range double to an integer is
    // undefined. 2.5 gives 3 and -2.5 gives -3.
    const double clamped = value < low ? low : (value > high ? high : value);
    return clamped >= 0.0 ? static_cast<std::int64_t>(clamped + 0.5) : -static_cast<std::int64_t>(0.5 - clamped);
}

} // namespace

void DrivePlant::reset()
{
    position_ = 0;
    fraction_ = 0.0;
    velocityRevPerSecond_ = 0.0;
    enabledCycles_ = 0;
    const std::uint16_t ready = StatusReady;
    std::memcpy(status_, &ready, sizeof(ready));
    writeFeedback(0.0, false, 0);
}

void DrivePlant::step(int phase, std::uint32_t cycleTimeNs, bool error, bool warning)
{
    takeCycleTime(cycleTimeNs);
    const double dt = dt_;
    const std::uint16_t control = readWord(control_);
    const std::uint16_t modeBits = control & ModeMask;
    // Kept before any branch changes the velocity; the difference at the end of the step is the
    // acceleration behind the torque feedback.
    const double previousVelocity = velocityRevPerSecond_;
    std::uint16_t status = StatusReady;
    bool torqueControlled = false;
    std::int16_t torqueCommand = 0;

    const auto integrate = [&] {
        const double moved = velocityRevPerSecond_ * increments_ * dt + fraction_;
        // Floor, not truncation, keeps the fraction non-negative when moving backwards: -0.25
        // becomes whole -1 and fraction 0.75.
        const double whole = std::floor(moved);
        position_ += static_cast<std::int64_t>(whole);
        fraction_ = moved - whole;
    };

    // An error overrides the control word. Clearing the count makes the enable delay run again
    // afterwards, while the position is kept.
    if (error) {
        status = StatusReady | StatusError;
        enabledCycles_ = 0;
        velocityRevPerSecond_ = 0.0;
    } else if (phase == 4 && (control & DriveOn) != 0 && (control & DriveEnable) != 0) {
        // The count stops one past the delay. With a delay of 2, two cycles still report ready and
        // the third operates.
        if (enabledCycles_ <= values_.enableDelayCycles) {
            ++enabledCycles_;
        }
        if (enabledCycles_ > values_.enableDelayCycles) {
            status = static_cast<std::uint16_t>(StatusOperating | modeBits);
            // Mode bits 011 command position control as 000 do; bit 10 is no mode.
            const unsigned mode = (modeBits & 0x0400u) != 0 ? 4u : (modeBits >> 8) & 0x3u;
            // Mode 4 (bit 10 set) is echoed in the status but brakes below, even with run set.
            if ((control & DriveRun) != 0 && mode < 4) {
                status |= StatusFollows;
                if (mode == 1) {
                    velocityRevPerSecond_ = readInt32(velocityCommand_) / 60.0;
                    integrate();
                } else if (mode == 2) {
                    torqueControlled = true;
                    torqueCommand = readInt16(torqueCommand_);
                    // Velocity carries over between cycles and nothing damps it, so a torque
                    // command of 0 keeps the speed.
                    velocityRevPerSecond_ += torqueCommand * revolutionsPerSecond2PerPerMille_ * dt;
                    integrate();
                } else {
                    // Position control: the command, unwrapped across the 32-bit range of the
                    // telegram value, is the new position, or with a position gain the
                    // target of a first-order lag.
                    const auto delta = static_cast<std::int32_t>(static_cast<std::uint32_t>(readInt32(positionCommand_)) -
                                                                 static_cast<std::uint32_t>(position_));
                    // The unsigned difference wraps, so the signed result is the shorter way
                    // round: from 2147483647 to -2147483648 is a delta of 1.
                    followPosition(delta);
                }
            } else {
                const double brake = brakePerCycle_;
                // The last brake step lands on exactly 0.0 instead of overshooting and swinging
                // around it; the exact comparison for the halt bit relies on this. At 0.1 per
                // cycle, 0.25 goes to 0.15, 0.05, then 0.
                velocityRevPerSecond_ = std::fabs(velocityRevPerSecond_) <= brake
                                            ? 0.0
                                            : velocityRevPerSecond_ - std::copysign(brake, velocityRevPerSecond_);
                integrate();
                if (velocityRevPerSecond_ == 0.0) {
                    status |= StatusHalted;
                }
            }
        } else {
            velocityRevPerSecond_ = 0.0;
        }
    } else {
        // Leaving phase 4 or dropping drive on or enable stops the drive within this cycle, and
        // the enable delay starts over.
        enabledCycles_ = 0;
        velocityRevPerSecond_ = 0.0;
    }
    if (warning) {
        status |= StatusWarning;
    }
    std::memcpy(status_, &status, sizeof(status));
    writeFeedback((velocityRevPerSecond_ - previousVelocity) * inverseDt_, torqueControlled, torqueCommand);
}

void DrivePlant::followPosition(std::int32_t delta)
{
    const double share = values_.positionGainPerSecond * dt_;
    // What is left to the command from where the drive stands, increment fraction included.
    const double left = static_cast<double>(delta) - fraction_;
    // A gain of 50 per second at 1 ms covers 0.05 of the distance: 100 increments left give a step
    // of 5. A share of 0, or of 1 and above, goes the whole way at once.
    const double step = share > 0.0 && share < 1.0 ? left * share : left;
    if (std::fabs(left - step) < 0.5) {
        // Within half an increment the drive stands on its command.
        position_ += delta;
        // Delta counts from the whole position, so adding it already lands on the command; a
        // remaining fraction would put the drive past it.
        fraction_ = 0.0;
        velocityRevPerSecond_ = left * revolutionsPerIncrement_ * inverseDt_;
        return;
    }
    const double moved = step + fraction_;
    const double whole = std::floor(moved);
    position_ += static_cast<std::int64_t>(whole);
    fraction_ = moved - whole;
    velocityRevPerSecond_ = step * revolutionsPerIncrement_ * inverseDt_;
}

void DrivePlant::writeFeedback(double accelerationRevPerSecond2, bool torqueControlled, std::int16_t torqueCommand)
{
    // Keeps the low 32 bits, so the feedback wraps as the command does: 2147483648 is reported as
    // -2147483648.
    const auto position = static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::uint64_t>(position_)));
    std::memcpy(positionFeedback_, &position, sizeof(position));
    const auto velocity = static_cast<std::int32_t>(roundInto(velocityRevPerSecond_ * 60.0, -2147483648.0, 2147483647.0));
    std::memcpy(velocityFeedback_, &velocity, sizeof(velocity));
    // On a rigid load the torque is what accelerates it; under torque control that is the
    // command itself.
    std::int16_t torque = torqueCommand;
    if (!torqueControlled) {
        torque = static_cast<std::int16_t>(
            roundInto(accelerationRevPerSecond2 * perMillePerRevolutionPerSecond2_, -32768.0, 32767.0));
    }
    std::memcpy(torqueFeedback_, &torque, sizeof(torque));
}

} // namespace SercosSim
