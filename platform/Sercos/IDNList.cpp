/*
 * Keeps mapped IDNs in order together with the running sum of their data lengths, which is also
 * the position of the next IDN. Operations on the entries or the modification flag hold a Guard
 * throughout, so checks and changes form one step when a lock is set. The private find takes no
 * lock and relies on its caller's Guard.
 */
#include "Sercos/IDNList.hpp"

#include "Os/OsFacadeIf.hpp"
#include "Sercos/IDNExceptions.hpp"

#include <algorithm>
#include <sstream>

namespace Sercos {

// Holds the list's lock, when it has one, for one operation.
class IDNList::Guard {
public:
    // Without a lock the list works unguarded. When locking fails, the throw leaves no Guard
    // object behind, so the destructor never unlocks a mutex that was not obtained.
    explicit Guard(Os::MutexIf* lock) : lock_(lock)
    {
        if (lock_ != nullptr && lock_->lock() != 0) {
            throw IDNException("lock IDN list");
        }
    }
    ~Guard()
    {
        if (lock_ != nullptr) {
            lock_->unlock();
        }
    }
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;

private:
    Os::MutexIf* lock_;
};

// The byte limit is capped at 65535 because positions and lengths are 16-bit.
IDNList::IDNList(std::uint32_t maxIdnCount, std::uint32_t maxDataBytes)
    : maxIdnCount_(maxIdnCount), maxDataBytes_(std::min<std::uint32_t>(maxDataBytes, 0xFFFFu))
{
    entries_.reserve(maxIdnCount_);
}

IDNList::~IDNList() = default;

// Every check precedes the first change. Mapping 2 bytes and then 4 into an empty list returns
// positions 0 and 2 and leaves a total of 6.
std::uint16_t IDNList::mapIDN(const IDN& idn, std::uint16_t lengthInBytes)
{
    Guard guard(lock_);
    if (!modificationAllowed_) {
        throw IDNSetModificationLocked("IDN list is locked");
    }
    if (lengthInBytes == 0) {
        throw IDNInvalid("IDN data length of 0");
    }
    if (std::any_of(entries_.begin(), entries_.end(), [&](const Entry& entry) { return entry.idn == idn; })) {
        throw IDNExists("IDN already in the list");
    }
    if (entries_.size() >= maxIdnCount_) {
        throw IDNSetFull("IDN list is full");
    }
    // Both operands are at most 65535, so the 32-bit sum cannot wrap.
    if (totalBytes_ + lengthInBytes > maxDataBytes_) {
        throw IDNSetDataFull("IDN data exceed the list's data size");
    }
    const auto position = static_cast<std::uint16_t>(totalBytes_);
    entries_.push_back(Entry{idn, position, lengthInBytes});
    totalBytes_ += lengthInBytes;
    return position;
}

// The reference points into the vector, so callers copy the field they need before their Guard
// ends.
const IDNList::Entry& IDNList::find(const IDN& idn) const
{
    const auto it = std::find_if(entries_.begin(), entries_.end(), [&](const Entry& entry) { return entry.idn == idn; });
    if (it == entries_.end()) {
        throw IDNNotFound("IDN not in the list");
    }
    return *it;
}

std::uint16_t IDNList::getDataPosition(const IDN& idn) const
{
    Guard guard(lock_);
    return find(idn).position;
}

std::uint16_t IDNList::getDataLength(const IDN& idn) const
{
    Guard guard(lock_);
    return find(idn).length;
}

std::uint32_t IDNList::getTotalDataLength() const
{
    Guard guard(lock_);
    return totalBytes_;
}

std::uint32_t IDNList::getIdnCount() const
{
    Guard guard(lock_);
    return static_cast<std::uint32_t>(entries_.size());
}

// Count and access lock separately; a list cleared between the two calls makes this throw.
IDN IDNList::getIdn(std::uint32_t index) const
{
    Guard guard(lock_);
    if (index >= entries_.size()) {
        throw IDNNotFound("no IDN at this place of the list");
    }
    return entries_[index].idn;
}

bool IDNList::hasIDN(const IDN& idn) const
{
    Guard guard(lock_);
    return std::any_of(entries_.begin(), entries_.end(), [&](const Entry& entry) { return entry.idn == idn; });
}

void IDNList::clear()
{
    Guard guard(lock_);
    if (!modificationAllowed_) {
        throw IDNSetModificationLocked("IDN list is locked");
    }
    entries_.clear();
    // Resetting the sum makes the next mapped IDN start at position 0 again.
    totalBytes_ = 0;
}

void IDNList::allowModification()
{
    Guard guard(lock_);
    modificationAllowed_ = true;
}

// With a lock set, a mapIDN already running finishes before the list closes.
void IDNList::disallowModification()
{
    Guard guard(lock_);
    modificationAllowed_ = false;
}

bool IDNList::isModificationAllowed() const
{
    Guard guard(lock_);
    return modificationAllowed_;
}

std::uint32_t IDNList::copyIdnNumbers(std::uint32_t* destination, std::uint32_t capacityInBytes) const
{
    Guard guard(lock_);
    if (destination == nullptr) {
        return 0;
    }
    // Only whole numbers are written: a capacity of 10 bytes takes two, and the remaining bytes
    // stay untouched.
    const std::size_t count = std::min<std::size_t>(entries_.size(), capacityInBytes / sizeof(std::uint32_t));
    for (std::size_t i = 0; i < count; ++i) {
        destination[i] = entries_[i].idn.getIdnNumber();
    }
    return static_cast<std::uint32_t>(count);
}

std::string IDNList::asString() const
{
    Guard guard(lock_);
    if (entries_.empty()) {
        return "(empty)";
    }
    std::ostringstream text;
    // Reads the entries directly rather than through getIdn, which would take the lock a second
    // time.
    for (std::size_t i = 0; i < entries_.size(); ++i) {
        if (i != 0) {
            text << ' ';
        }
        text << entries_[i].idn << '[' << entries_[i].length << ']';
    }
    return text.str();
}

} // namespace Sercos
