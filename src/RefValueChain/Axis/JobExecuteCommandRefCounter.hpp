#pragma once

#include <atomic>
#include <cstdint>

namespace RefValueChain::Axis {

// Counts the stop commands executing on one axis. Changed from the motion cycle and from
// PLC calls without a lock, so the count is atomic.
class JobExecuteCommandRefCounter {
public:
    JobExecuteCommandRefCounter() = default;
    JobExecuteCommandRefCounter(const JobExecuteCommandRefCounter&) = delete;
    JobExecuteCommandRefCounter& operator=(const JobExecuteCommandRefCounter&) = delete;
    virtual ~JobExecuteCommandRefCounter() = default;

    void addRef() noexcept;
    // Never below 0.
    void removeRef() noexcept;
    std::uint32_t getRef() const noexcept;
    bool isAnyCommandActive() const noexcept;
    void reset() noexcept;

private:
    std::atomic<std::uint32_t> count_{0};
};

} // namespace RefValueChain::Axis
