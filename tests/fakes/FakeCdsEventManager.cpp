/*
 * Installs default actions that read nextHandle and onPost at call time, so a test may set them
 * after construction. onPost runs on the posting thread, before IEventPost returns.
 */
#include "fakes/FakeCdsEventManager.hpp"

namespace Fakes {

using ::testing::_;

FakeCdsEventManager::FakeCdsEventManager()
{
    ON_CALL(*this, IEventCreate(_, _)).WillByDefault([this](unsigned int, unsigned int) {
        return reinterpret_cast<void*>(nextHandle++);
    });
    ON_CALL(*this, IEventPost(_, _, _, _, _))
        .WillByDefault([this](void*, unsigned int, unsigned int, unsigned short, void* parameter) {
            if (onPost) {
                onPost(parameter);
            }
        });
}

FakeCdsEventManager::~FakeCdsEventManager() = default;

} // namespace Fakes
