#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <vector>

namespace Fakes {

// The order in which fakes were called, kept without allocating (a step is a literal), so
// that it can be kept inside code that must not allocate. One thread at a time.
class StepLog {
public:
    static constexpr std::size_t Capacity = 128;

    void add(const char* step) noexcept
    {
        if (count_ < Capacity) {
            steps_[count_] = step;
        }
        ++count_;
    }
    void clear() noexcept { count_ = 0; }
    std::size_t size() const noexcept { return count_; }

    std::vector<std::string> steps() const
    {
        std::vector<std::string> result;
        for (std::size_t index = 0; index < count_ && index < Capacity; ++index) {
            result.emplace_back(steps_[index]);
        }
        return result;
    }

private:
    std::array<const char*, Capacity> steps_{};
    std::size_t count_ = 0;
};

// Adds to a log when there is one.
inline void logStep(StepLog* log, const char* step) noexcept
{
    if (log != nullptr) {
        log->add(step);
    }
}

} // namespace Fakes
