#pragma once

// Counts the heap allocations the calling thread makes while a counter lives. Code that
// runs in the motion cycle must not allocate; tests arm a counter around such code.
// Every test program links the replaced allocation functions behind this (one place, so
// that all forms of new and delete stay paired, which the sanitizers check).

#include <cstddef>

namespace TestSupport {

class AllocationCounter {
public:
    AllocationCounter();
    ~AllocationCounter();
    AllocationCounter(const AllocationCounter&) = delete;
    AllocationCounter& operator=(const AllocationCounter&) = delete;

    std::size_t count() const;
};

// Beside the counter, on the same replaced allocation functions: makes the calling
// thread's n-th allocation from now on (counting from 1) a step where something happens,
// so that a test can walk a construction step by step. Either that allocation throws
// std::bad_alloc, or the action runs just before it (on this thread, inside the allocation:
// it must not allocate itself). Disarmed when it goes.
class AllocationTrap {
public:
    explicit AllocationTrap(std::size_t nth) : AllocationTrap(nth, nullptr) {}
    AllocationTrap(std::size_t nth, void (*action)(void* context), void* context = nullptr);
    ~AllocationTrap();
    AllocationTrap(const AllocationTrap&) = delete;
    AllocationTrap& operator=(const AllocationTrap&) = delete;

    // The n-th allocation came.
    bool sprung() const;
};

} // namespace TestSupport
