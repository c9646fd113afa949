#pragma once

// A fixed pool of N request nodes on three intrusive lists: free (a stack), working (first
// in, first out) and done (in the order the requests finished). Nothing is allocated
// after construction; nodes move between the lists by pointer. Ids run from 1 to LastId,
// the largest a PLC's 16-bit request id holds, so that every id a PLC is handed reaches its
// request again; they skip 0 (which always marks a free node) and, once they wrap, the ids
// of the requests still queued.

#include "Sercos/Master/QueueException.hpp"

#include <array>
#include <cstdint>

namespace Sercos::Master {

template <typename Item>
struct QueueNode {
    QueueNode* prev = nullptr;
    QueueNode* next = nullptr;
    std::uint32_t id = 0;
    std::uint32_t userValue = 0;
    bool inDoneQueue = false;
    Item item{};
};

// A node and the id it carried when the handle was made: valid while the node still
// carries that id.
template <typename Item>
struct QueueItemHandle {
    QueueNode<Item>* node = nullptr;
    std::uint32_t id = 0;
};

template <typename Item, std::uint32_t N>
class Queue {
public:
    using Node = QueueNode<Item>;
    using Handle = QueueItemHandle<Item>;
    static constexpr std::uint32_t LastId = 0xFFFF;

    Queue() noexcept
    {
        for (std::uint32_t i = 0; i + 1 < N; ++i) {
            nodes_[i].next = &nodes_[i + 1];
        }
        freeHead_ = N > 0 ? &nodes_[0] : nullptr;
    }
    Queue(const Queue&) = delete;
    Queue& operator=(const Queue&) = delete;

    bool hasFreeItem() const noexcept { return freeHead_ != nullptr; }
    std::uint32_t getFreeCount() const noexcept { return N - workingCount_ - doneCount_; }
    std::uint32_t getWorkingCount() const noexcept { return workingCount_; }
    std::uint32_t getDoneCount() const noexcept { return doneCount_; }
    std::uint32_t getLastId() const noexcept { return lastId_; }
    // Where the next id starts (the search for a free one begins there).
    void setLastId(std::uint32_t lastId) noexcept { lastId_ = lastId; }

    Handle addItemToWorkingQueue(const Item& item, std::uint32_t userValue)
    {
        if (freeHead_ == nullptr) {
            throw QueueException_NoFreeItemAvailable();
        }
        Node* node = freeHead_;
        freeHead_ = node->next;
        const std::uint32_t id = nextFreeId();
        lastId_ = id + 1u;
        node->id = id;
        node->userValue = userValue;
        node->inDoneQueue = false;
        node->item = item;
        appendTo(node, workingHead_, workingTail_);
        ++workingCount_;
        return Handle{node, id};
    }

    // At most N - 1 ids are in use while a node is free: the search ends within N steps.
    std::uint32_t nextFreeId() const noexcept
    {
        std::uint32_t id = lastId_;
        for (;;) {
            if (id == 0 || id > LastId) {
                id = 1;
            }
            if (!carriesId(id)) {
                return id;
            }
            ++id;
        }
    }
    bool carriesId(std::uint32_t id) const noexcept
    {
        for (const Node& node : nodes_) {
            if (node.id == id) {
                return true;
            }
        }
        return false;
    }

    // Where in the pool the next request will lie; only while a node is free.
    std::uint32_t nextFreeIndex() const noexcept { return static_cast<std::uint32_t>(freeHead_ - nodes_.data()); }

    Item& getItemData(const Handle& handle)
    {
        if (handle.node == nullptr) {
            throw QueueException_IllegalItem();
        }
        if (handle.node->id != handle.id || handle.id == 0) {
            throw QueueException_ItemDoesNotExist();
        }
        return handle.node->item;
    }

    void moveFirstItemFromWorkingQueueToDoneQueue()
    {
        if (workingCount_ == 0 || workingHead_ == nullptr) {
            throw QueueException_NoItemInWorkingQueue();
        }
        moveToDone(workingHead_);
    }

    void moveItemFromWorkingQueueToDoneQueue(const Handle& handle)
    {
        if (handle.node == nullptr) {
            throw QueueException_IllegalItem();
        }
        if (handle.node->id != handle.id || handle.id == 0 || workingCount_ == 0 || handle.node->inDoneQueue) {
            return;
        }
        moveToDone(handle.node);
    }

    void removeItemFromDoneQueue(const Handle& handle)
    {
        if (handle.node == nullptr) {
            throw QueueException_IllegalItem();
        }
        if (handle.node->id != handle.id || handle.id == 0) {
            throw QueueException_ItemDoesNotExist();
        }
        Node* node = handle.node;
        if (!node->inDoneQueue) {
            throw QueueException_ItemNotFoundInDoneQueue();
        }
        unlinkFrom(node, doneHead_, doneTail_);
        node->inDoneQueue = false;
        node->id = 0;
        --doneCount_;
        node->prev = nullptr;
        node->next = freeHead_;
        freeHead_ = node;
    }

    // The working head, or a null handle when the working queue is empty.
    Handle getWorkingHead() const noexcept
    {
        return workingHead_ == nullptr ? Handle{} : Handle{workingHead_, workingHead_->id};
    }

    // Looks an id up in the working queue, then in the done queue; the first match wins.
    Handle findById(std::uint32_t id) const
    {
        if (id != 0) {
            for (Node* node = workingHead_; node != nullptr; node = node->next) {
                if (node->id == id) {
                    return Handle{node, id};
                }
            }
            for (Node* node = doneHead_; node != nullptr; node = node->next) {
                if (node->id == id) {
                    return Handle{node, id};
                }
            }
        }
        throw QueueException_ItemDoesNotExist();
    }

    // Calls f(handle, item) for every request in the working queue, from its head on; f
    // may move the visited request to the done queue.
    template <typename F>
    void forEachInWorkingQueue(F&& f)
    {
        forEachFrom(workingHead_, f);
    }
    // The same for the done queue; f may remove the visited request from it.
    template <typename F>
    void forEachInDoneQueue(F&& f)
    {
        forEachFrom(doneHead_, f);
    }

private:
    template <typename F>
    static void forEachFrom(Node* node, F& f)
    {
        while (node != nullptr) {
            Node* next = node->next;
            f(Handle{node, node->id}, node->item);
            node = next;
        }
    }

    static void appendTo(Node* node, Node*& head, Node*& tail) noexcept
    {
        node->next = nullptr;
        node->prev = tail;
        if (tail != nullptr) {
            tail->next = node;
        } else {
            head = node;
        }
        tail = node;
    }

    static void unlinkFrom(Node* node, Node*& head, Node*& tail) noexcept
    {
        if (node->prev != nullptr) {
            node->prev->next = node->next;
        } else {
            head = node->next;
        }
        if (node->next != nullptr) {
            node->next->prev = node->prev;
        } else {
            tail = node->prev;
        }
        node->prev = nullptr;
        node->next = nullptr;
    }

    void moveToDone(Node* node) noexcept
    {
        unlinkFrom(node, workingHead_, workingTail_);
        appendTo(node, doneHead_, doneTail_);
        node->inDoneQueue = true;
        --workingCount_;
        ++doneCount_;
    }

    std::array<Node, N> nodes_{};
    Node* freeHead_ = nullptr;
    Node* workingHead_ = nullptr;
    Node* workingTail_ = nullptr;
    Node* doneHead_ = nullptr;
    Node* doneTail_ = nullptr;
    std::uint32_t workingCount_ = 0;
    std::uint32_t doneCount_ = 0;
    std::uint32_t lastId_ = 0;
};

} // namespace Sercos::Master
