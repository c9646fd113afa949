#include "Cds/SercosCdsTranslator.hpp"

#include <string>

namespace Cds {

namespace {

// Whether index (taken from a signed value, so that anything below 0 wraps far above the
// table) names a valid entry of a table of the given size.
constexpr bool valid(std::uint32_t mask, std::size_t size, std::int64_t index) noexcept
{
    return index >= 0 && static_cast<std::uint64_t>(index) < size && ((mask >> index) & 1u) != 0u;
}

// NRT to CP4: value + 1 below 6 as an unsigned number.
constexpr bool isPhase(std::int64_t value) noexcept { return static_cast<std::uint64_t>(value + 1) < 6u; }

} // namespace

int SercosCdsTranslator::translateStateEnumToPlc(Phase state)
{
    const std::int64_t index = static_cast<std::int64_t>(state) + 5;
    if (!valid(StateToPlcMask, StateToPlc.size(), index)) {
        throw std::string(StateRefused);
    }
    return StateToPlc[static_cast<std::size_t>(index)];
}

SercosCdsTranslator::Phase SercosCdsTranslator::translateStatePlcToEnum(int state)
{
    const std::int64_t index = static_cast<std::int64_t>(state) + 1;
    if (!valid(StateFromPlcMask, StateFromPlc.size(), index)) {
        throw std::string(StateRefused);
    }
    return static_cast<Phase>(StateFromPlc[static_cast<std::size_t>(index)]);
}

int SercosCdsTranslator::translatePhaseEnumToPlc(Phase phase)
{
    if (!isPhase(static_cast<std::int64_t>(phase))) {
        throw std::string(PhaseRefused);
    }
    return static_cast<int>(phase);
}

SercosCdsTranslator::Phase SercosCdsTranslator::translatePhasePlcToEnum(int phase)
{
    if (!isPhase(static_cast<std::int64_t>(phase))) {
        throw std::string(PhaseRefused);
    }
    return static_cast<Phase>(phase);
}

} // namespace Cds
