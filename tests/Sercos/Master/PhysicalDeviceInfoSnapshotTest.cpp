// The frozen copies of the slaves' type plates.

#include "Sercos/Master/PhysicalDeviceInfoSnapshot.hpp"

#include "DeviceAPI/TypePlateIf.hpp"
#include "Util/Exceptions.hpp"
#include "Util/TraceCapture.hpp"
#include "fakes/FakeCoSeMaFacade.hpp"
#include "fakes/FakePhysicalSlave.hpp"
#include "fakes/FakeSercosMasterFacade.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "common/TestFileScope.hpp"

namespace ZV_TEST_FILE_NAMESPACE {

using namespace Fakes;

using Sercos::Master::PhysicalDeviceInfoSnapshot;

// The detected count is set on its own, apart from the slave objects that exist, so a test can
// make the two disagree.
class CountingHardware : public FakeCoSeMaFacade {
public:
    std::uint32_t getDetectedSlaveCount() override { return detected; }
    std::uint32_t detected = 0;
};

class SlavesMaster : public FakeSercosMasterFacade {
public:
    explicit SlavesMaster(std::uint32_t count)
    {
        // The base class holds a plain pointer to a member of this object, so the hardware lives
        // exactly as long as the master.
        hardware = &counting;
        counting.detected = count;
        for (std::uint32_t i = 0; i < count; ++i) {
            // The index counts from 0 and the address from 1: slave 0 answers to address 1, slave
            // 299 to address 300.
            slaves.push_back(std::make_unique<FakePhysicalSlave>(i, static_cast<std::uint16_t>(i + 1)));
        }
    }
    Sercos::Master::SercosPhysicalSlaveCompleteIf* getPhysicalSlave(Sercos::TopologicalAddress address) override
    {
        // Topological addresses start at 1, so address 3 reads element 2. The checked at() throws
        // std::out_of_range when that element does not exist; a plain index would be undefined
        // behaviour.
        return slaves.at(address.getValue() - 1).get();
    }

    CountingHardware counting;
    std::vector<std::unique_ptr<FakePhysicalSlave>> slaves;
};

TEST(PhysicalDeviceInfoSnapshot, NoDetectedSlaveGivesAnEmptySnapshot)
{
    SlavesMaster master(0);
    PhysicalDeviceInfoSnapshot snapshot(master);
    EXPECT_EQ(snapshot.getPhysicalSlaveCount(), 0u);
    // With nothing detected, even the lowest address lies above the count.
    EXPECT_THROW(snapshot.getTypePlateFromPhysicalSlave(Sercos::TopologicalAddress(1)),
                 Util::DataTypeException_OutOfBounds_Max);
}

TEST(PhysicalDeviceInfoSnapshot, ThreeHundredSlavesAreCutTo255Copies)
{
    SlavesMaster master(300);
    Util::Trace::Capture trace(3, Util::Trace::Severity::error);
    PhysicalDeviceInfoSnapshot snapshot(master);
    EXPECT_EQ(snapshot.getPhysicalSlaveCount(), 255u);
    EXPECT_TRUE(trace.contains(
        "CoSeMa recognized device count exceeds 255. Limit device count to 255. Provided count is: 300"));
    DeviceAPI::TypePlateIf* first = snapshot.getTypePlateFromPhysicalSlave(Sercos::TopologicalAddress(1));
    DeviceAPI::TypePlateIf* last = snapshot.getTypePlateFromPhysicalSlave(Sercos::TopologicalAddress(255));
    EXPECT_EQ(first->getBusSpecificDeviceAddress().getAsUint16(), 1);
    EXPECT_EQ(last->getBusSpecificDeviceAddress().getAsUint16(), 255);
    EXPECT_NE(first, master.slaves[0]->getTypePlate()) << "a copy, not the slave's own plate";
    // The copy stays as it was when the slave's plate changes.
    master.slaves[0]->setAddress(77);
    EXPECT_EQ(first->getBusSpecificDeviceAddress().getAsUint16(), 1);
    // The master does have a slave 256, but the snapshot stopped at 255, so the limit comes from
    // the copies held and not from the ring.
    EXPECT_THROW(snapshot.getTypePlateFromPhysicalSlave(Sercos::TopologicalAddress(256)),
                 Util::DataTypeException_OutOfBounds_Max);
}

TEST(PhysicalDeviceInfoSnapshot, AnAddressAboveTheCountIsRefused)
{
    SlavesMaster master(2);
    PhysicalDeviceInfoSnapshot snapshot(master);
    EXPECT_NE(snapshot.getTypePlateFromPhysicalSlave(Sercos::TopologicalAddress(2)), nullptr);
    // The count itself is the last valid address: with two slaves 2 is answered and 3 refused.
    EXPECT_THROW(snapshot.getTypePlateFromPhysicalSlave(Sercos::TopologicalAddress(3)),
                 Util::DataTypeException_OutOfBounds_Max);
}

TEST(PhysicalDeviceInfoSnapshot, AMissingSlaveLeavesTheConstructorAndLeaksNoCopy)
{
    SlavesMaster master(3);
    // The hardware still reports 3 while two objects remain, so fetching address 3 throws from
    // at(2) after two slaves could be fetched, and the exception has to come out of the
    // constructor.
    master.slaves.pop_back(); // detected, but no slave object
    EXPECT_ANY_THROW(PhysicalDeviceInfoSnapshot snapshot(master));
}

} // namespace
