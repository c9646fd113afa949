#pragma once

#include <cstdint>

namespace Performance {

// A number the evaluator asks for when it looks through a recording: how many axes the
// motion kernel has, how many devices the device layer knows.
class CountSourceIf {
public:
    virtual ~CountSourceIf() = default;
    virtual std::uint32_t getCount() const = 0;
};

} // namespace Performance
