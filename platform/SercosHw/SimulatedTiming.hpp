#pragma once

// The timing object of the simulated hardware manager: cycle time, time in the cycle,
// interrupt cause and start time, read from the ring.

#include "SercosHw/CoSeMaTimingIf.hpp"

namespace Sercos::Master::CoSeMa {

class SimulatedHardwareManager;

class SimulatedTiming final : public CoSeMaTimingIf {
public:
    explicit SimulatedTiming(SimulatedHardwareManager& manager) : manager_(manager) {}

    bool isCycleInterrupt(std::uint32_t acknowledge) override;
    std::uint32_t getTimeInCycle() override;
    std::uint32_t getCurrentCycleTime() override;
    std::uint32_t getConfiguredCycleTime() override;
    void setDefaultStartTime() override;
    void setAtEndStartTime() override;
    std::uint32_t getStartTime() override;

private:
    SimulatedHardwareManager& manager_;
};

} // namespace Sercos::Master::CoSeMa
