/*
 * Assembles devices of each kind from their parts: bus devices, drives and the safety controller
 * get an aspect from the aspect factory, encoders get a data source, and drives and encoders get a
 * motion aspect on top. The creations share one pattern: a part stays in a unique_ptr until the
 * object that takes it over has been constructed, and is released only then. The finished device
 * leaves as a raw pointer that the caller owns.
 */
#include "DeviceAPI/DeviceFactory.hpp"

#include "DeviceAPI/BusAspectFactoryIf.hpp"
#include "DeviceAPI/BusDevice.hpp"
#include "DeviceAPI/DeviceApiException.hpp"
#include "DeviceAPI/DeviceBusAspectIf.hpp"
#include "DeviceAPI/Drives/BusDrive.hpp"
#include "DeviceAPI/Drives/DriveBusAspectIf.hpp"
#include "DeviceAPI/Drives/DriveMotionAspect.hpp"
#include "DeviceAPI/Encoders/Encoder.hpp"
#include "DeviceAPI/Encoders/EncoderBusConnector.hpp"
#include "DeviceAPI/Encoders/EncoderMotionAspect.hpp"
#include "DeviceAPI/Encoders/EncoderPlcBypasser.hpp"
#include "DeviceAPI/OpenSafety/BusSafeLogicController.hpp"
#include "DeviceAPI/OpenSafety/SafeLogicalBusAspectIf.hpp"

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

// A factory without a safe-logical aspect refuses the controller: nothing is built then.
Device* DeviceFactory::createBusSafeLogicController()
{
    std::unique_ptr<OpenSafety::SafeLogicalBusAspectIf> aspect(busAspectFactory.createSafeLogicalBusAspect());
    if (!aspect) {
        throw DeviceApiException_FatalException("createSafeLogicalBusAspect");
    }
    auto* const controller = new OpenSafety::BusSafeLogicController(os, aspect.get());
    aspect.release();
    return controller;
}

// Each part is owned by the one before it as soon as it is handed over, and until then by
// this creation: a failing step releases everything built for the drive.
Device* DeviceFactory::createBusDrive()
{
    std::unique_ptr<Drives::DriveBusAspectIf> aspect(busAspectFactory.createDriveBusAspect());
    if (!aspect) {
        throw DeviceApiException_FatalException("createDriveBusAspect");
    }
    auto drive = std::make_unique<Drives::BusDrive>(os, aspect.get());
    Drives::DriveBusAspectIf& driveAspect = *aspect.release();
    // The motion aspect takes a reference to the drive, so it can only be made once the drive
    // exists.
    drive->init(new Drives::DriveMotionAspect(*drive, os));
    static_cast<BusAspectIf&>(driveAspect).mapDefaultBusParameters();
    return drive.release();
}

Device* DeviceFactory::createStaticBusDrive()
{
    // This call is virtual, so an override may supply the drive; a null from it is passed on
    // unmarked.
    Device* const drive = createBusDrive();
    if (drive != nullptr) {
        drive->setStaticDevice(true);
    }
    return drive;
}

Device* DeviceFactory::createEncoderFedByEvent()
{
    return createEncoder(std::make_unique<Encoders::EncoderPlcBypasser>(eventManager, idDistributor));
}

Device* DeviceFactory::createEncoderFedByBusDevice()
{
    // The connector is built without naming a bus device, so which device feeds the encoder is not
    // settled here.
    return createEncoder(std::make_unique<Encoders::EncoderBusConnector>());
}

Device* DeviceFactory::createEncoder(std::unique_ptr<EncoderHardwareIf> source)
{
    // While the constructor runs, source still owns the hardware object and frees it if the
    // constructor throws.
    auto encoder = std::make_unique<Encoders::Encoder>(os, source.get());
    source.release();
    encoder->init(new Encoders::EncoderMotionAspect(*encoder, os));
    return encoder.release();
}

} // namespace DeviceAPI
