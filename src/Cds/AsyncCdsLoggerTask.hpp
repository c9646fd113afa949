#pragma once

#include "Cds/CdsLogger.hpp"
#include "Os/TaskAbstract.hpp"
#include "VxWorks/msgQLib.hpp"

#include <atomic>
#include <cstdint>

class ICmpLog;

namespace Cds {

// The one consumer of the logger's message queue: takes the entries one at a time,
// has its logger format them and writes them into the runtime log. Runs far below the
// motion task, so the log is written when the real-time work leaves time.
class AsyncCdsLoggerTask : public Os::TaskAbstract {
public:
    static constexpr std::uint32_t TaskPriority = 249;
    static constexpr std::uint32_t TaskStackSize = 0x5000;
    // The motion kernel component's id.
    static constexpr std::uint32_t ComponentId = 0x101A2500;
    static constexpr int QueueCapacity = 50;
    static constexpr std::size_t MessageBufferSize = 255;
    static constexpr unsigned int DefaultShutDownTimeoutMs = 5000;

    // Creates the queue; does not start the task. `owner` formats the entries.
    explicit AsyncCdsLoggerTask(const CdsLogger& owner);
    // Shuts the task down if that was not done; delete only after shutDown succeeded.
    ~AsyncCdsLoggerTask() override;
    AsyncCdsLoggerTask(const AsyncCdsLoggerTask&) = delete;
    AsyncCdsLoggerTask& operator=(const AsyncCdsLoggerTask&) = delete;

    void taskMain(void* argument) override;
    void start() override;

    // Later calls replace the log.
    void setLogger(ICmpLog* log);

    // Sends without waiting; a failed send is counted as a lost message.
    virtual void logAsync(const CdsLogger::QueueEntry& entry);

    // Clears the running flag, wakes the task and waits until it has left taskMain.
    // False when it did not within the time-out: the object must then stay alive.
    bool shutDown(unsigned int timeoutMs = DefaultShutDownTimeoutMs);

    std::uint32_t getLostMessageCount() const { return lostMessages_.load(); }

    // Waits until every entry queued so far has been written (or lost), at most the time-out;
    // false when some are still queued then. For whoever shows the runtime log: the task
    // runs far below everything else and may not have come to the last messages yet.
    bool waitUntilWritten(unsigned int timeoutMs) const;

private:
    void processEntries();
    void writeEntry(ICmpLog& log, CdsLogger::QueueEntry& entry);
    void reportLostMessages();
    void copyMessageIntoLocalBuffer(const char* text);

    const CdsLogger& owner_;
    std::atomic<ICmpLog*> log_{nullptr};
    const std::uint32_t componentId_ = ComponentId;
    MSG_Q_ID queue_ = nullptr;
    // Raised by every producer and by the task; the task takes and resets it at once.
    std::atomic<std::uint32_t> lostMessages_{0};
    // Entries queued and not yet taken by the task's loop.
    std::atomic<std::uint32_t> queued_{0};
    char messageBuffer_[MessageBufferSize] = {};
    // True from start until the task's body has returned; the body touches nothing of
    // the object after clearing it.
    std::atomic<bool> active_{false};
};

} // namespace Cds
