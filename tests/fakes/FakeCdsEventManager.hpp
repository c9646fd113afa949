#pragma once

#include "Cds/CdsEventManagerIf.hpp"

#include <gmock/gmock.h>

#include <atomic>
#include <cstdint>
#include <functional>

namespace Fakes {

// The runtime's event bridge. By default every creation gives a new handle (0x1000, 0x1001,
// ...) and close, delete and post succeed; a post runs onPost, when set, with the posted
// parameter, as PLC code's handler of the event would.
class FakeCdsEventManager : public Cds::CdsEventManagerIf {
public:
    FakeCdsEventManager();
    ~FakeCdsEventManager() override;

    MOCK_METHOD(void, IEventClose, (void*), (override));
    MOCK_METHOD(void*, IEventCreate, (unsigned int, unsigned int), (override));
    MOCK_METHOD(void, IEventDelete, (void*), (override));
    MOCK_METHOD(void, IEventPost, (void*, unsigned int, unsigned int, unsigned short, void*), (override));

    std::atomic<std::uintptr_t> nextHandle{0x1000};
    std::function<void(void* parameter)> onPost;
};

} // namespace Fakes
