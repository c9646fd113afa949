#include "DeviceAPI/DeviceFactory.hpp"

#include "DeviceAPI/BusAspectFactoryIf.hpp"
#include "DeviceAPI/BusDevice.hpp"
#include "DeviceAPI/DeviceApiException.hpp"
#include "DeviceAPI/DeviceBusAspectIf.hpp"

#include <memory>

namespace DeviceAPI {

DeviceFactory::DeviceFactory(Os::OsFacadeIf& osFacade, Cds::CdsEventManagerIf& cdsEventManager,
                             Util::IdDistributorIf& eventIdDistributor, BusAspectFactoryIf& aspectFactory)
    : os(osFacade), eventManager(cdsEventManager), idDistributor(eventIdDistributor), busAspectFactory(aspectFactory)
{
}

// The aspect stays owned here until the device has taken it.
Device* DeviceFactory::createBusDevice()
{
    std::unique_ptr<DeviceBusAspectIf> aspect(busAspectFactory.createDeviceBusAspect());
    auto* const device = new BusDevice(aspect.get());
    aspect.release();
    return device;
}

// The device classes of these kinds (safety logic controller, bus drive with its drive
// motion aspect, encoders with their data sources) come with their own subsystems, which
// complete these creations. Until then they are refused before anything is built, so
// nothing is left over.
Device* DeviceFactory::createBusSafeLogicController()
{
    throw DeviceApiException_FatalException("createBusSafeLogicController");
}

Device* DeviceFactory::createBusDrive() { throw DeviceApiException_FatalException("createBusDrive"); }

Device* DeviceFactory::createStaticBusDrive()
{
    Device* const drive = createBusDrive();
    if (drive != nullptr) {
        drive->setStaticDevice(true);
    }
    return drive;
}

Device* DeviceFactory::createEncoderFedByEvent() { throw DeviceApiException_FatalException("createEncoderFedByEvent"); }

Device* DeviceFactory::createEncoderFedByBusDevice()
{
    throw DeviceApiException_FatalException("createEncoderFedByBusDevice");
}

} // namespace DeviceAPI
