#pragma once

#include "Util/EnumConversion.hpp"

#include <cstdint>

namespace RefValueChain {

// The kind of a motion job. The factory builds 0 to 19; 20 is only ever the idle job
// that ends every chain.
class MotionJobType {
public:
    enum Type : std::uint32_t {
        MoveVel = 0,
        Halt = 1,
        Positioning = 2,
        Relative = 3,
        Absolute = 4,
        Phasing = 5,
        Superimpose = 6,
        Stop = 7,
        ErrorStop = 8,
        HoldOn = 9,
        Additive = 10,
        Gear = 11,
        Cam = 12,
        Custom = 13,
        TorqueControl = 14,
        ControllerBasedHomingDigitalInput = 15,
        ControllerBasedHomingTouchProbe = 16,
        TorqueHoming = 17,
        DriveBasedHoming = 18,
        MultiAxisGroupSlaveChannel = 19,
        Idle = 20
    };

    template <typename Int>
    static Type fromInt(Int value)
    {
        return Util::checkedEnum<Type>(value, MoveVel, Idle, "MotionJobType type could not be converted");
    }
};

} // namespace RefValueChain
