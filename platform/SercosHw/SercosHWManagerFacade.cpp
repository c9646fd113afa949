/*
 * Gives the process one shared hardware manager and hands out the object whose lifetime marks a
 * master as attached: createMaster attaches it, and deleting the object detaches it.
 */
#include "SercosHw/SercosHWManagerFacade.hpp"

#include "SercosHw/CoSeMaException.hpp"
#include "SercosHw/SimulatedHardwareManager.hpp"

namespace Sercos::Master::CoSeMa {

CoSeMaMaster::CoSeMaMaster(SimulatedHardwareManager& manager) : manager_(manager) {}

CoSeMaMaster::~CoSeMaMaster() { manager_.detachMaster(); }

SercosHWManagerFacade::SercosHWManagerFacade() : manager_(std::make_unique<SimulatedHardwareManager>()) {}

SercosHWManagerFacade& SercosHWManagerFacade::Instance()
{
    // Never destroyed: a master may still be released while the process exits.
    static auto* instance = new SercosHWManagerFacade;
    return *instance;
}

CoSeMaMaster* SercosHWManagerFacade::createMaster()
{
    // Attaching comes first because it throws while another master is attached; no object is then
    // created whose destructor would detach that master.
    manager_->attachMaster();
    return new CoSeMaMaster(*manager_);
}

bool SercosHWManagerFacade::isMasterCreated() const { return manager_->isMasterAttached(); }

CoSeMaFacadeIf* SercosHWManagerFacade::getCoSeMaFacade() { return manager_.get(); }

} // namespace Sercos::Master::CoSeMa
