#pragma once

#include "RefValueChain/MultiAxis/MultiAxisElement.hpp"

namespace Fakes {

// A multi-axis group or channel of the type it was made as, and nothing else.
class FakeMultiAxisElement : public RefValueChain::MultiAxisElement {
public:
    explicit FakeMultiAxisElement(Type type) : type_(type) {}
    Type getType() const override { return type_; }

private:
    Type type_;
};

} // namespace Fakes
