#pragma once

// The runtime's PLC component as components see it: here the trigger of an event-driven
// IEC task by its name.

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>

class ICmpPlc {
public:
    virtual ~ICmpPlc() = default;

    // Makes the IEC task of that name run once; 0 when it was triggered.
    virtual std::int32_t PlcTriggerTask(const char* taskName) = 0;
};

namespace Runtime {

constexpr std::int32_t PlcResultOk = 0;
// No IEC task of that name is declared.
constexpr std::int32_t PlcResultNoTask = 1;
// The runtime refused the trigger (see the test hooks).
constexpr std::int32_t PlcResultFailed = 2;

// The stand-in: the IEC tasks are declared by name, as a downloaded application declares
// them; a trigger of a declared task counts it, a trigger of any other name fails. A
// trigger takes no lock and allocates nothing: the motion task calls it every cycle.
class CmpPlc final : public ICmpPlc {
public:
    static constexpr std::size_t MaxTasks = 16;
    static constexpr std::size_t MaxNameLength = 31;

    // The PLC component of the process, which the runtime hands to its components.
    static CmpPlc& instance();

    CmpPlc() = default;
    CmpPlc(const CmpPlc&) = delete;
    CmpPlc& operator=(const CmpPlc&) = delete;

    // Declares a task; false for a null, empty or too long name or a full table. A name
    // declared before is accepted again and keeps its count.
    bool addTask(const char* name);

    std::int32_t PlcTriggerTask(const char* taskName) override;

    // Triggers of the task so far; 0 for a name that is not declared.
    std::uint64_t triggerCount(const char* name) const;
    // Triggers that failed (unknown name or refused).
    std::uint64_t failedTriggerCount() const { return failed_.load(); }

    // An event task waits on `pending`: each later trigger of the name adds one to it and
    // wakes its waiter. False for a name that is not declared. Detaching waits until no
    // trigger still uses the counter.
    bool attachWake(const char* name, std::atomic<std::uint32_t>* pending);
    void detachWake(const char* name);

private:
    friend struct CmpPlcTestAccess;

    struct Task {
        std::array<char, MaxNameLength + 1> name{};
        std::atomic<std::uint64_t> triggers{0};
        std::atomic<std::atomic<std::uint32_t>*> wake{nullptr};
        std::atomic<std::uint32_t> waking{0};
    };

    // The task's index, or MaxTasks for a name that is not declared.
    std::size_t indexOf(const char* name) const;

    std::mutex addMutex_;
    std::array<Task, MaxTasks> tasks_{};
    // Entries below it are complete; published after the entry is filled.
    std::atomic<std::size_t> taskCount_{0};
    std::atomic<std::uint64_t> failed_{0};
    std::atomic<std::uint32_t> refusals_{0};
};

} // namespace Runtime
