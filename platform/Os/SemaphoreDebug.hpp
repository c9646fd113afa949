#pragma once

#include <ostream>

namespace Os {

class SemaphoreDebug {
public:
    // Lists every mutex and semaphore that exists: kind, name, state and holder.
    static void showSemaphoreList();
    static void showSemaphoreList(std::ostream& os);
};

} // namespace Os
