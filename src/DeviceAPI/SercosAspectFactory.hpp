#pragma once

// The Sercos side of every device the device factory creates: each request yields a new
// aspect wired to the bus master (its own master cyclic communication object and its own
// connection establisher, both owned by the aspect). The factory also binds the
// predefined bus parameter handles 0 to 76 to their standard Sercos IDNs.

#include "DeviceAPI/BusAspectFactoryIf.hpp"
#include <cstddef>

namespace Os {
class OsFacadeIf;
}
namespace Sercos::Master {
class SercosMasterFacadeIf;
}

namespace DeviceAPI {

class SercosAspectFactory : public BusAspectFactoryIf {
public:
    // The number of predefined bus parameters, handles 0 to 76.
    static constexpr std::size_t PredefinedBusParameters = 77;

    // Both facades must outlive the factory and every aspect it creates.
    SercosAspectFactory(Sercos::Master::SercosMasterFacadeIf& masterFacade, Os::OsFacadeIf& os);
    ~SercosAspectFactory() override = default;
    SercosAspectFactory(const SercosAspectFactory&) = delete;
    SercosAspectFactory& operator=(const SercosAspectFactory&) = delete;

    DeviceBusAspectIf* createDeviceBusAspect() override;
    Drives::DriveBusAspectIf* createDriveBusAspect() override;
    // Refused with -17 "createSafeLogicalBusAspect" once the bus is in CP2 or above: the
    // safety logic controller must exist before the devices are bound to their slaves.
    OpenSafety::SafeLogicalBusAspectIf* createSafeLogicalBusAspect() override;
    // Keeps the list for the aspects created from now on and registers the predefined
    // handles in it. Errors of the list pass on.
    void initBusParameterList(BusParameterList* list) override;
    virtual void initListWithBusSpecificParameterIds(BusParameterList* list);

    BusParameterList* getBusParameterList() const { return busParameterList_; }

private:
    template <typename Aspect>
    Aspect* createAspect();

    Sercos::Master::SercosMasterFacadeIf& masterFacade_;
    Os::OsFacadeIf& os_;
    BusParameterList* busParameterList_ = nullptr;
};

} // namespace DeviceAPI
