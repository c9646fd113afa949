#pragma once

#include <array>
#include <cstddef>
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

    // Where t falls among the boundary times of a profile's phases (boundaryTimes[k] is
    // the start of phase k, boundaryTimes[numberOfPhases] its end). A time on a boundary
    // belongs to the phase that ends there.
    template <std::size_t N>
    static PhaseNumberAndTimeInPhase locate(const std::array<double, N>& boundaryTimes, std::uint32_t numberOfPhases,
                                            double t) noexcept
    {
        if (boundaryTimes[0] >= t) {
            return {BeforeStart, 0.0};
        }
        if (boundaryTimes[numberOfPhases] <= t) {
            return {AfterEnd, 0.0};
        }
        for (std::uint32_t k = numberOfPhases; k-- > 0;) {
            if (boundaryTimes[k] < t) {
                return {k, t - boundaryTimes[k]};
            }
        }
        // Only a time that compares with nothing (NaN) gets here.
        return {BeforeStart, 0.0};
    }
};

} // namespace RefValueChain
