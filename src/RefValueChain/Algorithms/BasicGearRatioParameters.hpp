#pragma once

#include <cstdint>

namespace RefValueChain {

// The gear ratio of a gear-in job as the PLC gives it.
class BasicGearRatioParameters {
public:
    BasicGearRatioParameters() = default;
    BasicGearRatioParameters(std::int32_t numerator, std::uint32_t denominator)
        : numerator(numerator), denominator(denominator)
    {
    }

    std::int32_t numerator = 1;
    std::uint32_t denominator = 1;
};

} // namespace RefValueChain
