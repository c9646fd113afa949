// Drives built by the device factory with the master core's own connection manager, on the
// simulated ring: a creation that fails, wherever it fails, leaves the manager as it was.

#include "DeviceAPI/BusAspectIf.hpp"
#include "DeviceAPI/Device.hpp"
#include "DeviceAPI/DeviceFactory.hpp"
#include "DeviceAPI/SercosAspectFactory.hpp"
#include "Os/OsFacadeIf.hpp"
#include "Sercos/ConnectionConfigurationIDNList.hpp"
#include "Sercos/Master/ConnectionEstablisher.hpp"
#include "Sercos/Master/MasterOnRingTestSupport.hpp"
#include "Util/IdDistributor.hpp"
#include "common/AllocationCounter.hpp"
#include "fakes/FakeCdsEventManager.hpp"

#include <gtest/gtest.h>

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "common/TestFileScope.hpp"

namespace ZV_TEST_FILE_NAMESPACE {

using Sercos::Master::Connection;
using Sercos::Master::ConnectionManager;
using Sercos::Master::ConnectionPartner;

// The ring's first slave has a device with its connections; the drives are built beside it.
class DriveCreationOnRing : public MasterOnRing::MasterOnRingFixture {
protected:
    DriveCreationOnRing()
    {
        install("ring cycle=1ms clock=manual\ndrive address=1\ndrive address=2\n");
        buildMaster();
        upToPhase2();
        mapDrive(addDevice(1));
        aspects = std::make_unique<DeviceAPI::SercosAspectFactory>(*master, os);
        factory = std::make_unique<DeviceAPI::DeviceFactory>(os, eventManager, ids, *aspects);
    }

    // Every connection with its ends and their establishers, each end's device asked for its
    // working mode and each end's list for its length, as the phase control asks them.
    std::vector<const void*> connectionsAndEnds()
    {
        std::vector<const void*> walked;
        for (Connection* connection : manager().getConnections()) {
            walked.push_back(connection);
            std::vector<const ConnectionPartner*> ends{connection->getProducer()};
            ends.insert(ends.end(), connection->getConsumers().begin(), connection->getConsumers().end());
            for (const ConnectionPartner* end : ends) {
                walked.push_back(end);
                walked.push_back(&end->getEstablisher());
                (void)end->getConnectionIdnList()->getTotalDataLength();
                if (!end->isSercosMaster()) {
                    DeviceAPI::BusAspectIf* const device = end->getDevice();
                    walked.push_back(device);
                    if (device != nullptr) {
                        (void)device->getCurrentWorkingMode();
                    }
                }
            }
        }
        return walked;
    }

    DeviceAPI::Device* create(bool isStatic)
    {
        return isStatic ? factory->createStaticBusDrive() : factory->createBusDrive();
    }

    Os::OsFacadeIf& os = Os::OsFacade::getOsInterface();
    ::testing::NiceMock<Fakes::FakeCdsEventManager> eventManager;
    Util::IdDistributor ids{os, 1, 10};
    // Built once the master stands.
    std::unique_ptr<DeviceAPI::SercosAspectFactory> aspects;
    std::unique_ptr<DeviceAPI::DeviceFactory> factory;
};

// Every allocation of the creation made to fail in turn, then the bus made to enter CP2 at
// every allocation in turn (the phase task refusing changes from then on, as its activation
// does): each creation that fails leaves every connection and end as they were, with no end
// naming a half-built drive. A drive that is built takes its two connections with it when
// it goes, whatever the phase.
TEST_F(DriveCreationOnRing, ADriveWhoseCreationFailsAtAnyStepLeavesTheConnectionsAsTheyWere)
{
    const auto enterCp2 = [](void* manager) { static_cast<ConnectionManager*>(manager)->disallowModification(); };
    for (const bool isStatic : {false, true}) {
        for (const bool refusedByThePhase : {false, true}) {
            SCOPED_TRACE(std::string(isStatic ? "a static drive" : "a drive") +
                         (refusedByThePhase ? ", the bus entering CP2" : ", an allocation failing"));
            manager().allowModification();
            const std::vector<const void*> before = connectionsAndEnds();
            ASSERT_EQ(manager().getConnectionsCount(), 2u);
            std::size_t failures = 0;
            for (std::size_t step = 1;; ++step) {
                manager().allowModification();
                std::unique_ptr<DeviceAPI::Device> drive;
                bool sprung = false;
                {
                    // Without an action the allocation fails.
                    const TestSupport::AllocationTrap trap(step, refusedByThePhase ? +enterCp2 : nullptr,
                                                           &manager());
                    try {
                        drive.reset(create(isStatic));
                    } catch (...) {
                    }
                    sprung = trap.sprung();
                }
                if (drive) {
                    EXPECT_EQ(manager().getConnectionsCount(), 4u) << "step " << step;
                    drive.reset();
                    EXPECT_EQ(connectionsAndEnds(), before) << "a built drive gone, step " << step;
                    if (!sprung) {
                        break;
                    }
                    continue;
                }
                ++failures;
                EXPECT_EQ(connectionsAndEnds(), before) << "the creation failed at step " << step;
                if (::testing::Test::HasFailure()) {
                    return;
                }
            }
            EXPECT_GT(failures, 10u);
        }
    }
}

} // namespace ZV_TEST_FILE_NAMESPACE
