#pragma once

#include "DeviceAPI/BusDevice.hpp"
#include "DeviceAPI/DeviceFactoryIf.hpp"
#include "fakes/FakeDeviceBusAspect.hpp"
#include "fakes/FakeMotionAspect.hpp"

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

namespace Fakes {

// A drive as the device layer sees it: a bus device of type 2 with cyclic control and a
// motion aspect. controlDevice counts, and throws while throwOnControl is set.
class FakeDriveDevice : public DeviceAPI::BusDevice {
public:
    explicit FakeDriveDevice(DeviceAPI::DeviceBusAspectIf* aspect);

    std::int32_t getType() const override { return Drive; }
    void controlDevice(DeviceAPI::ReadingSpan span, std::uint32_t cycleNumber) override;
    void resetDeviceControl() override { ++resetDeviceControlCalls; }
    // Counts, and throws while throwOnResetCold is set.
    void reactOnPlcResetCold() override;

    FakeMotionAspect& motion() { return *motion_; }

    std::atomic<unsigned int> controlDeviceCalls{0};
    std::atomic<unsigned int> resetDeviceControlCalls{0};
    std::atomic<unsigned int> resetColdCalls{0};
    std::atomic<bool> throwOnControl{false};
    std::atomic<bool> throwOnResetCold{false};

private:
    std::unique_ptr<FakeMotionAspect> motion_;
};

// An encoder as the device layer sees it: a device without a bus, of type 3, with a
// motion aspect.
class FakeEncoderDevice : public DeviceAPI::Device {
public:
    FakeEncoderDevice();

    std::int32_t getType() const override { return Encoder; }
    void resetDeviceControl() override {}
    void reactOnPlcResetCold() override {}

    FakeMotionAspect& motion() { return *motion_; }

private:
    std::unique_ptr<FakeMotionAspect> motion_;
};

// Builds the fake devices: plain bus devices, safety logic controllers, drives (static on
// request) and encoders, each bus device over a new FakeDeviceBusAspect. A test can make
// the next creations fail (throw a device-layer exception) or return null. Several tasks
// may create at once.
class FakeDeviceFactory : public DeviceAPI::DeviceFactoryIf {
public:
    DeviceAPI::Device* createBusDevice() override;
    DeviceAPI::Device* createBusSafeLogicController() override;
    DeviceAPI::Device* createBusDrive() override;
    DeviceAPI::Device* createStaticBusDrive() override;
    DeviceAPI::Device* createEncoderFedByEvent() override;
    DeviceAPI::Device* createEncoderFedByBusDevice() override;

    bool throwOnCreate = false;
    bool returnNull = false;
    // New bus aspects offer the openSAFETY side.
    bool withOpenSafety = false;
    // What it built, in order; the device manager owns them.
    std::vector<DeviceAPI::Device*> created;
    std::atomic<unsigned int> creations{0};

private:
    template <typename Build>
    DeviceAPI::Device* create(Build build);
    FakeDeviceBusAspect* newAspect() const;

    std::mutex mutex_;
};

} // namespace Fakes
