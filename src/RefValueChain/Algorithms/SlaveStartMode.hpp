#pragma once

#include <cstdint>

namespace RefValueChain {

// How a cam job connects the slave to its cam when it starts. Values above RampIn act as
// RampIn.
class SlaveStartMode {
public:
    enum Type : std::uint32_t {
        ShortestModuloDistance = 0, // jump over the shortest modulo distance
        Relative = 1,               // the cam starts at the slave's current position
        RampIn = 2                  // the slave converges onto the cam with a positioning move
    };
};

} // namespace RefValueChain
