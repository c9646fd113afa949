#pragma once

#include <cstdint>

namespace RefValueChain {

// How a cam job couples master and slave when it starts.
class MotionStartModes {
public:
    MotionStartModes() = default;
    MotionStartModes(std::uint32_t masterStartMode, std::uint32_t slaveStartMode)
        : masterStartMode(masterStartMode), slaveStartMode(slaveStartMode)
    {
    }

    std::uint32_t masterStartMode = 0;
    std::uint32_t slaveStartMode = 0;
};

} // namespace RefValueChain
