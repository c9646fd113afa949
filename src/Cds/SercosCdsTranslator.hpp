#pragma once

// The bus master counts its phases from error (-5) to CP4 (4). The PLC sees a phase as the
// same number from NRT (-1) to CP4, and the bus state, which also covers the error and the
// init phase, as 11 and 10 for those two. Refused values are thrown as a std::string with
// the text below; the callers' generic catch turns them into their failure code.

#include "Sercos/Master/PhaseNumerical.hpp"

#include <array>
#include <cstdint>

namespace Cds {

class SercosCdsTranslator {
public:
    using Phase = Sercos::Master::PhaseNumerical::Type;

    static constexpr const char* StateRefused = "State value not valid!\n";
    static constexpr const char* PhaseRefused = "Phase value not valid!\n";

    // Bus master state to PLC state: index value + 5; a set bit of the mask marks a state.
    static constexpr std::uint32_t StateToPlcMask = 0x3F9u;
    static constexpr std::array<std::int32_t, 10> StateToPlc{11, 0, 0, 10, -1, 0, 1, 2, 3, 4};
    // PLC state to bus master state: index value + 1.
    static constexpr std::uint32_t StateFromPlcMask = 0x183Fu;
    static constexpr std::array<std::int32_t, 13> StateFromPlc{-1, 0, 1, 2, 3, 4, 0, 0, 0, 0, 0, -2, -5};

    static int translateStateEnumToPlc(Phase state);
    static Phase translateStatePlcToEnum(int state);
    static int translatePhaseEnumToPlc(Phase phase);
    static Phase translatePhasePlcToEnum(int phase);
};

} // namespace Cds
