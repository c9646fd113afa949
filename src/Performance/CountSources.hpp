#pragma once

// Where the evaluator reads how many axes and devices to look for in a recording. The
// numbers belong to the motion kernel and the device layer, which sit above the
// performance monitor and must not be included by it; the module's assembly, which owns
// them, hands in a source for each once it has built them (and null before it destroys
// them). Tests hand in their own. Without a source the count is 0: nothing is looked for.

#include "Performance/CountSourceIf.hpp"

#include <cstdint>

namespace Performance::CountSources {

void setAxisCountSource(CountSourceIf* source) noexcept;
CountSourceIf* getAxisCountSource() noexcept;
void setDeviceCountSource(CountSourceIf* source) noexcept;
CountSourceIf* getDeviceCountSource() noexcept;

// The counts of the sources; 0 where there is none.
std::uint32_t numberOfAxes();
std::uint32_t numberOfDevices();

} // namespace Performance::CountSources
