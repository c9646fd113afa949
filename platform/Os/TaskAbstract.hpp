/*
 * Holds a task's name, scheduling figures and run flag, and starts it through the operating-system
 * facade. A derived class supplies taskMain; start() raises the flag and hands the spawner a
 * descriptor that points back to the object. The flag and the identifier are atomic, so other
 * threads may read or change them while the task runs, whereas name, priority and stack size are
 * plain fields without a lock.
 */
#pragma once

#include "Os/OsFacadeIf.hpp"
#include "Support/OutStreamable.hpp"

#include <atomic>
#include <cstdint>
#include <ostream>
#include <string>

namespace Os {

class TaskIf : public virtual AdaptionLayer::OutStreamable {
public:
    ~TaskIf() override = default;
    virtual void taskMain(void* argument) = 0;
    virtual std::string getName() const = 0;
    virtual std::uint32_t getPriority() const = 0;
    virtual std::uint32_t getStackSize() const = 0;
    virtual void* getIdentifier() const = 0;
    virtual void setIdentifier(void* identifier) = 0;
    virtual void start() = 0;
    virtual void stop() = 0;
};

// A named task. Priorities count as on the controller: 0 is the highest, 255 the lowest.
// taskMain loops while isRunning(); stop() only clears the flag.
class TaskAbstract : public TaskIf {
public:
    static constexpr std::uint32_t DefaultPriority = 240;
    static constexpr std::uint32_t DefaultStackSize = 20480;

    explicit TaskAbstract(std::string name, std::uint32_t priority = DefaultPriority,
                          std::uint32_t stackSize = DefaultStackSize, std::uint32_t options = 0)
        : name_(std::move(name)), priority_(priority), stackSize_(stackSize), options_(options)
    {
        // The object must keep its address while the descriptor is in use; the atomic members
        // already rule out copying and moving it.
        descriptor_.task = this;
    }

    std::string getName() const override { return name_; }
    std::uint32_t getPriority() const override { return priority_; }
    std::uint32_t getStackSize() const override { return stackSize_; }
    std::uint32_t getOptions() const { return options_; }
    void* getIdentifier() const override { return identifier_.load(); }
    void setIdentifier(void* identifier) override { identifier_.store(identifier); }
    bool isRunning() const { return running_.load(); }

    void start() override
    {
        // Raised before the spawn, since the new thread may enter taskMain before spawn() returns
        // and would find the flag false.
        running_.store(true);
        if (OsFacade::getOsInterface().getTaskSpawner().spawn(descriptor_) != 0) {
            // start() returns nothing, so a caller learns of a failed spawn through isRunning().
            running_.store(false);
        }
    }

    void stop() override { running_.store(false); }

    void show(std::ostream& os) const override
    {
        os << name_ << " (TaskAbstract)\n"
           << "priority = " << priority_ << "\n"
           << "stackSize = " << stackSize_ << "\n"
           << "identifier = " << getIdentifier() << "\n"
           << "isRunning = " << isRunning() << "\n";
    }

protected:
    // Changes the stored number alone; no call to the spawner follows.
    void setPriority(std::uint32_t priority) { priority_ = priority; }
    void setStackSize(std::uint32_t stackSize) { stackSize_ = stackSize; }

private:
    std::string name_;
    std::uint32_t priority_;
    std::uint32_t stackSize_;
    std::uint32_t options_;
    std::atomic<void*> identifier_{nullptr};
    std::atomic<bool> running_{false};
    TaskDescriptor descriptor_{};
};

} // namespace Os
