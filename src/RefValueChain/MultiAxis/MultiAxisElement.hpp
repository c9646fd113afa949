#pragma once

#include "Util/HandleManagerIf.hpp"

#include <cstdint>

namespace RefValueChain {

// What the PLC names by a multi-axis handle: a multi-axis group or one of its master or
// slave channels, told apart by their type. An element is in the multi-axis element table
// for exactly its lifetime: its constructor adds it, its destructor takes it out.
class MultiAxisElement {
public:
    enum Type : std::uint32_t { TypeGroup = 0, TypeMasterChannel = 1, TypeSlaveChannel = 2 };

    // A table that refuses the element makes the construction fail.
    explicit MultiAxisElement(Util::HandleManagerIf<MultiAxisElement>& handleManager);
    MultiAxisElement(const MultiAxisElement&) = delete;
    MultiAxisElement& operator=(const MultiAxisElement&) = delete;
    virtual ~MultiAxisElement();

    virtual Type getType() const = 0;

protected:
    Util::HandleManagerIf<MultiAxisElement>& getHandleManager() const noexcept { return handleManager_; }

private:
    Util::HandleManagerIf<MultiAxisElement>& handleManager_;
};

} // namespace RefValueChain
