/*
 * Gives the inherited list a mutex for its whole life: created before setLock hands it over, and
 * detached before deletion so the base keeps no dangling pointer.
 */
#include "Sercos/ConnectionConfigurationIDNList.hpp"

#include "Os/OsFacadeIf.hpp"

namespace Sercos {

ConnectionConfigurationIDNList::ConnectionConfigurationIDNList(Os::OsFacadeIf& os, std::uint32_t maxIdnCount,
                                                               std::uint32_t maxDataBytes)
    : IDNList(maxIdnCount, maxDataBytes), os_(os), lock_(os.createMutex("IDN list lock"))
{
    setLock(lock_);
}

ConnectionConfigurationIDNList::~ConnectionConfigurationIDNList()
{
    setLock(nullptr);
    os_.deleteMutex(lock_);
}

} // namespace Sercos
