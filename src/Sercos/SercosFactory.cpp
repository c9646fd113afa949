/*
 * Allocates each IDN list with the same two fixed limits and passes it the OS facade given at
 * construction.
 */
#include "Sercos/SercosFactory.hpp"

#include "Sercos/ConnectionConfigurationIDNList.hpp"

namespace Sercos {

namespace {
constexpr std::uint32_t MaxIdnCount = 100;
constexpr std::uint32_t MaxDataBytes = 1492;
} // namespace

ConnectionConfigurationIDNList* SercosFactory::createConnectionConfigurationList() const
{
    return new ConnectionConfigurationIDNList(os_, MaxIdnCount, MaxDataBytes);
}

} // namespace Sercos
