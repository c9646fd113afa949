#pragma once

// A pool of numbered ids that tasks take and give back.

#include <cstdint>

namespace Util {

class IdDistributorIf {
public:
    virtual ~IdDistributorIf() = default;
    // Hands out a free id and marks it taken.
    virtual std::uint32_t getFreeID() = 0;
    // Gives a taken id back.
    virtual void freeID(unsigned int id) = 0;
    // May be one step old when another task takes or frees an id meanwhile.
    virtual std::uint32_t getNumberOfRemainingIds() = 0;
};

} // namespace Util
