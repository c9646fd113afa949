/*
 * Appends call records to a list and prints, counts, copies or clears them on request. The hooks
 * and the shell share one CallTracker through getInstance, and each access to its list takes the
 * same mutex. The C functions at the end give the shell that instance.
 */
#include "GeneratedSources/Cds/Components/VeskCodesysApiTestComponent/CallTracker.hpp"

#include "Support/SecureMemory.hpp"

#include <iostream>

namespace {
// The fields keep their last byte for the terminator, and one more spare.
constexpr std::size_t CopyBound = CallEntry::TextSize - 1;
} // namespace

CallEntry::CallEntry(const char* function, const char* detail, int line, const char* className,
                     const char* file) noexcept
    : line_(line)
{
    stringCopySecure(function_, function != nullptr ? function : "", CopyBound);
    stringCopySecure(detail_, detail != nullptr ? detail : "", CopyBound);
    stringCopySecure(className_, className != nullptr ? className : "", CopyBound);
    stringCopySecure(file_, file != nullptr ? file : "", CopyBound);
    // Index 254 is the last byte of each field; setting it here guarantees the terminator that the
    // getters and the stream output rely on.
    function_[TextSize - 1] = detail_[TextSize - 1] = className_[TextSize - 1] = file_[TextSize - 1] = '\0';
}

void CallEntry::DisplayEntry(std::ostream& out) const
{
    out << " -> " << function_ << ": " << detail_ << " in File " << file_ << " (" << line_ << ") Class: "
        << className_ << "\n";
    out.flush();
}

void CallEntry::DisplayEntry() const { DisplayEntry(std::cout); }

CallTracker& CallTracker::getInstance()
{
    static CallTracker instance;
    return instance;
}

CallTracker::~CallTracker() { clear(); }

void CallTracker::AddEntry(const char* function, const char* detail, int line, const char* className,
                           const char* file)
{
    // Built before locking, so other threads don't wait for the allocation; if push_back throws,
    // entry still owns the record and frees it.
    auto entry = std::make_unique<CallEntry>(function, detail, line, className, file);
    const std::lock_guard<std::mutex> guard(lock_);
    entries_.push_back(std::move(entry));
}

void CallTracker::display(std::ostream& out) const
{
    const std::lock_guard<std::mutex> guard(lock_);
    for (const auto& entry : entries_) {
        entry->DisplayEntry(out);
    }
}

void CallTracker::clear()
{
    // Outlives the guard in the inner block, so the entries are freed after the lock is released.
    std::list<std::unique_ptr<CallEntry>> gone;
    {
        const std::lock_guard<std::mutex> guard(lock_);
        gone.swap(entries_);
    }
}

std::size_t CallTracker::size() const
{
    const std::lock_guard<std::mutex> guard(lock_);
    return entries_.size();
}

bool CallTracker::entryAt(std::size_t index, CallEntry& out) const
{
    const std::lock_guard<std::mutex> guard(lock_);
    for (const auto& entry : entries_) {
        // Index 2 tests as 2, 1, 0 and matches the third entry; past the end, out stays untouched.
        if (index-- == 0) {
            out = *entry;
            return true;
        }
    }
    return false;
}

extern "C" void DisplayCallTrackerList()
{
    try {
        CallTracker::getInstance().display(std::cout);
    } catch (...) {
        std::cout << "DisplayCallTrackerList failed (an internal failure of the module)" << std::endl;
    }
}

extern "C" void DeleteCallTrackerList() { CallTracker::getInstance().clear(); }
