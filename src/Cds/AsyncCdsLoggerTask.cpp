#include "Cds/AsyncCdsLoggerTask.hpp"

#include "Cds/Severity.hpp"
#include "Os/OsFacadeIf.hpp"
#include "Runtime/CmpLog.hpp"
#include "Support/SecureMemory.hpp"
#include "Util/Trace.hpp"

namespace Cds {

namespace {

constexpr int TraceInstance = 1;

} // namespace

AsyncCdsLoggerTask::AsyncCdsLoggerTask(const CdsLogger& owner)
    : Os::TaskAbstract("AsyncCdsLoggerTask", TaskPriority, TaskStackSize), owner_(owner)
{
    queue_ = msgQCreate(QueueCapacity, static_cast<int>(CdsLogger::QueueEntrySize), MSG_Q_FIFO);
    if (queue_ == nullptr) {
        // Every message of this logger's life will be lost; the first report says so.
        lostMessages_.store(1);
    }
    memZeroSecure(messageBuffer_, sizeof(messageBuffer_));
}

AsyncCdsLoggerTask::~AsyncCdsLoggerTask()
{
    shutDown();
    if (queue_ != nullptr) {
        msgQDelete(queue_);
    }
}

void AsyncCdsLoggerTask::start()
{
    active_.store(true);
    Os::TaskAbstract::start();
    if (!isRunning()) {
        active_.store(false); // no thread was spawned
    }
}

void AsyncCdsLoggerTask::setLogger(ICmpLog* log) { log_.store(log); }

void AsyncCdsLoggerTask::logAsync(const CdsLogger::QueueEntry& entry)
{
    // Counted before the send: the task may take the entry before the send returns.
    queued_.fetch_add(1);
    if (msgQSend(queue_, reinterpret_cast<const char*>(&entry), sizeof(entry), NO_WAIT, MSG_PRI_NORMAL) != OK) {
        queued_.fetch_sub(1);
        lostMessages_.fetch_add(1);
    }
}

bool AsyncCdsLoggerTask::waitUntilWritten(unsigned int timeoutMs) const
{
    Os::OsFacadeIf& os = Os::OsFacade::getOsInterface();
    for (unsigned int waited = 0; queued_.load() != 0; ++waited) {
        if (waited >= timeoutMs || !active_.load()) {
            return queued_.load() == 0;
        }
        os.delay(1);
    }
    return true;
}

bool AsyncCdsLoggerTask::shutDown(unsigned int timeoutMs)
{
    stop();
    if (!active_.load()) {
        return true;
    }
    // An empty message ends a receive that is waiting. When the queue is full the send
    // fails, but then the task is not waiting: it leaves after its next entry.
    const char wake = 0;
    msgQSend(queue_, &wake, 0, NO_WAIT, MSG_PRI_NORMAL);
    Os::OsFacadeIf& os = Os::OsFacade::getOsInterface();
    for (unsigned int waited = 0; active_.load() && waited < timeoutMs; ++waited) {
        os.delay(1);
    }
    if (active_.load()) {
        ZV_TRACE_ERROR(TraceInstance) << "AsyncCdsLoggerTask did not end within " << timeoutMs << " ms";
        return false;
    }
    return true;
}

void AsyncCdsLoggerTask::taskMain(void* /*argument*/)
{
    try {
        processEntries();
    } catch (...) {
        // Nothing may leave a task body; the loop itself catches what an entry throws.
    }
    active_.store(false);
}

void AsyncCdsLoggerTask::processEntries()
{
    if (queue_ == nullptr) {
        // Nothing can ever arrive: say once what is lost instead of spinning on the
        // failing receive.
        reportLostMessages();
        return;
    }
    CdsLogger::QueueEntry entry{};
    do {
        const ssize_t received =
            msgQReceive(queue_, reinterpret_cast<char*>(&entry), sizeof(entry), WAIT_FOREVER);
        ICmpLog* log = log_.load();
        if (received == static_cast<ssize_t>(sizeof(entry)) && log != nullptr) {
            try {
                writeEntry(*log, entry);
            } catch (...) {
                lostMessages_.fetch_add(1);
            }
        }
        if (received == static_cast<ssize_t>(sizeof(entry))) {
            queued_.fetch_sub(1);
        } else if (received == ERROR && isRunning()) {
            // Only a queue deleted under the task gets here; don't spin.
            Os::OsFacade::getOsInterface().delay(1);
        }
        reportLostMessages();
    } while (isRunning());
}

void AsyncCdsLoggerTask::writeEntry(ICmpLog& log, CdsLogger::QueueEntry& entry)
{
    const Record record = owner_.buildCdsLogRecordFromQueueEntry(entry);
    const int logClass = Severity::convertEnumToInt(static_cast<Severity::Type>(record.severity));
    copyMessageIntoLocalBuffer(record.text.c_str());
    // The text carries what slaves and PLC programs reported (device names, IDN texts):
    // it is the argument of the format, never the format itself.
    if (log.LogAdd(0, componentId_, logClass, 0, static_cast<std::int32_t>(record.messageId), "%s",
                   messageBuffer_) != 0) {
        lostMessages_.fetch_add(1);
    }
}

void AsyncCdsLoggerTask::reportLostMessages()
{
    const std::uint32_t lost = lostMessages_.exchange(0);
    if (lost != 0) {
        ZV_TRACE_ERROR(TraceInstance) << "Cds logger message could not be sent: " << lost;
    }
}

void AsyncCdsLoggerTask::copyMessageIntoLocalBuffer(const char* text)
{
    stringCopySecure(messageBuffer_, text, sizeof(messageBuffer_));
}

} // namespace Cds
