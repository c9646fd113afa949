#pragma once

// What the tests that build the kernel facade share: the collaborators it is built with,
// and the whole kernel with its own factories, ready to cycle.

#include "Os/OsFacadeIf.hpp"
#include "RefValueChain/RefValueChainFacade.hpp"
#include "Util/IdDistributor.hpp"
#include "fakes/FakeBus.hpp"
#include "fakes/FakeCdsEventManager.hpp"

#include <gmock/gmock.h>

#include <cstdint>
#include <memory>

namespace KernelTest {

// The OS, the runtime's event manager, the pool of event ids, and the two buses the axes
// may run on (both in their operation state).
struct KernelCollaborators {
    KernelCollaborators() = default;
    // With an OS of the test's own (it must outlive the kernel).
    explicit KernelCollaborators(Os::OsFacadeIf& osOfTheTest) : os(osOfTheTest) {}

    Os::OsFacadeIf& os = Os::OsFacade::getOsInterface();
    ::testing::NiceMock<Fakes::FakeCdsEventManager> events;
    Util::IdDistributor ids{os, 1, 1000};
    Fakes::FakeBus bus;
    Fakes::FakeBus localBus;
};

// The kernel with the factories it builds itself, initialised for both buses; each cycle()
// is one motion cycle of 1 ms.
struct Kernel : KernelCollaborators {
    Kernel()
        : facadeIf(RefValueChain::RefValueChainFacade::createInstance(os, events, ids)),
          facade(dynamic_cast<RefValueChain::RefValueChainFacade&>(*facadeIf))
    {
        facade.initStep2(&bus, &localBus);
    }
    explicit Kernel(Os::OsFacadeIf& osOfTheTest)
        : KernelCollaborators(osOfTheTest),
          facadeIf(RefValueChain::RefValueChainFacade::createInstance(os, events, ids)),
          facade(dynamic_cast<RefValueChain::RefValueChainFacade&>(*facadeIf))
    {
        facade.initStep2(&bus, &localBus);
    }
    Kernel(const Kernel&) = delete;
    Kernel& operator=(const Kernel&) = delete;

    void cycle() { facade.performCyclicCalculation(0.001, ++cycleNumber); }

    std::unique_ptr<RefValueChain::RefValueChainFacadeIf> facadeIf;
    RefValueChain::RefValueChainFacade& facade;
    std::uint32_t cycleNumber = 0;
};

} // namespace KernelTest
