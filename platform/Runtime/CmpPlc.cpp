/*
 * Keeps a fixed table of named tasks, counts their triggers and wakes whoever waits on an attached
 * counter. Tasks are added under a mutex and are not removed, so an index once found stays valid
 * and lookups can run without that mutex. A waiter attaches its counter after the task is declared
 * and detaches it before the counter's lifetime ends.
 */
#include "Runtime/CmpPlc.hpp"

#include "Runtime/CmpPlcTestHooks.hpp"

#include <cstring>
#include <thread>

namespace Runtime {

CmpPlc& CmpPlc::instance()
{
    // Never destroyed: the motion task may still trigger while static objects are torn down.
    static auto* plc = new CmpPlc;
    return *plc;
}

bool CmpPlc::addTask(const char* name)
{
    if (name == nullptr) {
        return false;
    }
    // The scan stops after 32 characters, so an overlong name is not read to its end. 31
    // characters pass, 32 are rejected.
    const std::size_t length = ::strnlen(name, MaxNameLength + 1);
    if (length == 0 || length > MaxNameLength) {
        return false;
    }
    // Held over both the search and the append, so two threads adding the same name cannot create
    // two entries.
    std::lock_guard lock(addMutex_);
    if (indexOf(name) != MaxTasks) {
        return true;
    }
    const std::size_t count = taskCount_.load();
    if (count == MaxTasks) {
        return false;
    }
    std::memcpy(tasks_[count].name.data(), name, length);
    tasks_[count].name[length] = '\0';
    // The release store comes last: a reader that sees the new count also sees the complete name.
    taskCount_.store(count + 1, std::memory_order_release);
    return true;
}

std::size_t CmpPlc::indexOf(const char* name) const
{
    if (name == nullptr) {
        return MaxTasks;
    }
    const std::size_t count = taskCount_.load(std::memory_order_acquire);
    for (std::size_t index = 0; index < count; ++index) {
        // Comparing 32 characters includes the terminator of a 31-character name, so a longer name
        // with the same first 31 characters does not match.
        if (std::strncmp(tasks_[index].name.data(), name, MaxNameLength + 1) == 0) {
            return index;
        }
    }
    return MaxTasks;
}

std::int32_t CmpPlc::PlcTriggerTask(const char* taskName)
{
    std::uint32_t pending = refusals_.load();
    while (pending > 0) {
        // A failed exchange reloads pending, and the loop ends at zero. Concurrent triggers
        // therefore take one refusal apiece and the counter cannot wrap below zero.
        if (refusals_.compare_exchange_weak(pending, pending - 1)) {
            failed_.fetch_add(1);
            return PlcResultFailed;
        }
    }
    const std::size_t index = indexOf(taskName);
    if (index == MaxTasks) {
        failed_.fetch_add(1);
        return PlcResultNoTask;
    }
    Task& task = tasks_[index];
    task.triggers.fetch_add(1);
    // Raised before the pointer is read. detachWake clears the pointer first and then reads this
    // count, so either the trigger sees null or the detaching thread sees it at work and waits.
    task.waking.fetch_add(1);
    if (std::atomic<std::uint32_t>* pending = task.wake.load()) {
        // The value must change before the notify, since an atomic wait goes back to sleep if it
        // finds the old value.
        pending->fetch_add(1);
        pending->notify_one();
    }
    task.waking.fetch_sub(1);
    return PlcResultOk;
}

bool CmpPlc::attachWake(const char* name, std::atomic<std::uint32_t>* pending)
{
    const std::size_t index = indexOf(name);
    if (index == MaxTasks) {
        return false;
    }
    // Replaces a counter attached earlier. Triggers that came before are not carried over to the
    // new one.
    tasks_[index].wake.store(pending);
    return true;
}

void CmpPlc::detachWake(const char* name)
{
    const std::size_t index = indexOf(name);
    if (index == MaxTasks) {
        return;
    }
    Task& task = tasks_[index];
    task.wake.store(nullptr);
    // Once this reaches zero, no trigger still holds the old pointer and the caller may destroy
    // the counter.
    while (task.waking.load() != 0) {
        std::this_thread::yield();
    }
}

std::uint64_t CmpPlc::triggerCount(const char* name) const
{
    const std::size_t index = indexOf(name);
    return index != MaxTasks ? tasks_[index].triggers.load() : 0;
}

struct CmpPlcTestAccess {
    // Adds to refusals still pending: 2 and then 3 make the next five triggers fail.
    static void refuse(CmpPlc& plc, unsigned int count) { plc.refusals_.fetch_add(count); }
};

namespace testing {

void refuseTaskTriggers(CmpPlc& plc, unsigned int count) { CmpPlcTestAccess::refuse(plc, count); }

} // namespace testing

} // namespace Runtime
