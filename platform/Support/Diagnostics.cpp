/*
 * Keeps the latest diagnostic publications in one process-wide ring behind a mutex. The two global
 * publish calls fill a Publication and pass it to keep(), which numbers it, stores it and returns
 * the configured result. Readers take a copy under the lock and format it after the lock is
 * released, so a slow stream does not hold up a publishing task.
 */
#include "Support/Diagnostics.hpp"
#include "Support/DiagnosticsRecord.hpp"

#include <atomic>
#include <cstdio>
#include <mutex>

namespace Support::Diagnostics {

namespace {

// Publishing may come from any task, including the cyclic one: a fixed ring under a
// short lock, nothing allocated.
struct Record {
    std::mutex lock;
    std::array<Publication, Capacity> ring{};
    std::size_t next = 0;  // slot the next publication goes to
    std::size_t count = 0; // kept publications, at most Capacity
    std::uint64_t sequence = 0;
    std::uint64_t dropped = 0;
};

Record& record() noexcept
{
    // Built on first use, so a publication made while other static objects are still being
    // constructed already finds a usable record.
    static Record instance;
    return instance;
}

// Lives outside Record and is read without its lock; clear() leaves it as set.
std::atomic<std::int32_t> publishResult{0};

std::int32_t keep(Publication publication) noexcept
{
    Record& r = record();
    {
        std::lock_guard<std::mutex> guard(r.lock);
        // Numbering and storing happen under the same lock, so ring order and sequence order agree
        // even when several tasks publish at once.
        publication.sequence = ++r.sequence;
        r.ring[r.next] = publication;
        r.next = (r.next + 1) % Capacity;
        if (r.count < Capacity) {
            ++r.count;
        } else {
            // The ring was already full, so the slot just written held the oldest publication;
            // count stays at Capacity.
            ++r.dropped;
        }
    }
    return publishResult.load(std::memory_order_relaxed);
}

} // namespace

std::vector<Publication> published()
{
    Record& r = record();
    std::lock_guard<std::mutex> guard(r.lock);
    std::vector<Publication> result;
    result.reserve(r.count);
    // Capacity is added before the subtraction so the unsigned value cannot wrap below zero. With
    // next 3 and count 3 this gives 512 % 512 = 0; with a full ring and next 5 it gives 5, the
    // slot that would be overwritten next.
    const std::size_t oldest = (r.next + Capacity - r.count) % Capacity;
    for (std::size_t i = 0; i < r.count; ++i) {
        result.push_back(r.ring[(oldest + i) % Capacity]);
    }
    return result;
}

std::uint64_t droppedCount() noexcept
{
    Record& r = record();
    std::lock_guard<std::mutex> guard(r.lock);
    return r.dropped;
}

void clear() noexcept
{
    Record& r = record();
    std::lock_guard<std::mutex> guard(r.lock);
    // The slots keep their old contents; a count of 0 is what hides them from published().
    r.next = 0;
    r.count = 0;
    r.sequence = 0;
    r.dropped = 0;
}

void print(std::ostream& os, const Publication& p)
{
    // Formatted into a local buffer so that a stream's flags are left as they were.
    char line[256];
    int length = std::snprintf(line, sizeof line, "#%llu component 0x%08X source 0x%08X dictionary %u index %u",
                               static_cast<unsigned long long>(p.sequence), p.componentId, p.sourceComponentId,
                               p.dictionaryId, p.messageIndex);
    // snprintf returns the length the full text needs, or a negative value on error, so both must
    // be ruled out before the length serves as an offset into the buffer.
    if (p.withParameters && length > 0 && static_cast<std::size_t>(length) < sizeof line) {
        std::snprintf(line + length, sizeof line - static_cast<std::size_t>(length),
                      " parameters 0x%016llX 0x%016llX 0x%016llX 0x%016llX flags 0x%X",
                      static_cast<unsigned long long>(p.parameters[0]),
                      static_cast<unsigned long long>(p.parameters[1]),
                      static_cast<unsigned long long>(p.parameters[2]),
                      static_cast<unsigned long long>(p.parameters[3]), p.typeFlags);
    }
    os << line;
}

void print(std::ostream& os)
{
    // published() and droppedCount() each take the lock themselves; holding it around them would
    // deadlock, since std::mutex is not recursive.
    const std::vector<Publication> kept = published();
    os << "Published diagnostics: " << kept.size() << " kept, " << droppedCount() << " dropped\n";
    for (const Publication& publication : kept) {
        os << "  ";
        print(os, publication);
        os << '\n';
    }
}

// Relaxed order is enough because no other data is handed over through this value.
void setPublishResult(std::int32_t result) noexcept { publishResult.store(result, std::memory_order_relaxed); }

} // namespace Support::Diagnostics

std::int32_t DiagPublishDiagByIndex(std::uint32_t componentId, std::uint32_t sourceComponentId,
                                    std::uint32_t dictionaryId, std::uint32_t messageIndex) noexcept
{
    Support::Diagnostics::Publication publication;
    publication.componentId = componentId;
    publication.sourceComponentId = sourceComponentId;
    publication.dictionaryId = dictionaryId;
    publication.messageIndex = messageIndex;
    return Support::Diagnostics::keep(publication);
}

std::int32_t DiagPublishDiagWithParamByIndex(std::uint32_t componentId, std::uint32_t sourceComponentId,
                                             std::uint32_t dictionaryId, std::uint32_t messageIndex,
                                             std::uint64_t parameter1, std::uint64_t parameter2,
                                             std::uint64_t parameter3, std::uint64_t parameter4,
                                             std::uint32_t typeFlags) noexcept
{
    Support::Diagnostics::Publication publication;
    publication.withParameters = true;
    publication.componentId = componentId;
    publication.sourceComponentId = sourceComponentId;
    publication.dictionaryId = dictionaryId;
    publication.messageIndex = messageIndex;
    publication.parameters = {parameter1, parameter2, parameter3, parameter4};
    publication.typeFlags = typeFlags;
    return Support::Diagnostics::keep(publication);
}
