/*
 * Builds fake devices for the device layer and lets a test steer how creation goes. The public
 * create functions each pass a small lambda to one shared template, which counts the attempt,
 * applies the failure switches and only then runs the lambda and records the result. Bus devices
 * get their aspect from newAspect inside that lambda, so a refused creation allocates nothing.
 */
#include "fakes/FakeDeviceFactory.hpp"

#include "DeviceAPI/DeviceApiException.hpp"
#include "fakes/FakeSafeLogicController.hpp"

namespace Fakes {

FakeDriveDevice::FakeDriveDevice(DeviceAPI::DeviceBusAspectIf* aspect)
    : BusDevice(aspect), motion_(std::make_unique<FakeMotionAspect>())
{
    // The base's pointer only borrows the aspect; motion_ keeps ownership, so it must not be
    // replaced while the device is in use.
    motionAspect = motion_.get();
    cyclicControl = true;
}

void FakeDriveDevice::controlDevice(DeviceAPI::ReadingSpan, std::uint32_t)
{
    // Counted before the throw, so failing calls show up in the count too.
    ++controlDeviceCalls;
    if (throwOnControl.load()) {
        throw DeviceAPI::DeviceApiException_FatalException("controlDevice");
    }
}

void FakeDriveDevice::reactOnPlcResetCold()
{
    ++resetColdCalls;
    if (throwOnResetCold.load()) {
        throw DeviceAPI::DeviceApiException_FatalException("reactOnPlcResetCold");
    }
}

FakeEncoderDevice::FakeEncoderDevice() : motion_(std::make_unique<FakeMotionAspect>())
{
    motionAspect = motion_.get();
}

template <typename Build>
DeviceAPI::Device* FakeDeviceFactory::create(Build build)
{
    ++creations;
    // Throwing wins over returning null when both switches are set; either way creations has grown
    // but created has not.
    if (throwOnCreate) {
        throw DeviceAPI::DeviceApiException_FatalException("FakeDeviceFactory");
    }
    if (returnNull) {
        return nullptr;
    }
    DeviceAPI::Device* const device = build();
    // The lock covers only the list, so build runs outside it and concurrent creations are listed
    // in the order they finish building.
    std::lock_guard lock(mutex_);
    created.push_back(device);
    return device;
}

FakeDeviceBusAspect* FakeDeviceFactory::newAspect() const
{
    // Read at each creation: changing the flag affects later devices, not those already built.
    return withOpenSafety ? new FakeOpenSafetyBusAspect() : new FakeDeviceBusAspect();
}

DeviceAPI::Device* FakeDeviceFactory::createBusDevice()
{
    return create([this] { return new DeviceAPI::BusDevice(newAspect()); });
}

DeviceAPI::Device* FakeDeviceFactory::createBusSafeLogicController()
{
    return create([this] { return new FakeSafeLogicController(newAspect()); });
}

DeviceAPI::Device* FakeDeviceFactory::createBusDrive()
{
    return create([this] { return new FakeDriveDevice(newAspect()); });
}

DeviceAPI::Device* FakeDeviceFactory::createStaticBusDrive()
{
    return create([this] {
        auto* const drive = new FakeDriveDevice(newAspect());
        drive->setStaticDevice(true);
        return drive;
    });
}

DeviceAPI::Device* FakeDeviceFactory::createEncoderFedByEvent()
{
    return create([] { return new FakeEncoderDevice(); });
}

DeviceAPI::Device* FakeDeviceFactory::createEncoderFedByBusDevice()
{
    return create([] { return new FakeEncoderDevice(); });
}

} // namespace Fakes
