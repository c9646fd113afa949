#pragma once

// A table of the kernel objects of one kind that the PLC may name: it registers them,
// issues their handles and turns a handle back into its object.

#include "Util/Handle.hpp"

#include <cstdint>
#include <vector>

namespace Util {

template <typename T>
class HandleManagerIf {
public:
    // Walks the registered elements in registration order.
    using iterator = typename std::vector<T*>::iterator;

    // begin, end and size take no lock: bracket a walk with takeLock/giveLock when other
    // tasks may change the table meanwhile.
    virtual iterator begin() = 0;
    virtual iterator end() = 0;
    virtual std::uint32_t size() = 0;
    // Throws HandleManagerException_AddElementIsNullPointer for null.
    virtual void addElement(T* element) = 0;
    // Throws HandleManagerException_GetHandleElementNotFound when not registered.
    virtual Handle<T> getHandle(const T* element) = 0;
    // Unregisters the element without deleting it; returns the position of the element that
    // followed it. Throws HandleManagerException_DeleteElementCouldNotBeenFound when not
    // registered.
    virtual iterator removeElementFromContainer(const T* element) = 0;
    // As removeElementFromContainer, then deletes the element.
    virtual iterator removeAndDeleteElement(T* element) = 0;
    // Throws HandleManagerException_ConvertHandleToPointer for a handle that names no
    // registered element.
    virtual T* convertHandleToPointer(const Handle<T>& handle) = 0;
    // Throw HandleManagerException_ContainerChangeLock when the lock fails.
    virtual void takeLock() = 0;
    virtual void giveLock() = 0;

    virtual ~HandleManagerIf() = default;
};

} // namespace Util
