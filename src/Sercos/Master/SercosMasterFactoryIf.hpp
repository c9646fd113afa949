#pragma once

// Builds the per-slave objects of the master. Every object returned is the caller's.

#include <cstdint>

namespace Os {
class OsFacadeIf;
}
namespace Sercos {
class SercosEventManager;
}
namespace Sercos::Master::CoSeMa {
class CoSeMaFacadeIf;
}

namespace Sercos::Master {

class SercosDeviceTypePlateIf;
class SercosPhysicalSlaveCompleteIf;
class ServiceChannelFacadeIf;

class SercosMasterFactoryIf {
public:
    // Not offered: throw Util::Exception "Interface not implemented".
    virtual void createSercosInterupt() = 0;
    virtual void createStateMachine() = 0;
    virtual SercosDeviceTypePlateIf* createSercosDeviceTypePlate(ServiceChannelFacadeIf& serviceChannel) = 0;
    // A basic slave inside the complete proxy that owns it.
    virtual SercosPhysicalSlaveCompleteIf* createPhysicalSlave(std::uint32_t deviceIndex,
                                                               CoSeMa::CoSeMaFacadeIf& coSeMa,
                                                               ServiceChannelFacadeIf& serviceChannel,
                                                               SercosMasterFactoryIf& factory,
                                                               Sercos::SercosEventManager& events) = 0;
    // The slave's whole service channel stack.
    virtual ServiceChannelFacadeIf* createServiceChannelFacade(std::uint32_t deviceIndex, CoSeMa::CoSeMaFacadeIf* coSeMa,
                                                               Os::OsFacadeIf& os) = 0;
    virtual ~SercosMasterFactoryIf() = default;
};

} // namespace Sercos::Master
