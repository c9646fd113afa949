#pragma once

// A bus drive over the fake drive bus aspect, built as the device factory builds it, and
// cycled as the motion cycle cycles it: the update walk (the fake's plant answers), then
// the control walk.

#include "DeviceAPI/DeviceApiException.hpp"
#include "DeviceAPI/Drives/BusDrive.hpp"
#include "DeviceAPI/Drives/DriveMotionAspect.hpp"
#include "Os/OsFacadeIf.hpp"
#include "fakes/FakeDriveBusAspect.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <ostream>
#include <string>

namespace DriveTest {

struct Failure {
    std::int32_t code;
    std::string text;
    bool operator==(const Failure&) const = default;
};

inline std::ostream& operator<<(std::ostream& os, const Failure& f)
{
    return os << f.code << " \"" << f.text << "\"";
}

inline Failure failureOf(const std::function<void()>& call)
{
    try {
        call();
    } catch (const DeviceAPI::DeviceApiException& e) {
        return {e.getResultCode(), e.what()};
    } catch (const Util::Exception& e) {
        return {0, e.what()};
    }
    return {0, "nothing thrown"};
}

class DriveUnderTest {
public:
    static constexpr double CycleTime = 0.001;

    // Mapped: the cyclic data exists (the factory maps it at creation). Real: working
    // mode 1, as after the bus's phase 2.
    explicit DriveUnderTest(bool mapped = true, bool real = true)
    {
        drive.init(new DeviceAPI::Drives::DriveMotionAspect(drive, os));
        if (mapped) {
            aspect.mapDefaultBusParameters();
        }
        if (real) {
            drive.adaptWorkingMode();
        }
    }

    void cycle()
    {
        ++cycleNumber;
        drive.updateDeviceStatus(DeviceAPI::ReadingSpan::ofCycles(1, CycleTime), cycleNumber);
        drive.controlDevice(DeviceAPI::ReadingSpan::ofCycles(1, CycleTime), cycleNumber);
    }
    void cycles(int count)
    {
        for (int i = 0; i < count; ++i) {
            cycle();
        }
    }
    // Enables the drive and cycles until it reports enabled; the cycles it took.
    int enable(int maxCycles = 10)
    {
        drive.enable(true);
        for (int i = 1; i <= maxCycles; ++i) {
            cycle();
            if (drive.isEnabled()) {
                return i;
            }
        }
        return -1;
    }

    Os::OsFacadeIf& os = Os::OsFacade::getOsInterface();
    Fakes::FakeDriveBusAspect& aspect = *new Fakes::FakeDriveBusAspect();
    DeviceAPI::Drives::BusDrive drive{os, &aspect};
    std::uint32_t cycleNumber = 0;
};

} // namespace DriveTest
