#pragma once

#include <cstdint>

namespace Sercos::Master::CoSeMa {

// One slave that refused the last phase change: its place in the list of detected slaves
// (topological address - 1) and the manager's code for its reason.
class PhaseChangeExtendedDiag {
public:
    PhaseChangeExtendedDiag(std::uint32_t deviceIndex, std::uint32_t errorCode) noexcept
        : deviceIndex(deviceIndex), errorCode(errorCode)
    {
    }
    PhaseChangeExtendedDiag(const PhaseChangeExtendedDiag&) = default;
    PhaseChangeExtendedDiag& operator=(const PhaseChangeExtendedDiag&) = default;
    virtual ~PhaseChangeExtendedDiag() = default;

    std::uint32_t getDeviceIndex() const noexcept { return deviceIndex; }
    std::uint32_t getErrorCode() const noexcept { return errorCode; }

    std::uint32_t deviceIndex;
    std::uint32_t errorCode;
};

} // namespace Sercos::Master::CoSeMa
