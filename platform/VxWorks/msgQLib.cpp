/*
 * Implements blocking message queues as rings of fixed-size slots. Each call other than create and
 * delete first builds a Use, which looks the id up in the registry of live queues and counts the
 * caller in, then locks the queue's own mutex. Senders, receivers and a deleting task all wait on
 * the one condition variable, changed. msgQDelete takes the id out of the registry, marks the
 * queue deleted and frees it once the user count is back to zero. Where both locks are held, the
 * registry's is taken before the queue's.
 */
#include "VxWorks/msgQLib.hpp"

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <set>
#include <vector>

// capacity and slotSize must stay declared ahead of storage and lengths: members are initialised
// in declaration order and the vectors are sized from them.
struct MsgQueue {
    MsgQueue(int maxMsgs, int maxMsgLength)
        : capacity(static_cast<std::size_t>(maxMsgs)), slotSize(static_cast<std::size_t>(maxMsgLength)),
          storage(capacity * slotSize), lengths(capacity)
    {
    }

    const std::size_t capacity;
    const std::size_t slotSize;
    std::vector<char> storage;       // all slots, allocated once
    std::vector<std::size_t> lengths;
    // The oldest message sits at head and the next count - 1 slots, wrapping round, hold the
    // others.
    std::size_t head = 0;
    std::size_t count = 0;
    int users = 0;                   // calls inside the queue right now
    bool deleted = false;
    std::mutex mutex;
    std::condition_variable changed;
};

namespace {

// Ids are checked against the live set so that a call with a deleted id fails cleanly.
struct Registry {
    std::mutex mutex;
    std::set<MsgQueue*> live;
};

Registry& registry()
{
    // Allocated and never deleted, so calls made while static objects are being destroyed still
    // find it.
    static auto* instance = new Registry;
    return *instance;
}

// Holds a queue against deletion for the length of one call.
class Use {
public:
    explicit Use(MSG_Q_ID queue)
    {
        Registry& reg = registry();
        std::lock_guard lock(reg.mutex);
        if (queue != nullptr && reg.live.count(queue) != 0) {
            // Counted in while the registry is still locked; otherwise msgQDelete could remove and
            // free the queue between the lookup and the increment.
            std::lock_guard queueLock(queue->mutex);
            ++queue->users;
            queue_ = queue;
        }
    }
    ~Use()
    {
        if (queue_ != nullptr) {
            std::lock_guard lock(queue_->mutex);
            --queue_->users;
            // Notified with the mutex held, so a waiting msgQDelete cannot see zero users and free
            // the queue before this call is done with the condition variable.
            queue_->changed.notify_all();
        }
    }
    Use(const Use&) = delete;
    Use& operator=(const Use&) = delete;

    MsgQueue* get() const { return queue_; }

private:
    MsgQueue* queue_ = nullptr;
};

// Waits until the predicate holds, the time-out runs out or the queue is deleted.
// Returns 0, or the errno value of the failure.
template <typename Predicate>
int waitFor(MsgQueue& queue, std::unique_lock<std::mutex>& lock, int timeout, Predicate ready)
{
    // Deletion ends the wait as well and is tested first afterwards, so it wins over a ready
    // queue. With NO_WAIT neither wait runs and the state is judged as it stands.
    auto wake = [&] { return queue.deleted || ready(); };
    if (timeout == WAIT_FOREVER) {
        queue.changed.wait(lock, wake);
    } else if (timeout > 0) {
        queue.changed.wait_for(lock, std::chrono::milliseconds(timeout), wake);
    }
    if (queue.deleted) {
        return S_objLib_OBJ_DELETED;
    }
    if (!ready()) {
        return timeout == NO_WAIT ? S_objLib_OBJ_UNAVAILABLE : S_objLib_OBJ_TIMEOUT;
    }
    return 0;
}

} // namespace

MSG_Q_ID msgQCreate(int maxMsgs, int maxMsgLength, int /*options*/)
{
    if (maxMsgs <= 0 || maxMsgLength <= 0) {
        return nullptr;
    }
    auto* queue = new MsgQueue(maxMsgs, maxMsgLength);
    Registry& reg = registry();
    std::lock_guard lock(reg.mutex);
    reg.live.insert(queue);
    return queue;
}

int msgQSend(MSG_Q_ID id, const char* buffer, std::size_t nBytes, int timeout, int priority)
{
    // Must be declared before the queue lock: locals are destroyed in reverse, so the lock is
    // released before ~Use takes the same mutex.
    Use use(id);
    MsgQueue* queue = use.get();
    if (queue == nullptr) {
        errno = S_objLib_OBJ_ID_ERROR;
        return ERROR;
    }
    if (nBytes > queue->slotSize || (buffer == nullptr && nBytes > 0)) {
        errno = S_msgQLib_INVALID_MSG_LENGTH;
        return ERROR;
    }
    std::unique_lock lock(queue->mutex);
    if (int error = waitFor(*queue, lock, timeout, [queue] { return queue->count < queue->capacity; })) {
        errno = error;
        return ERROR;
    }
    std::size_t slot = 0;
    if (priority == MSG_PRI_URGENT) {
        // Steps head back one slot, which is free because count is below capacity. Adding capacity
        // first avoids going below zero: with 4 slots and head 0, (0 + 4 - 1) % 4 is 3. Of several
        // urgent messages, the last sent is received first.
        queue->head = (queue->head + queue->capacity - 1) % queue->capacity;
        slot = queue->head;
    } else {
        // First free slot after the newest message: head 3, count 2 and 4 slots give 5 % 4 = 1.
        slot = (queue->head + queue->count) % queue->capacity;
    }
    if (nBytes > 0) {
        std::memcpy(&queue->storage[slot * queue->slotSize], buffer, nBytes);
    }
    queue->lengths[slot] = nBytes;
    ++queue->count;
    // Wakes everyone, since a single wake-up could go to another sender instead of a receiver.
    queue->changed.notify_all();
    return OK;
}

ssize_t msgQReceive(MSG_Q_ID id, char* buffer, std::size_t maxNBytes, int timeout)
{
    Use use(id);
    MsgQueue* queue = use.get();
    if (queue == nullptr) {
        errno = S_objLib_OBJ_ID_ERROR;
        return ERROR;
    }
    std::unique_lock lock(queue->mutex);
    if (int error = waitFor(*queue, lock, timeout, [queue] { return queue->count > 0; })) {
        errno = error;
        return ERROR;
    }
    const std::size_t slot = queue->head;
    // A null buffer takes the message off the queue and returns 0. When a message is cut, the rest
    // is dropped, because head moves on regardless.
    const std::size_t length = std::min(queue->lengths[slot], buffer == nullptr ? 0 : maxNBytes);
    if (length > 0) {
        std::memcpy(buffer, &queue->storage[slot * queue->slotSize], length);
    }
    queue->head = (queue->head + 1) % queue->capacity;
    --queue->count;
    queue->changed.notify_all();
    return static_cast<ssize_t>(length);
}

int msgQDelete(MSG_Q_ID id)
{
    {
        Registry& reg = registry();
        std::lock_guard lock(reg.mutex);
        // erase lets just one of several deleting tasks through; the others get the id error and
        // never touch the queue.
        if (id == nullptr || reg.live.erase(id) == 0) {
            errno = S_objLib_OBJ_ID_ERROR;
            return ERROR;
        }
    }
    // No new call can enter now; wake the waiting ones and let them leave.
    {
        std::unique_lock lock(id->mutex);
        id->deleted = true;
        id->changed.notify_all();
        // Waiting releases the mutex, which lets the woken calls return and count themselves out.
        // The block then closes so that the mutex is unlocked before the queue holding it is
        // deleted.
        id->changed.wait(lock, [id] { return id->users == 0; });
    }
    delete id;
    return OK;
}

int msgQNumMsgs(MSG_Q_ID id)
{
    Use use(id);
    MsgQueue* queue = use.get();
    if (queue == nullptr) {
        errno = S_objLib_OBJ_ID_ERROR;
        return ERROR;
    }
    std::lock_guard lock(queue->mutex);
    return static_cast<int>(queue->count);
}
