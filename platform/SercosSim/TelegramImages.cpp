/*
 * Packs the images of slots with a telegram type back to back, in slot order, into one zeroed
 * block, and notes their offsets.
 */
#include "SercosSim/TelegramImages.hpp"

namespace SercosSim {

void TelegramImages::define(const std::vector<ImageSlot>& slotsByNumber)
{
    slots_ = slotsByNumber;
    std::uint32_t total = 0;
    for (ImageSlot& slot : slots_) {
        if (slot.telegramType != 0) {
            slot.offset = total;
            total += slot.length;
        }
    }
    bytes_.assign(total, 0);
}

void TelegramImages::clear()
{
    slots_.clear();
    bytes_.clear();
}

} // namespace SercosSim
