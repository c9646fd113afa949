#pragma once

#include <atomic>

namespace Os {

// An unsigned 32-bit counter whose operations are indivisible against each other.
class Atomic {
public:
    Atomic() = default;
    explicit Atomic(unsigned int value) : value_(value) {}

    void set(unsigned int value) { value_.store(value); }
    operator unsigned int() const { return value_.load(); }
    // Post-increment: returns the value before the increment.
    unsigned int operator++(int) { return value_.fetch_add(1u); }
    void subtract(unsigned int amount) { value_.fetch_sub(amount); }

private:
    std::atomic<unsigned int> value_{0};
};

} // namespace Os
