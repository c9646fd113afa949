#pragma once

#include "RefValueChain/Jobs/MotionJobType.hpp"
#include "Util/EnumConversion.hpp"

#include <cstdint>

namespace Cds {

// Where an error that stops an axis arose.
class MotionInterfaceErrorSource {
public:
    enum Type : std::uint32_t {
        NoErrorSource = 0,
        UndefinedErrorSource = 1,
        McCamIn = 2,
        McGearIn = 3,
        McPhasingAbsolute = 4,
        McAbortTrigger = 5,
        McCustomJob = 6,
        McHalt = 7,
        McHome = 8,
        McMoveAbsolute = 9,
        McMoveAdditive = 10,
        McMoveRelative = 11,
        McMoveVelocity = 12,
        McPower = 13,
        McReset = 14,
        McSetPosition = 15,
        McStop = 16,
        McTouchProbe = 17,
        AxisLimits = 18,
        AxisModulo = 19,
        ErrorStopRamp = 20,
        AbsolutePositioning = 21,
        InternalFirmware = 22,
        RealTimeTask = 23,
        PlcApplication = 24,
        McMoveSuperimposed = 25,
        AxisPositioningJob = 26,
        MotionJobNotClassified = 27,
        ErrorStop = 28,
        StoppingJob = 29,
        Encoder = 30,
        FbMultiAxisGroup = 31,
        McTorqueControl = 32,
        DrivePosControl = 33,
        FbHomingDigitalInput = 34,
        CommonChangeVelocityCalculation = 35,
        FbHomingTouchProbe = 36,
        FbHomingTorque = 37,
        Drive = 38
    };

    template <typename Int>
    static Type fromInt(Int value)
    {
        return Util::checkedEnum<Type>(value, NoErrorSource, Drive, "Return value could not be converted");
    }

    // The name as trace output prints it; a value outside the enumeration reads "Unknown".
    static const char* toString(Type source) noexcept;

    // The source that tags an error caused by a job of the given type; the job types
    // without a function block of their own (drive-based homing, slave channel, idle)
    // are not classified.
    static Type convertMotionJobToErrorSourceEnum(RefValueChain::MotionJobType::Type jobType) noexcept;
};

} // namespace Cds
