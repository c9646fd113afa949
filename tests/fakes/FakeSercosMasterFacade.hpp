#pragma once

#include "Sercos/Master/SercosMasterFacadeIf.hpp"

#include <atomic>
#include <cstdint>

namespace Fakes {

// A bus master whose cycle counter the test sets; readable from any thread.
class FakeSercosMasterFacade : public Sercos::Master::SercosMasterFacadeIf {
public:
    std::uint32_t getCycleCounter() const override;

    void setCycleCounter(std::uint32_t value) { cycleCounter_.store(value, std::memory_order_relaxed); }

private:
    std::atomic<std::uint32_t> cycleCounter_{0};
};

} // namespace Fakes
