/*
 * Answers whether a slave lists a communication class by scanning its 64 entries afresh on each
 * call; nothing is cached.
 */
#include "Sercos/Master/CommunicationClasses.hpp"

#include "SercosHw/CoSeMaFacadeIf.hpp"

namespace Sercos::Master {

bool CommunicationClasses::supports(std::uint32_t deviceIndex, unsigned short classCode) const
{
    bool found = false;
    for (std::uint32_t entry = 0; entry < EntryCount; ++entry) {
        // Only the high byte is compared: 0x0A03 gives 0x0A00 and matches Nrt. A classCode with a
        // non-zero low byte can never match.
        if ((coSeMa_.getScpEntry(deviceIndex, entry) & 0xFF00u) == classCode) {
            found = true;
        }
    }
    return found;
}

bool CommunicationClasses::supports(std::uint32_t deviceIndex, unsigned short classCode, unsigned char version) const
{
    bool found = false;
    for (std::uint32_t entry = 0; entry < EntryCount; ++entry) {
        const std::uint16_t value = coSeMa_.getScpEntry(deviceIndex, entry);
        if ((value & 0xFF00u) == classCode && (value & 0x00FFu) == version) {
            found = true;
        }
    }
    return found;
}

} // namespace Sercos::Master
