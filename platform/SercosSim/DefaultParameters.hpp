#pragma once

// The parameters a simulated slave of each kind has before its topology adds its own:
// identification, communication, diagnosis and network parameters for every slave, and
// the cyclic and drive parameters of its kind.

#include "SercosSim/ParameterSpec.hpp"
#include "SercosSim/Topology.hpp"

#include <vector>

namespace SercosSim {

std::vector<ParameterSpec> defaultParameters(const SlaveDescription& slave);

// Text of the diagnostic message parameter when no diagnosis is pending.
inline constexpr const char* NoDiagnosisText = "No diagnosis";

} // namespace SercosSim
