#pragma once

#include <cstdint>

namespace RefValueChain {

// What the PLC names by a multi-axis handle: a multi-axis group or one of its master or
// slave channels, told apart by their type.
class MultiAxisElement {
public:
    enum Type : std::uint32_t { TypeGroup = 0, TypeMasterChannel = 1, TypeSlaveChannel = 2 };

    MultiAxisElement() = default;
    MultiAxisElement(const MultiAxisElement&) = delete;
    MultiAxisElement& operator=(const MultiAxisElement&) = delete;
    virtual ~MultiAxisElement() = default;

    virtual Type getType() const = 0;
};

} // namespace RefValueChain
