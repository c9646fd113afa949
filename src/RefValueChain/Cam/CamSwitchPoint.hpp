#pragma once

#include <cstdint>

namespace RefValueChain {

// Where a running cam is left and the next one takes over: handed to a starting cam by
// its job; a running cam records its own.
class CamSwitchPoint {
public:
    static constexpr std::uint32_t None = 0;
    // The point where the previous cam is left.
    static constexpr std::uint32_t LeavePoint = 1;
    // The previous cam job was aborted.
    static constexpr std::uint32_t PreviousAborted = 2;

    CamSwitchPoint() = default;
    CamSwitchPoint(std::uint32_t kind, double distance, double masterPosition, double slavePosition)
        : kind(kind), distance(distance), masterPosition(masterPosition), slavePosition(slavePosition)
    {
    }

    std::uint32_t kind = None;
    // How far the master is beyond the point, in cam units: (master - x)/master scaling.
    double distance = 0.0;
    double masterPosition = 0.0;
    double slavePosition = 0.0;
};

} // namespace RefValueChain
