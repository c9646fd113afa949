#pragma once

// The PLC application calling an external, as the test sets it.

#include "Cds/PlcCallerIf.hpp"

#include <atomic>

namespace Fakes {

class FakePlcCaller final : public Cds::PlcCallerIf {
public:
    explicit FakePlcCaller(DeviceAPI::PlcApplicationId calling = DeviceAPI::UnknownPlcApplication)
        : application(calling)
    {
    }

    DeviceAPI::PlcApplicationId callingApplication() const noexcept override { return application.load(); }

    std::atomic<DeviceAPI::PlcApplicationId> application;
};

} // namespace Fakes
