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

} // namespace TestSupport
