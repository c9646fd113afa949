#pragma once

#include <cstdint>

namespace DeviceAPI::Drives {
class AxisSpecificDriveIf;
}

namespace RefValueChain {

// What a job hands to its axis's additional action: the two drive parameters to write,
// where the run begins and whether the drive is restarted after a halt at the end.
class AdditionalActionParameters {
public:
    // Written to the bus parameter CtrlIMax.
    std::uint16_t ctrlIMaxValue = 0;
    // Written to the bus parameter PositionDiffLoad.
    std::uint32_t positionDiffLoadValue = 0;
    // The request awaited when the run begins by waiting (state 1).
    std::uint32_t requestHandle = 0;
    bool restartAfterHalt = false;
    // 0 at rest, 1 wait for the request, 2 write PositionDiffLoad, 3 write CtrlIMax.
    std::uint32_t initialState = 0;
    // The state entered once the awaited request has succeeded.
    std::uint32_t stateAfterWait = 0;
    DeviceAPI::Drives::AxisSpecificDriveIf* drive = nullptr;
};

} // namespace RefValueChain
