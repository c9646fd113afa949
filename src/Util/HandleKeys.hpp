#pragma once

// The keys of the objects that the handle tables name, shared by every table of every kind.
// A key is held by one living object at a time, whatever its table, so that a handle names
// at most one object and every other table refuses it. Keys count up from 1 and come round
// again only after the 32-bit count has wrapped (after 4294967295 keys); the count then
// passes over 0, the key of the handle 0, and every key still held.
//
// The PLC's tasks take keys as they register objects; they and the motion task give them
// back as objects leave their tables. Giving back allocates nothing.

#include <cstdint>

namespace Util {

class HandleKeys {
public:
    // A key that no living object holds, held from now on. Throws std::bad_alloc when
    // there is no room to hold one more; nothing is held then.
    static std::uint32_t take();
    // The key is free again; a key not held is ignored.
    static void giveBack(std::uint32_t key) noexcept;
    // Where the count goes on from, as it stands once it has wrapped: tests start it near
    // its wrap or at keys still held. Returns where it stood.
    static std::uint32_t setNextForTest(std::uint32_t key);
};

} // namespace Util
