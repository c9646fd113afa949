#pragma once

// The device facade over the real manager and bus parameter list, with fake devices (or
// the real factory with fake aspects), a fake bus master and the master's diagnostic
// logger, as the module's assembly builds it.

#include "DeviceAPI/BusParameterList.hpp"
#include "DeviceAPI/DeviceApiException.hpp"
#include "DeviceAPI/DeviceFacade.hpp"
#include "DeviceAPI/DeviceLockGuard.hpp"
#include "DeviceAPI/DeviceManager.hpp"
#include "Diagnostic/DiagnosticLogger.hpp"
#include "Diagnostic/DiagnosticPublisher.hpp"
#include "Os/OsFacadeIf.hpp"
#include "Os/testing/OsTestHooks.hpp"
#include "fakes/FakeBusMaster.hpp"
#include "fakes/FakeDeviceBusAspect.hpp"
#include "fakes/FakeDeviceFactory.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <ostream>
#include <string>

namespace DeviceFacadeTest {

constexpr int DeviceTrace = 4;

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

// The facade and what it stands on, around the device factory the test chooses.
class FacadeUnderTest {
public:
    explicit FacadeUnderTest(DeviceAPI::DeviceFactoryIf& factory)
        : manager(factory, os), facade(busMaster, os, &manager, &masterLogger, &parameterList)
    {
    }

    // One motion cycle as far as the device layer is concerned.
    void cycle()
    {
        ++cycleNumber;
        const auto span = DeviceAPI::ReadingSpan::ofCycles(cycleNumber, 0.001);
        facade.updateOrDeleteDeviceObjects(span, cycleNumber, span);
        facade.controlDeviceObjects(span, cycleNumber);
    }

    DeviceAPI::Device& device(std::uint32_t handle)
    {
        for (auto position = manager.beginDevice(); position != manager.endDevice(); ++position) {
            if (position->first == handle) {
                return *position->second;
            }
        }
        throw std::out_of_range("no such device");
    }

    Fakes::FakeDeviceBusAspect& aspect(std::uint32_t handle)
    {
        return dynamic_cast<Fakes::FakeDeviceBusAspect&>(*device(handle).getBusAspect());
    }

    bool isRegistered(std::uint32_t handle)
    {
        DeviceAPI::DeviceLockGuard lock(manager);
        bool found = false;
        for (auto position = manager.beginDevice(); position != manager.endDevice(); ++position) {
            found = found || position->first == handle;
        }
        lock.release();
        return found;
    }

    Os::OsFacadeIf& os = Os::OsFacade::getOsInterface();
    Fakes::FakeBusMaster busMaster;
    Diagnostic::DiagnosticPublisher masterPublisher;
    Diagnostic::DiagnosticLogger masterLogger{&masterPublisher};
    DeviceAPI::BusParameterList parameterList{os};
    DeviceAPI::DeviceManager manager;
    DeviceAPI::DeviceFacade facade;
    std::uint32_t cycleNumber = 0;
};

} // namespace DeviceFacadeTest
