/*
 * Creates the per-slave objects of the bus master and hands each to the caller as a raw pointer.
 * Type plates and service channel stacks are delegated to the creator bound at construction, while
 * the slave itself is assembled here from two nested objects. The two parameterless create calls
 * only throw.
 */
#include "Sercos/Master/SercosMasterFactory.hpp"

#include "Sercos/Master/PhaseControlCreatorIf.hpp"
#include "Sercos/Master/SercosPhysicalSlaveBasic.hpp"
#include "Sercos/Master/SercosPhysicalSlaveCompleteProxy.hpp"
#include "Support/Exception.hpp"

#include <memory>

namespace Sercos::Master {

// The creator is kept by reference, so the default one has to outlive this factory.
SercosMasterFactory::SercosMasterFactory() : creator_(defaultPhaseControlCreator()) {}

void SercosMasterFactory::createSercosInterupt() { throw Util::Exception("Interface not implemented"); }

void SercosMasterFactory::createStateMachine() { throw Util::Exception("Interface not implemented"); }

SercosDeviceTypePlateIf* SercosMasterFactory::createSercosDeviceTypePlate(ServiceChannelFacadeIf& serviceChannel)
{
    return creator_.createSercosDeviceTypePlate(serviceChannel);
}

SercosPhysicalSlaveCompleteIf* SercosMasterFactory::createPhysicalSlave(std::uint32_t deviceIndex,
                                                                        CoSeMa::CoSeMaFacadeIf& coSeMa,
                                                                        ServiceChannelFacadeIf& serviceChannel,
                                                                        SercosMasterFactoryIf& factory,
                                                                        Sercos::SercosEventManager& events)
{
    // The unique_ptr keeps the basic slave until the proxy's constructor has returned: if the
    // allocation or that constructor throws, release() is not reached and the basic slave is
    // freed.
    auto basic = std::make_unique<SercosPhysicalSlaveBasic>(deviceIndex, coSeMa, serviceChannel, factory, events);
    auto* proxy = new SercosPhysicalSlaveCompleteProxy(coSeMa, *basic);
    (void)basic.release(); // the proxy owns it now
    return proxy;
}

ServiceChannelFacadeIf* SercosMasterFactory::createServiceChannelFacade(std::uint32_t deviceIndex,
                                                                        CoSeMa::CoSeMaFacadeIf* coSeMa,
                                                                        Os::OsFacadeIf& os)
{
    return creator_.createServiceChannelFacade(deviceIndex, coSeMa, os);
}

} // namespace Sercos::Master
