#pragma once

// Puts the key count that every handle table shares where a test needs it, as the count
// stands once it has run through its wrap (after 2^32 keys), and puts it back afterwards.

#include "Util/HandleKeys.hpp"

#include <cstdint>

namespace TestSupport {

class HandleKeyCountAt {
public:
    explicit HandleKeyCountAt(std::uint32_t key) : before_(Util::HandleKeys::setNextForTest(key)) {}
    ~HandleKeyCountAt() { Util::HandleKeys::setNextForTest(before_); }
    HandleKeyCountAt(const HandleKeyCountAt&) = delete;
    HandleKeyCountAt& operator=(const HandleKeyCountAt&) = delete;

    // The count comes round to that key once more.
    void again(std::uint32_t key) { Util::HandleKeys::setNextForTest(key); }

private:
    std::uint32_t before_;
};

} // namespace TestSupport
