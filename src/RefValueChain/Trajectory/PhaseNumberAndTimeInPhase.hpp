#pragma once

#include <cstdint>

namespace RefValueChain {

// Where a time falls inside a trajectory: the phase it lies in and how far into it.
// Two reserved phase numbers stand for times outside the profile; with either the time
// in phase is 0.
struct PhaseNumberAndTimeInPhase {
    static constexpr std::uint32_t BeforeStart = 1000000U;
    static constexpr std::uint32_t AfterEnd = 2000000U;

    std::uint32_t phaseNumber = BeforeStart;
    double timeInPhase = 0.0;
};

} // namespace RefValueChain
