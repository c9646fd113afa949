#pragma once

// An ordered list of IDNs, each with the length of its data in bytes, as one connection
// end maps them into its cyclic data: the first IDN's data start at position 0, each next
// one right after the one before. The list holds at most a given number of IDNs and of
// data bytes, and refuses changes while it is locked. A refused change changes nothing.

#include "Sercos/IDN.hpp"

#include <cstdint>
#include <string>
#include <vector>

namespace Os {
class MutexIf;
}

namespace Sercos {

class IDNList {
public:
    IDNList(std::uint32_t maxIdnCount, std::uint32_t maxDataBytes);
    virtual ~IDNList();
    IDNList(const IDNList&) = delete;
    IDNList& operator=(const IDNList&) = delete;

    // Appends the IDN with the length of its data and returns the data position (byte
    // offset from the first IDN's data). Throws IDNSetModificationLocked while locked,
    // IDNExists for an IDN in the list, IDNInvalid for a length of 0, IDNSetFull when the
    // list holds its maximum of IDNs, IDNSetDataFull when the data would exceed the
    // maximum of bytes.
    std::uint16_t mapIDN(const IDN& idn, std::uint16_t lengthInBytes);

    // Data position and length of a listed IDN; an IDN not in the list throws IDNNotFound.
    std::uint16_t getDataPosition(const IDN& idn) const;
    std::uint16_t getDataLength(const IDN& idn) const;
    std::uint32_t getTotalDataLength() const;
    std::uint32_t getIdnCount() const;
    // The IDN at a place of the list; a place past the end throws IDNNotFound.
    IDN getIdn(std::uint32_t index) const;
    bool hasIDN(const IDN& idn) const;

    // Empties the list; throws IDNSetModificationLocked while locked.
    void clear();
    void allowModification();
    void disallowModification();
    bool isModificationAllowed() const;

    // Writes the IDN numbers in list order into the caller's array, as many as fit its
    // capacity in bytes, and returns how many it wrote.
    std::uint32_t copyIdnNumbers(std::uint32_t* destination, std::uint32_t capacityInBytes) const;

    // "S-0-0134[2] S-0-0047[4]": each IDN with its data length; "(empty)" for none.
    std::string asString() const;

    std::uint32_t getMaxIdnCount() const { return maxIdnCount_; }
    std::uint32_t getMaxDataBytes() const { return maxDataBytes_; }

protected:
    // Serialises every operation on the given lock (owned by the derived class).
    void setLock(Os::MutexIf* lock) { lock_ = lock; }

private:
    struct Entry {
        IDN idn;
        std::uint16_t position;
        std::uint16_t length;
    };
    class Guard;

    const Entry& find(const IDN& idn) const;

    std::uint32_t maxIdnCount_;
    std::uint32_t maxDataBytes_;
    std::vector<Entry> entries_;
    std::uint32_t totalBytes_ = 0;
    bool modificationAllowed_ = true;
    Os::MutexIf* lock_ = nullptr;
};

} // namespace Sercos
