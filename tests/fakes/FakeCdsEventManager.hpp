#pragma once

#include "Cds/CdsEventManagerIf.hpp"

#include <gmock/gmock.h>

#include <cstdint>

namespace Fakes {

// The runtime's event bridge. By default every creation gives a new handle (0x1000, 0x1001,
// ...) and close, delete and post succeed.
class FakeCdsEventManager : public Cds::CdsEventManagerIf {
public:
    FakeCdsEventManager();
    ~FakeCdsEventManager() override;

    MOCK_METHOD(void, IEventClose, (void*), (override));
    MOCK_METHOD(void*, IEventCreate, (unsigned int, unsigned int), (override));
    MOCK_METHOD(void, IEventDelete, (void*), (override));
    MOCK_METHOD(void, IEventPost, (void*, unsigned int, unsigned int, unsigned short, void*), (override));

    std::uintptr_t nextHandle = 0x1000;
};

} // namespace Fakes
