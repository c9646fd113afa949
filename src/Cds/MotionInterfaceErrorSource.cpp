/*
 * Two lookup tables turn an error source into its printed name and a motion job type into the
 * error source that tags its errors. Both functions work alike: they cast the enum to an unsigned
 * index, compare it with the table size and give a fixed answer beyond the end, so no input throws
 * or reads outside a table. The tables carry no keys, so their order must follow the enumerations:
 * a value inserted in the middle of either one shifts the meaning of each later entry.
 */
#include "Cds/MotionInterfaceErrorSource.hpp"

#include <array>

namespace Cds {

namespace {

// Indexed by the source's value.
constexpr std::array<const char*, 39> Names{
    "NoErrorSource", "UndefinedErrorSource", "McCamIn", "McGearIn",
    "McPhasingAbsolute", "McAbortTrigger", "McCustomJob", "McHalt",
    "McHome", "McMoveAbsolute", "McMoveAdditive", "McMoveRelative",
    "McMoveVelocity", "McPower", "McReset", "McSetPosition",
    "McStop", "McTouchProbe", "AxisLimits", "AxisModulo",
    "ErrorStopRamp", "AbsolutePositioning", "InternalFirmware", "RealTimeTask",
    "PlcApplication", "McMoveSuperimposed", "AxisPositioningJob", "MotionJobNotClassified",
    "ErrorStop", "StoppingJob", "Encoder", "FbMultiAxisGroup",
    "McTorqueControl", "DrivePosControl", "FbHomingDigitalInput", "CommonChangeVelocityCalculation",
    "FbHomingTouchProbe", "FbHomingTorque", "Drive"
};

using Source = MotionInterfaceErrorSource;

// Indexed by job type 0 to 17; every later type is not classified.
constexpr std::array<Source::Type, 18> SourceOfJobType{
    Source::McMoveVelocity,     // MoveVel
    Source::McHalt,             // Halt
    Source::AxisPositioningJob, // Positioning
    Source::McMoveRelative,     // Relative
    Source::McMoveAbsolute,     // Absolute
    Source::McPhasingAbsolute,  // Phasing
    Source::McMoveSuperimposed, // Superimpose
    Source::McStop,             // Stop
    Source::ErrorStop,          // ErrorStop
    Source::StoppingJob,        // HoldOn
    Source::McMoveAdditive,     // Additive
    Source::McGearIn,           // Gear
    Source::McCamIn,            // Cam
    Source::McCustomJob,        // Custom
    Source::McTorqueControl,    // TorqueControl
    Source::FbHomingDigitalInput, // ControllerBasedHomingDigitalInput
    Source::FbHomingTouchProbe,   // ControllerBasedHomingTouchProbe
    Source::FbHomingTorque        // TorqueHoming
};

} // namespace

const char* MotionInterfaceErrorSource::toString(Type source) noexcept
{
    const auto index = static_cast<std::uint32_t>(source);
    // Drive (38) is the last of the 39 names; 39 and above read "Unknown". The text is a string
    // literal, so the caller may keep the pointer.
    return index < Names.size() ? Names[index] : "Unknown";
}

MotionInterfaceErrorSource::Type
MotionInterfaceErrorSource::convertMotionJobToErrorSourceEnum(RefValueChain::MotionJobType::Type jobType) noexcept
{
    const auto index = static_cast<std::uint32_t>(jobType);
    // Job type 2 gives AxisPositioningJob; 18 is the first type past the table and gives
    // MotionJobNotClassified, itself a named source (27).
    return index < SourceOfJobType.size() ? SourceOfJobType[index] : MotionJobNotClassified;
}

} // namespace Cds
