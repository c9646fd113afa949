#pragma once

// The motion kernel component as the kernel facade driver's PLC sees it: the runtime's
// table of its externals, with the module's wrapper behind it built over the driver's
// kernel. Shared by the driver's files that call externals.

#include "RefValueChain/KernelFacadeDriver.hpp"

#include "Cds/ZavudeVivuruFunctionWrapper.hpp"
#include "DeviceAPI/DeviceApiException.hpp"
#include "GeneratedSources/Cds/Components/ZavudeVivuru/ZavudeVivuruComponent.hpp"
#include "GeneratedSources/Cds/Components/ZavudeVivuru/ZavudeVivuruDep.hpp"
#include "GeneratedSources/Cds/Components/ZavudeVivuru/ZavudeVivuruTestHooks.hpp"
#include "Runtime/ComponentManager.hpp"
#include "Sercos/Master/PhaseNumerical.hpp"
#include "fakes/FakeDeviceFacade.hpp"
#include "fakes/FakeSercosMasterFacade.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace KernelDriver {

namespace Component = Cds::Components::ZavudeVivuru;

// The PLC's view of the motion kernel component: the runtime's table of its externals,
// and the module behind it built over the driver's kernel.
struct KernelFacadeDriver::Externals {
    explicit Externals(RefValueChain::RefValueChainFacadeIf& kernel) : wrapper(kernel, devices, master)
    {
        // No device layer here: every device handle is unknown to it.
        ON_CALL(devices, getAxisSpecificDeviceByHandle(::testing::_))
            .WillByDefault(::testing::Throw(DeviceAPI::DeviceApiException_InvalidDeviceHandle("unknown device")));
        master.actualPhase.store(Sercos::Master::PhaseNumerical::Cp4);
        previous = Component::testing::installWrapper(&wrapper);
        table.registerTable(Component::externals().data(), Component::Traits::ComponentId);
    }
    ~Externals() { Component::testing::installWrapper(previous); }

    template <typename Record>
    void call(const char* name, std::uint32_t hash, Record* record)
    {
        PFEXTERNAL const function = table.find(name, hash);
        ASSERT_NE(function, nullptr) << name << " is not in the runtime's table";
        function(record);
    }

    ::testing::NiceMock<Fakes::FakeDeviceFacade> devices;
    Fakes::FakeSercosMasterFacade master;
    Cds::ZavudeVivuruFunctionWrapper wrapper;
    Cds::ZavudeVivuruFunctionWrapper* previous = nullptr;
    Runtime::FunctionTable table;
};

} // namespace KernelDriver
