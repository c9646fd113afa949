#include "fakes/FakeCdsEventManager.hpp"

namespace Fakes {

using ::testing::_;

FakeCdsEventManager::FakeCdsEventManager()
{
    ON_CALL(*this, IEventCreate(_, _)).WillByDefault([this](unsigned int, unsigned int) {
        return reinterpret_cast<void*>(nextHandle++);
    });
}

FakeCdsEventManager::~FakeCdsEventManager() = default;

} // namespace Fakes
