#pragma once

#include "RefValueChain/MultiAxis/MultiAxisElement.hpp"

namespace Fakes {

// A multi-axis group or channel of the type it was made as, and nothing else. Like every
// element it is in the table for its lifetime.
class FakeMultiAxisElement : public RefValueChain::MultiAxisElement {
public:
    FakeMultiAxisElement(Type type, Util::HandleManagerIf<RefValueChain::MultiAxisElement>& table)
        : MultiAxisElement(table), type_(type)
    {
    }
    Type getType() const override { return type_; }

private:
    Type type_;
};

} // namespace Fakes
