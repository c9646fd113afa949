#pragma once

#include "Support/Exception.hpp"

namespace Sercos::Master {

// A NAT rule could not be set up: the code of the failing call and its text.
class NatException : public Util::Exception {
public:
    NatException(int code, const char* message) noexcept : Util::Exception(message, code) {}
};

} // namespace Sercos::Master
