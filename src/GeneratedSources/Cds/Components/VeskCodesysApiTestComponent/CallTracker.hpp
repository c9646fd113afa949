#pragma once

// The record of the calls the runtime makes into the API test component: one entry per
// call, in the order of the calls, kept for the life of the module unless the shell
// deletes them. The hooks write it in the runtime's start-up and shut-down thread while
// the shell may print or clear it from its own: every operation holds the tracker's lock.

#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <ostream>

class CallEntry {
public:
    static constexpr std::size_t TextSize = 255;

    // Each text is cut to fit its field; a null text is empty.
    CallEntry(const char* function, const char* detail, int line, const char* className, const char* file) noexcept;

    // " -> <function>: <detail> in File <file> (<line>) Class: <class>" and a newline, then
    // the stream is flushed.
    void DisplayEntry(std::ostream& out) const;
    void DisplayEntry() const;

    const char* function() const { return function_; }
    const char* detail() const { return detail_; }
    int line() const { return line_; }
    const char* className() const { return className_; }
    const char* file() const { return file_; }

private:
    char function_[TextSize];
    char detail_[TextSize];
    std::int32_t line_;
    char className_[TextSize];
    char file_[TextSize];
};

class CallTracker {
public:
    // The module's one tracker, created on first use.
    static CallTracker& getInstance();

    CallTracker() = default;
    ~CallTracker();
    CallTracker(const CallTracker&) = delete;
    CallTracker& operator=(const CallTracker&) = delete;

    // Appends one entry; what the allocation or the list throws reaches the caller, and the
    // list is as it was.
    void AddEntry(const char* function, const char* detail, int line, const char* className, const char* file);
    // Every entry in list order.
    void display(std::ostream& out) const;
    void clear();
    std::size_t size() const;
    // A copy of the entry at that position (tests); false when there is none.
    bool entryAt(std::size_t index, CallEntry& out) const;

private:
    mutable std::mutex lock_;
    std::list<std::unique_ptr<CallEntry>> entries_;
};

// The shell's commands: print every entry to standard output; delete every entry.
extern "C" void DisplayCallTrackerList();
extern "C" void DeleteCallTrackerList();
