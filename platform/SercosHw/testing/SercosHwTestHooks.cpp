/*
 * Gives tests access to the ring and the buffer registrations of the one hardware manager, which
 * is fetched from the facade singleton on each call, so no state is kept here.
 */
#include "SercosHw/testing/SercosHwTestHooks.hpp"

#include "SercosHw/SercosHWManagerFacade.hpp"
#include "SercosHw/SimulatedHardwareManager.hpp"

#include <memory>

namespace Sercos::Master::CoSeMa::testing {

namespace {

SimulatedHardwareManager& manager() { return SercosHWManagerFacade::Instance().manager(); }

} // namespace

SercosSim::Ring& installRing(const SercosSim::Topology& topology)
{
    auto ring = std::make_unique<SercosSim::Ring>(topology);
    // Ownership passes to the manager, so the returned reference is fetched from there and not
    // from the emptied pointer.
    manager().installRing(std::move(ring));
    return manager().ring();
}

SercosSim::Ring& installDefaultRing() { return installRing(SercosSim::Topology::defaultTopology()); }

SercosSim::Ring& ring() { return manager().ring(); }

std::uint32_t refusedBufferRegistrations() { return manager().refusedBufferRegistrations(); }

const std::uint16_t* registeredBuffer(std::uint32_t connectionNumber)
{
    return manager().registeredBuffer(connectionNumber);
}

} // namespace Sercos::Master::CoSeMa::testing
