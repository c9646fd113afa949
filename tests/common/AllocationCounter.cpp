/*
 * Replaces the global allocation functions with ones that can count a thread's allocations and
 * make a chosen one fail or run an action. Each form of new ends in allocate() or
 * allocateAligned(), which step the trap, then count, then fetch the memory. The state is one set
 * per thread: a counter or trap acts on the thread that makes it, and a thread can use only one of
 * each at a time.
 */
#include "common/AllocationCounter.hpp"

#include <cstdlib>
#include <new>

namespace {

thread_local bool armed = false;
thread_local std::size_t allocations = 0;

// The trap: allocations still to come before it springs (0: none set).
thread_local std::size_t trapCountdown = 0;
thread_local bool trapSprung = false;
thread_local void (*trapAction)(void*) = nullptr;
thread_local void* trapContext = nullptr;

void springTrapOnItsAllocation()
{
    // Springs on the step from 1 to 0: set to 3, it lets two allocations pass and takes the third.
    // The 0 left behind means unset, so it springs once.
    if (trapCountdown == 0 || --trapCountdown != 0) {
        return;
    }
    trapSprung = true;
    if (trapAction == nullptr) {
        throw std::bad_alloc();
    }
    trapAction(trapContext);
}

void* allocate(std::size_t size)
{
    // Comes before the count, so an allocation that the trap makes fail is not counted.
    springTrapOnItsAllocation();
    if (armed) {
        ++allocations;
    }
    // malloc(0) may return null, which would pass for a failure here.
    if (void* memory = std::malloc(size == 0 ? 1 : size)) {
        return memory;
    }
    throw std::bad_alloc();
}

void* allocateAligned(std::size_t size, std::align_val_t alignment)
{
    springTrapOnItsAllocation();
    if (armed) {
        ++allocations;
    }
    const std::size_t align = static_cast<std::size_t>(alignment);
    // Rounded up to a multiple of the alignment for aligned_alloc: 100 bytes at 64 become 163 / 64
    // * 64 = 128.
    const std::size_t rounded = (size + align - 1) / align * align;
    if (void* memory = std::aligned_alloc(align, rounded == 0 ? align : rounded)) {
        return memory;
    }
    throw std::bad_alloc();
}

} // namespace

namespace TestSupport {

AllocationCounter::AllocationCounter()
{
    allocations = 0;
    armed = true;
}

AllocationCounter::~AllocationCounter() { armed = false; }

std::size_t AllocationCounter::count() const { return allocations; }

AllocationTrap::AllocationTrap(std::size_t nth, void (*action)(void*), void* context)
{
    trapSprung = false;
    trapAction = action;
    trapContext = context;
    // 1 springs on the very next allocation, 0 sets no trap.
    trapCountdown = nth;
}

AllocationTrap::~AllocationTrap()
{
    trapCountdown = 0;
    trapAction = nullptr;
    trapContext = nullptr;
}

bool AllocationTrap::sprung() const { return trapSprung; }

} // namespace TestSupport

void* operator new(std::size_t size) { return allocate(size); }
void* operator new[](std::size_t size) { return allocate(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    // A std::bad_alloc, the trap's included, must become null here; leaving a noexcept function it
    // would end the process.
    try {
        return allocate(size);
    } catch (...) {
        return nullptr;
    }
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept { return operator new(size, tag); }
void* operator new(std::size_t size, std::align_val_t alignment) { return allocateAligned(size, alignment); }
void* operator new[](std::size_t size, std::align_val_t alignment) { return allocateAligned(size, alignment); }

// free() takes back memory from both malloc and aligned_alloc, so the forms of delete need not
// differ.
void operator delete(void* memory) noexcept { std::free(memory); }
void operator delete[](void* memory) noexcept { std::free(memory); }
void operator delete(void* memory, std::size_t) noexcept { std::free(memory); }
void operator delete[](void* memory, std::size_t) noexcept { std::free(memory); }
void operator delete(void* memory, const std::nothrow_t&) noexcept { std::free(memory); }
void operator delete[](void* memory, const std::nothrow_t&) noexcept { std::free(memory); }
void operator delete(void* memory, std::align_val_t) noexcept { std::free(memory); }
void operator delete[](void* memory, std::align_val_t) noexcept { std::free(memory); }
void operator delete(void* memory, std::size_t, std::align_val_t) noexcept { std::free(memory); }
void operator delete[](void* memory, std::size_t, std::align_val_t) noexcept { std::free(memory); }
