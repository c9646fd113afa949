#pragma once

// Which communication classes a slave lists (64 entries: class in the high byte, version
// in the low byte), as the hardware manager reports them.

#include <cstdint>

namespace Sercos::Master {

namespace CoSeMa {
class CoSeMaFacadeIf;
}

class CommunicationClasses {
public:
    static constexpr std::uint16_t FixCfg = 0x0100;
    static constexpr std::uint16_t Nrt = 0x0A00;
    static constexpr std::uint16_t Nrtpc = 0x1800;
    static constexpr std::uint32_t EntryCount = 64;

    explicit CommunicationClasses(CoSeMa::CoSeMaFacadeIf& coSeMa) : coSeMa_(coSeMa) {}
    virtual ~CommunicationClasses() = default;

    // Any version of the class.
    bool supports(std::uint32_t deviceIndex, unsigned short classCode) const;
    // Exactly that version.
    bool supports(std::uint32_t deviceIndex, unsigned short classCode, unsigned char version) const;

private:
    CoSeMa::CoSeMaFacadeIf& coSeMa_;
};

} // namespace Sercos::Master
