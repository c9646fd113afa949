#pragma once

// A fixed pool of equal slots, held by value inside its owner, so objects can be made and
// destroyed while the motion cycle runs without touching the heap. The owner reserves a
// slot, constructs its object there, and hands the object back through deleteEntry,
// which runs its virtual destructor and returns the slot. Free slots form a list: after
// construction they are handed out lowest first, afterwards the slot freed last comes
// first.
//
// The pool has no lock; owners reached from several threads hold their own around
// reserve() and deleteEntry().

#include "Util/Exceptions.hpp"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>

namespace Util {

template <typename T, std::size_t slotSize, std::size_t slotCount>
class MemoryManager {
public:
    // Every slot carries 8 bytes beyond the object it is made for.
    static constexpr std::size_t SlotStride = slotSize + 8;
    static constexpr std::size_t SlotAlignment = 8;

    static_assert(slotCount > 0, "a pool needs at least one slot");
    static_assert(slotCount <= static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max()),
                  "slot indices are signed 32-bit");
    static_assert(slotSize % SlotAlignment == 0, "every slot must start 8-byte aligned");

    // Whether an object of type U may be constructed in a slot.
    template <typename U>
    static constexpr bool fits = sizeof(U) <= slotSize && alignof(U) <= SlotAlignment;

    MemoryManager() noexcept
    {
        std::memset(memory_, 0, sizeof(memory_));
        for (std::size_t i = 0; i + 1 < slotCount; ++i) {
            nextFree_[i] = static_cast<std::int32_t>(i + 1);
        }
        nextFree_[slotCount - 1] = EndOfList;
    }

    // The objects live inside the pool: it can be neither copied nor moved.
    MemoryManager(const MemoryManager&) = delete;
    MemoryManager& operator=(const MemoryManager&) = delete;

    // Takes the first free slot; the caller constructs its object there.
    void* reserve()
    {
        if (head_ <= InUse) {
            throw MemoryManagerException("Out of memory");
        }
        const std::int32_t index = head_;
        head_ = nextFree_[index];
        nextFree_[index] = InUse;
        return memory_ + static_cast<std::size_t>(index) * SlotStride;
    }

    // Destroys the object in its slot (the memory stays in the pool) and frees the slot.
    // Any address inside a slot names that slot, so a base-class pointer into the object
    // is accepted as well.
    void deleteEntry(T* object)
    {
        const auto address = reinterpret_cast<std::uintptr_t>(object);
        const auto begin = reinterpret_cast<std::uintptr_t>(memory_);
        if (address < begin || address - begin >= sizeof(memory_)) {
            throw MemoryManagerException("To be deleted address is not in reserved memory");
        }
        const auto index = static_cast<std::int32_t>((address - begin) / SlotStride);
        if (nextFree_[index] != InUse) {
            throw MemoryManagerException("To be deleted address memory was not in use before");
        }
        object->~T();
        nextFree_[index] = head_;
        head_ = index;
    }

private:
    static constexpr std::int32_t InUse = -1;
    static constexpr std::int32_t EndOfList = -2;

    std::int32_t head_ = 0;
    alignas(SlotAlignment) unsigned char memory_[slotCount * SlotStride];
    std::int32_t nextFree_[slotCount];
};

} // namespace Util
