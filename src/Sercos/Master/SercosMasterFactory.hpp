#pragma once

#include "Sercos/Master/SercosMasterFactoryIf.hpp"

namespace Sercos::Master {

class PhaseControlCreatorIf;

// Builds a slave's type plate, the slave (a basic slave in its complete proxy) and the
// slave's service channel stack. No state, no lock.
class SercosMasterFactory : public SercosMasterFactoryIf {
public:
    SercosMasterFactory();
    // Service channel stacks and type plates come from the given creator.
    explicit SercosMasterFactory(PhaseControlCreatorIf& creator) : creator_(creator) {}

    void createSercosInterupt() override;
    void createStateMachine() override;
    SercosDeviceTypePlateIf* createSercosDeviceTypePlate(ServiceChannelFacadeIf& serviceChannel) override;
    // A basic slave that cannot be wrapped is released again.
    SercosPhysicalSlaveCompleteIf* createPhysicalSlave(std::uint32_t deviceIndex, CoSeMa::CoSeMaFacadeIf& coSeMa,
                                                       ServiceChannelFacadeIf& serviceChannel,
                                                       SercosMasterFactoryIf& factory,
                                                       Sercos::SercosEventManager& events) override;
    ServiceChannelFacadeIf* createServiceChannelFacade(std::uint32_t deviceIndex, CoSeMa::CoSeMaFacadeIf* coSeMa,
                                                       Os::OsFacadeIf& os) override;

private:
    PhaseControlCreatorIf& creator_;
};

} // namespace Sercos::Master
