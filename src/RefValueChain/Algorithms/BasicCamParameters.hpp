#pragma once

#include <cstdint>

namespace RefValueChain {

class AxisIf;

// The cam data of a parameter record, read by the cam-in algorithm.
class BasicCamParameters {
public:
    static constexpr std::uint32_t NonPeriodic = 0;
    static constexpr std::uint32_t Periodic = 1;
    // Only a following cam may set it; every algorithm refuses it otherwise.
    static constexpr std::uint32_t LeaveAtMasterPosition = 2;

    BasicCamParameters() = default;
    BasicCamParameters(std::uint32_t numberOfCamPoints, AxisIf* masterAxis, std::uint32_t profileMode,
                       double masterScaling, double slaveScaling, double slaveOffset, double masterOffset)
        : numberOfCamPoints(numberOfCamPoints), masterAxis(masterAxis), profileMode(profileMode),
          masterScaling(masterScaling), slaveScaling(slaveScaling), slaveOffset(slaveOffset),
          masterOffset(masterOffset)
    {
    }

    // Cam points or table entries.
    std::uint32_t numberOfCamPoints = 0;
    AxisIf* masterAxis = nullptr;
    std::uint32_t profileMode = NonPeriodic;
    // Carried along; no algorithm reads it.
    std::uint32_t reserved = 0;
    double masterScaling = 1.0;
    double slaveScaling = 1.0;
    double slaveOffset = 0.0;
    double masterOffset = 0.0;
};

} // namespace RefValueChain
