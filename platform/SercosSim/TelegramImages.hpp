#pragma once

// The telegram images of a simulated ring: one image per connection (its C-CON, then its
// data), all in one block laid out when the master's telegrams are calculated. Slaves
// and the master copy at offsets fixed then; a cycle only copies.

#include <cstdint>
#include <vector>

namespace SercosSim {

struct ImageSlot {
    std::uint32_t offset = 0;
    // Bytes of the image: the connection length, C-CON included.
    std::uint16_t length = 0;
    // 1 MDT, 2 AT; 0 for a connection number without image.
    std::uint8_t telegramType = 0;
};

class TelegramImages {
public:
    // One slot per connection number (index 0 is never a connection).
    void define(const std::vector<ImageSlot>& slotsByNumber);
    void clear();
    bool isDefined() const { return !slots_.empty(); }

    const ImageSlot* slot(std::uint32_t connectionNumber) const
    {
        return connectionNumber < slots_.size() && slots_[connectionNumber].telegramType != 0 ? &slots_[connectionNumber]
                                                                                                : nullptr;
    }
    std::uint8_t* at(std::uint32_t offset) { return bytes_.data() + offset; }
    const std::uint8_t* at(std::uint32_t offset) const { return bytes_.data() + offset; }
    std::uint32_t size() const { return static_cast<std::uint32_t>(bytes_.size()); }

private:
    std::vector<ImageSlot> slots_;
    std::vector<std::uint8_t> bytes_;
};

} // namespace SercosSim
