#pragma once

#include "DeviceAPI/DeviceFactoryIf.hpp"

#include <memory>

class EncoderHardwareIf;

namespace Cds {
class CdsEventManagerIf;
}
namespace Os {
class OsFacadeIf;
}
namespace Util {
class IdDistributorIf;
}

namespace DeviceAPI {

class BusAspectFactoryIf;

// The one place that knows which parts make up each device kind. It keeps no record of
// what it built; a creation that fails releases whatever it had built for that device.
class DeviceFactory : public DeviceFactoryIf {
public:
    DeviceFactory(Os::OsFacadeIf& os, Cds::CdsEventManagerIf& eventManager, Util::IdDistributorIf& idDistributor,
                  BusAspectFactoryIf& busAspectFactory);
    ~DeviceFactory() override = default;

    Device* createBusDevice() override;
    Device* createBusSafeLogicController() override;
    Device* createBusDrive() override;
    // A drive from createBusDrive (whichever class provides it), marked static.
    Device* createStaticBusDrive() override;
    Device* createEncoderFedByEvent() override;
    Device* createEncoderFedByBusDevice() override;

private:
    // The encoder over the data source, with its motion aspect.
    Device* createEncoder(std::unique_ptr<EncoderHardwareIf> source);

    Os::OsFacadeIf& os;
    Cds::CdsEventManagerIf& eventManager;
    Util::IdDistributorIf& idDistributor;
    BusAspectFactoryIf& busAspectFactory;
};

} // namespace DeviceAPI
