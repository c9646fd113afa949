#pragma once

// The table of the kernel objects of one kind that the PLC names by handle.
//
// Each registered object gets a key, and its handle is the key scrambled (Handle<T>).
// Keys come from the count that all tables share (HandleKeys), which hands a key to one
// living object of all tables at a time: a key is never 0, a handle of one table is
// refused by every other table, of its kind or another, and the handle of a removed object
// is refused from then on, even when a new object is later built at the same address. Only
// after the 32-bit count has wrapped can a key come back, and never while its object is
// registered in any table.
//
// Lookups are linear in registration order and compare 32-bit keys only.

#include "Os/OsFacadeIf.hpp"
#include "Util/HandleKeys.hpp"
#include "Util/HandleManagerException.hpp"
#include "Util/HandleManagerIf.hpp"
#include "Util/Trace.hpp"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace Util {

template <typename T>
class HandleManager : public HandleManagerIf<T> {
public:
    using iterator = typename HandleManagerIf<T>::iterator;

    explicit HandleManager(Os::OsFacadeIf& osFacade) : osFacade_(osFacade), mutex_(osFacade.createMutex("")) {}

    HandleManager(const HandleManager&) = delete;
    HandleManager& operator=(const HandleManager&) = delete;

    // Deletes the elements that are still registered.
    ~HandleManager() override
    {
        const bool locked = lockMutex();
        if (!locked) {
            ZV_TRACE_FATAL(7) << "HandleManager: takeLock failed while destroying the table";
        }
        // One element at a time, each taken out of the table with all its registrations
        // before it is deleted: an element registered twice is deleted once, and one whose
        // destructor takes itself or others out of the table skips none of the rest.
        while (!elements_.empty()) {
            T* const element = elements_.front();
            const std::uint32_t key = keys_.front();
            for (std::size_t i = elements_.size(); i-- > 0;) {
                if (elements_[i] == element) {
                    eraseAt(i);
                }
            }
            HandleKeys::giveBack(key);
            delete element;
        }
        keys_.clear();
        if (locked && !unlockMutex()) {
            ZV_TRACE_FATAL(7) << "HandleManager: giveLock failed while destroying the table";
        }
        if (mutex_ != nullptr) {
            osFacade_.deleteMutex(mutex_);
        }
    }

    iterator begin() override { return elements_.begin(); }
    iterator end() override { return elements_.end(); }
    std::uint32_t size() override { return static_cast<std::uint32_t>(elements_.size()); }

    // An element registered again keeps its key, so its handle stays the same until its
    // last registration is removed.
    void addElement(T* element) override
    {
        takeLock();
        if (element == nullptr) {
            giveLockAfterFailure();
            throw HandleManagerException_AddElementIsNullPointer("To be added element is NULL");
        }
        const std::size_t index = indexOf(element);
        // A key taken here goes back on every way out that leaves the element unregistered.
        const bool fresh = index == elements_.size();
        std::uint32_t key = 0;
        try {
            key = fresh ? HandleKeys::take() : keys_[index];
        } catch (...) {
            giveLockAfterFailure();
            throw;
        }
        try {
            elements_.push_back(element);
            try {
                keys_.push_back(key);
            } catch (...) {
                elements_.pop_back();
                throw;
            }
        } catch (...) {
            if (fresh) {
                HandleKeys::giveBack(key);
            }
            giveLockAfterFailure();
            throw;
        }
        giveLockOrUndo([this, element, fresh, key] {
            for (std::size_t i = elements_.size(); i-- > 0;) {
                if (elements_[i] == element) {
                    eraseAt(i);
                    break;
                }
            }
            if (fresh) {
                HandleKeys::giveBack(key);
            }
        });
    }

    Handle<T> getHandle(const T* element) override
    {
        takeLock();
        const std::size_t index = indexOf(element);
        if (index == elements_.size()) {
            giveLockAfterFailure();
            throw HandleManagerException_GetHandleElementNotFound("Handle not found");
        }
        const Handle<T> handle = Handle<T>::fromKey(keys_[index]);
        giveLock();
        return handle;
    }

    iterator removeElementFromContainer(const T* element) override
    {
        return removeRegistration(element, Registration::first);
    }

    // Every registration of the element goes before it is deleted, so no entry is left
    // naming a deleted object. The later registrations go first: the position handed back is
    // that of the first one, and nothing is erased before it after it was taken.
    iterator removeAndDeleteElement(T* element) override
    {
        while (element != nullptr && isRegisteredMoreThanOnce(element)) {
            removeRegistration(element, Registration::last);
        }
        const iterator next = removeRegistration(element, Registration::first);
        delete element;
        return next;
    }

    T* convertHandleToPointer(const Handle<T>& handle) override
    {
        takeLock();
        const std::uint32_t key = handle.getKey();
        std::size_t index = 0;
        while (index < keys_.size() && keys_[index] != key) {
            ++index;
        }
        if (index == keys_.size()) {
            giveLockAfterFailure();
            throw HandleManagerException_ConvertHandleToPointer("Handle has not been converted (Not found)");
        }
        T* const element = elements_[index];
        giveLock();
        return element;
    }

    void takeLock() override
    {
        if (!lockMutex()) {
            throw HandleManagerException_ContainerChangeLock("takeLock");
        }
    }

    void giveLock() override
    {
        if (!unlockMutex()) {
            throw HandleManagerException_ContainerChangeLock("giveLock");
        }
    }

private:
    bool lockMutex() noexcept { return mutex_ != nullptr && mutex_->lock() == 0; }
    bool unlockMutex() noexcept { return mutex_ != nullptr && mutex_->unlock() == 0; }

    // On a path that already fails: the failure being thrown is the one to report.
    void giveLockAfterFailure() noexcept
    {
        if (!unlockMutex()) {
            ZV_TRACE_ERROR(7) << "HandleManager: giveLock failed after a refused operation";
        }
    }

    // A change whose lock cannot be given back is reported as failed, so it is taken back
    // (under the lock, taken again) before the failure is thrown.
    template <typename Undo>
    void giveLockOrUndo(Undo undo)
    {
        if (unlockMutex()) {
            return;
        }
        if (lockMutex()) {
            undo();
            (void)unlockMutex();
        } else {
            ZV_TRACE_FATAL(7) << "HandleManager: a change could not be taken back after giveLock failed";
        }
        throw HandleManagerException_ContainerChangeLock("giveLock");
    }

    // The position of the first registration of the element; size() when none.
    std::size_t indexOf(const T* element) const noexcept
    {
        std::size_t index = 0;
        while (index < elements_.size() && elements_[index] != element) {
            ++index;
        }
        return index;
    }

    enum class Registration { first, last };

    // Unregisters the first or the last registration of the element. The position handed
    // back is taken while the table is still this call's: once the lock is given, another
    // task may change the table and move its storage.
    iterator removeRegistration(const T* element, Registration which)
    {
        takeLock();
        std::size_t index = indexOf(element);
        if (index == elements_.size()) {
            giveLockAfterFailure();
            throw HandleManagerException_DeleteElementCouldNotBeenFound("Handle could not been removed (Not found)");
        }
        if (which == Registration::last) {
            for (std::size_t i = elements_.size(); i-- > index;) {
                if (elements_[i] == element) {
                    index = i;
                    break;
                }
            }
        }
        T* const removed = elements_[index];
        const std::uint32_t key = keys_[index];
        eraseAt(index);
        const bool lastRegistration = indexOf(removed) == elements_.size();
        const iterator next = elements_.begin() + static_cast<std::ptrdiff_t>(index);
        giveLockOrUndo([this, index, removed, key] { insertAt(index, removed, key); });
        // Only once the removal stands: an undone one keeps its key.
        if (lastRegistration) {
            HandleKeys::giveBack(key);
        }
        return next;
    }

    bool isRegisteredMoreThanOnce(const T* element)
    {
        takeLock();
        std::size_t count = 0;
        for (std::size_t i = indexOf(element); i < elements_.size() && count < 2; ++i) {
            if (elements_[i] == element) {
                ++count;
            }
        }
        giveLock();
        return count > 1;
    }

    void eraseAt(std::size_t index) noexcept
    {
        elements_.erase(elements_.begin() + static_cast<std::ptrdiff_t>(index));
        keys_.erase(keys_.begin() + static_cast<std::ptrdiff_t>(index));
    }

    // Only after an erase: the capacity is there, nothing is allocated.
    void insertAt(std::size_t index, T* element, std::uint32_t key) noexcept
    {
        const std::size_t at = index < elements_.size() ? index : elements_.size();
        elements_.insert(elements_.begin() + static_cast<std::ptrdiff_t>(at), element);
        keys_.insert(keys_.begin() + static_cast<std::ptrdiff_t>(at), key);
    }

    Os::OsFacadeIf& osFacade_;
    Os::MutexIf* mutex_;
    // Side by side: the element at an index is registered under the key at that index.
    std::vector<T*> elements_;
    std::vector<std::uint32_t> keys_;
};

} // namespace Util
