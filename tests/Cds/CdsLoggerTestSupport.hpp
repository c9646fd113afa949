#pragma once

#include "Runtime/CmpLog.hpp"
#include "Runtime/CmpLogTestHooks.hpp"
#include "common/TestWaits.hpp"

#include <chrono>
#include <condition_variable>
#include <cstdarg>
#include <mutex>
#include <thread>

namespace CdsTest {

// A wait for the logger task: it writes when the host lets it.
constexpr unsigned int WaitMs = TestCommon::StandingLimitMs;

template <typename Predicate>
bool waitUntil(Predicate done, unsigned int timeoutMs = WaitMs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// A runtime log that holds the logger task inside its first add call until the test
// releases it, and then passes every entry on to an in-memory log.
class HeldLog final : public ICmpLog {
public:
    explicit HeldLog(Runtime::CmpLog& inner) : inner_(inner) {}
    ~HeldLog() override { release(); }

    std::uint32_t LogAddArg(std::uintptr_t logHandle, std::uint32_t componentId, std::int32_t logClass,
                            std::uint32_t errorId, std::int32_t infoId, const char* format,
                            va_list arguments) override
    {
        {
            std::unique_lock lock(mutex_);
            if (!entered_) {
                entered_ = true;
                changed_.notify_all();
                changed_.wait(lock, [this] { return released_; });
            }
        }
        return inner_.LogAddArg(logHandle, componentId, logClass, errorId, infoId, format, arguments);
    }

    bool waitUntilHeld()
    {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::milliseconds(WaitMs), [this] { return entered_; });
    }

    void release()
    {
        std::lock_guard lock(mutex_);
        released_ = true;
        changed_.notify_all();
    }

private:
    Runtime::CmpLog& inner_;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool entered_ = false;
    bool released_ = false;
};

} // namespace CdsTest
