/*
 * Checks two duties of the slave container: giving slaves unique Sercos addresses, and guarding
 * the slave list while the phase control rebuilds it. For addresses, a fake factory creates slaves
 * with chosen values, the container refreshes its view of them and resolves conflicts, and the
 * result is read from the slaves themselves. For guarding, tasks take a PhysicalSlaveHold while
 * the phase control withdraws the list, changes it and returns it. A withdrawal waits for existing
 * holds and refuses new ones from other threads, so those tests run real threads, and the order of
 * flags, scopes and joins matters.
 */
#include "Os/OsFacadeIf.hpp"
#include "Sercos/Master/PhysicalSlaveHold.hpp"
#include "Sercos/Master/SercosPhysicalSlaveContainer.hpp"
#include "Sercos/Master/SercosPhysicalSlaveException.hpp"
#include "Sercos/SercosEventManager.hpp"
#include "fakes/FakeCoSeMaFacade.hpp"
#include "fakes/FakeDeviceBusAspect.hpp"
#include "fakes/FakePhysicalSlave.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "common/TestFileScope.hpp"

namespace ZV_TEST_FILE_NAMESPACE {

using Sercos::SercosAddress;
using Sercos::Master::SercosPhysicalSlaveContainer;

class ContainerTest : public ::testing::Test {
protected:
    // One slave per given address, at device indexes 0, 1, ...
    void build(const std::vector<std::uint16_t>& addresses)
    {
        // The number of slots has to be set first, because creating a slave at an index past it is
        // refused.
        container.setNumberOfPhysicalSlaves(static_cast<unsigned int>(addresses.size()));
        for (std::uint32_t index = 0; index < addresses.size(); ++index) {
            // The factory looks the address up by device index, so it is entered before the slave
            // is created.
            factory.addresses[index] = addresses[index];
            container.createAndAddPhysicalSlave(index, factory, hardware, Os::OsFacade::getOsInterface(), events);
        }
    }
    std::vector<std::uint16_t> addresses()
    {
        // Asks each slave rather than the container's own list, so it shows what was really
        // written. The order is that of creation, which build() makes equal to the device index.
        std::vector<std::uint16_t> result;
        for (auto* slave : factory.created) {
            result.push_back(slave->getTypePlate()->getBusSpecificDeviceAddress().getAsUint16());
        }
        return result;
    }

    // Declared before the container and therefore destroyed after it, so what was handed over when
    // the slaves were created outlives the container.
    Fakes::FakeCoSeMaFacade hardware;
    Sercos::SercosEventManager events;
    Fakes::FakePhysicalSlaveFactory factory;
    SercosPhysicalSlaveContainer container;
};

TEST_F(ContainerTest, ANewAddressIsTheSmallestNeitherReservedNorInUse)
{
    build({3});
    container.refreshSercosAddressesOfPhysicalSlaves();
    container.setReservedSercosAddresses({SercosAddress(1), SercosAddress(2)});
    // 1 and 2 are reserved and 3 belongs to the slave, so 4 is the first one free.
    EXPECT_EQ(container.getNewSercosAddress().getValue(), 4u);

    std::set<SercosAddress> all;
    // Reserves the full range from 1 to 511, which leaves nothing to give out; the container then
    // throws instead of returning some default.
    for (std::uint16_t address = 1; address <= 511; ++address) {
        all.insert(SercosAddress(address));
    }
    container.setReservedSercosAddresses(all);
    EXPECT_THROW(container.getNewSercosAddress(), Sercos::SercosAddressException);
}

TEST_F(ContainerTest, OfThreeSlavesSharingAnAddressTheFirstTwoMove)
{
    build({7, 7, 7});
    container.refreshSercosAddressesOfPhysicalSlaves();
    container.resolveSercosAddressConflicts();
    // The first slave moves to 1 and the second to 2. By then the third is alone on 7 and keeps
    // it.
    EXPECT_EQ(addresses(), (std::vector<std::uint16_t>{1, 2, 7}));
    EXPECT_FALSE(container.isSercosAddressInConflict(SercosAddress(7)));
}

TEST_F(ContainerTest, SlavesOnAReservedAddressStayAndAreReported)
{
    build({5, 5});
    // Once 5 is reserved, sharing it no longer makes a slave move: the conflict is left standing
    // and only logged.
    container.setReservedSercosAddresses({SercosAddress(5)});
    container.refreshSercosAddressesOfPhysicalSlaves();
    container.resolveSercosAddressConflicts();
    EXPECT_EQ(addresses(), (std::vector<std::uint16_t>{5, 5}));
    container.logConflictingSercosAddresses(); // message 46 twice, nothing changes
    EXPECT_EQ(addresses(), (std::vector<std::uint16_t>{5, 5}));
}

TEST_F(ContainerTest, AddressZeroIsLeftToTheZeroInitialisation)
{
    build({0, 0, 2});
    container.refreshSercosAddressesOfPhysicalSlaves();
    // Two slaves at 0 do not count as a conflict, so resolving leaves them alone.
    container.resolveSercosAddressConflicts();
    EXPECT_EQ(addresses(), (std::vector<std::uint16_t>{0, 0, 2}));
    // Gives each slave at 0 the smallest free address: the first gets 1, and the second gets 3
    // because 2 belongs to the third slave.
    container.initializeZeroedSercosAddresses();
    EXPECT_EQ(addresses(), (std::vector<std::uint16_t>{1, 3, 2}));
}

TEST_F(ContainerTest, AFailedWriteKeepsTheOldAddressAndTheNextSlaveIsServed)
{
    build({9, 9, 9});
    // Makes the first slave refuse its new address. The refused 1 is not used up: the second slave
    // receives it.
    factory.created[0]->failAddressWrite = true;
    container.refreshSercosAddressesOfPhysicalSlaves();
    container.resolveSercosAddressConflicts();
    // The first keeps 9, so the last still shares it with the first and moves too.
    EXPECT_EQ(addresses(), (std::vector<std::uint16_t>{9, 1, 2}));
    // The container's own list agrees with the slave: it still shows the old 9, not the address
    // that could not be written.
    EXPECT_EQ(container.getAddressesInUse()[0].getValue(), 9u);
}

TEST_F(ContainerTest, AssigningReservesTheAddressesOfDevicesIdentifiedBySercosAddress)
{
    build({0, 4});
    Fakes::FakeDeviceBusAspect device;
    device.identificationMode = DeviceAPI::AddressIdentification::ByBusSpecificAddress;
    // The configured address 1 differs from the 4 its slave has now. Assigning reserves 1 but does
    // not move that slave, so the slave at 0 has to skip 1 and gets 2.
    device.configuredBusSpecificAddress = DeviceAPI::BusSpecificDeviceAddress(1);
    factory.created[1]->setConnectedDevice(&device);
    container.assignSercosAddresses();
    EXPECT_EQ(addresses(), (std::vector<std::uint16_t>{2, 4})) << "1 is reserved for the device";
}

TEST_F(ContainerTest, LooksSlavesUpBySercosAddress)
{
    EXPECT_THROW(container.getPhysicalSlaveBySercosAddress(SercosAddress(1)),
                 Sercos::Master::SercosPhysicalSlaveException_NoSlaveAtSercosAddress);
    build({4, 6, 4});
    EXPECT_EQ(container.getPhysicalSlaveBySercosAddress(SercosAddress(6)), factory.created[1]);
    // With two slaves on 4 the single lookup throws rather than picking one; the lookup below
    // returns both, and gives an empty result for an unknown address.
    EXPECT_THROW(container.getPhysicalSlaveBySercosAddress(SercosAddress(4)),
                 Sercos::Master::SercosPhysicalSlaveException_DuplicateSercosAddressOnPhysicalSlave);
    EXPECT_EQ(container.getPhysicalSlavesWithSameSercosAddress(SercosAddress(4)).size(), 2u);
    EXPECT_TRUE(container.getPhysicalSlavesWithSameSercosAddress(SercosAddress(5)).empty());
}

TEST_F(ContainerTest, RefusesBadIndexesAndEmptiesEverySlot)
{
    build({1, 2});
    const auto& os = Os::OsFacade::getOsInterface();
    (void)os;
    EXPECT_THROW(container.createAndAddPhysicalSlave(2, factory, hardware, Os::OsFacade::getOsInterface(), events),
                 Sercos::Master::SercosPhysicalSlaveException_NoSlaveAtIndex)
        << "an index past the list is also a missing slave";
    // Index 1 is taken by build(), and an occupied slot is refused rather than overwritten.
    EXPECT_THROW(container.createAndAddPhysicalSlave(1, factory, hardware, Os::OsFacade::getOsInterface(), events),
                 Sercos::Master::SercosPhysicalSlaveException_IndexInUse);
    EXPECT_THROW(container.getPhysicalSlaveByDeviceIndex(5), Sercos::Master::SercosPhysicalSlaveException_IndexOutOfBounds);

    // The count is static and runs on across tests, so only the difference is compared.
    const int before = Fakes::FakeServiceChannelFacade::destroyed();
    container.removeAndDestroyAllPhysicalSlaves();
    EXPECT_EQ(Fakes::FakeServiceChannelFacade::destroyed(), before + 2);
    // Removing empties the slots but keeps them: there are still two, so index 0 below is a valid
    // index without a slave and not out of bounds.
    EXPECT_EQ(container.endSlave() - container.beginSlave(), 2);
    EXPECT_THROW(container.getPhysicalSlaveByDeviceIndex(0), Sercos::Master::SercosPhysicalSlaveException_NoSlaveAtIndex);
    EXPECT_THROW(container.removeAndDestroyPhysicalSlave(1), Sercos::Master::SercosPhysicalSlaveException_NoSlaveAtIndex);
    // The factory still lists raw pointers to the slaves just destroyed; they are dropped so that
    // nothing follows them.
    factory.created.clear();

    // A slave that cannot be made leaves no service channel behind.
    factory.failSlaveCreation = true;
    const int beforeFailure = Fakes::FakeServiceChannelFacade::destroyed();
    // Slot 0 is empty by now, so the exception comes from the failed creation and not from an
    // index in use. One more destroyed channel shows that it had been made before the slave and
    // was cleaned up.
    EXPECT_THROW(container.createAndAddPhysicalSlave(0, factory, hardware, Os::OsFacade::getOsInterface(), events),
                 Sercos::Master::SercosPhysicalSlaveException);
    EXPECT_EQ(Fakes::FakeServiceChannelFacade::destroyed(), beforeFailure + 1);
}

// While the phase control has withdrawn the list for a rebuild, a task finds no slave to
// hold; once the list is back it does.
TEST_F(ContainerTest, AHoldIsRefusedWhileTheListIsWithdrawnAndTakenAgainOnceItIsBack)
{
    build({1});
    {
        // The inner scope ends this hold before the withdrawal. Still standing, it would make the
        // withdrawal wait for its own thread until the time-out.
        const Sercos::Master::PhysicalSlaveHold hold(&container);
        EXPECT_TRUE(hold.isHeld());
    }
    container.withdrawPhysicalSlaves();
    {
        const Sercos::Master::PhysicalSlaveHold hold(&container);
        EXPECT_FALSE(hold.isHeld());
    }
    container.returnPhysicalSlaves();
    const Sercos::Master::PhysicalSlaveHold hold(&container);
    EXPECT_TRUE(hold.isHeld());
    EXPECT_TRUE(Sercos::Master::PhysicalSlaveHold(nullptr).isHeld()) << "without a list there is nothing to rebuild";
}

TEST_F(ContainerTest, AWithdrawalWaitsForTheLastHolderToLetGo)
{
    build({1, 2});
    std::atomic<bool> withdrawn{false};
    // Declared outside the block so that it can be joined after both holds are gone. Joining
    // inside would deadlock until the time-out, as the thread waits for those very holds.
    std::thread phaseControl;
    {
        const Sercos::Master::PhysicalSlaveHold first(&container);
        const Sercos::Master::PhysicalSlaveHold second(&container);
        phaseControl = std::thread([&] {
            container.withdrawPhysicalSlaves();
            withdrawn = true;
        });
        // Leaves the other thread time to begin its withdrawal, which must not complete while the
        // two holds stand.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        EXPECT_FALSE(withdrawn.load());
    }
    phaseControl.join();
    EXPECT_TRUE(withdrawn.load());
    // The slaves are destroyed between withdrawal and return, when no task can be holding one of
    // them.
    container.removeAndDestroyAllPhysicalSlaves();
    container.returnPhysicalSlaves();
}

// A task that holds the list and reaches a slave through a call that holds it too: that hold
// stands while a withdrawal waits for the task, which would otherwise find no slave halfway
// through its own call.
TEST_F(ContainerTest, ATaskThatHoldsTheListHoldsItAgainWhileAWithdrawalWaitsForIt)
{
    build({1});
    std::atomic<bool> withdrawn{false};
    std::thread phaseControl;
    {
        const Sercos::Master::PhysicalSlaveHold outer(&container);
        ASSERT_TRUE(outer.isHeld());
        phaseControl = std::thread([&] {
            container.withdrawPhysicalSlaves();
            withdrawn = true;
        });
        // The withdrawal is marked before it waits: a hold of another task is refused then.
        bool refusedElsewhere = false;
        // Probes from new threads, because this thread already holds the list and would be granted
        // another hold. Each probe is joined before the flag is read, so a plain bool is enough.
        // The loop ends as soon as one is refused.
        for (int i = 0; i < 2000 && !refusedElsewhere; ++i) {
            std::thread([&] { refusedElsewhere = !Sercos::Master::PhysicalSlaveHold(&container).isHeld(); }).join();
        }
        ASSERT_TRUE(refusedElsewhere) << "the withdrawal began";
        {
            const Sercos::Master::PhysicalSlaveHold inner(&container);
            EXPECT_TRUE(inner.isHeld()) << "this task holds the list already";
            // The waiting kind must be granted at once too. Waiting here would block both sides,
            // the withdrawal on the outer hold and this thread on the withdrawal.
            const Sercos::Master::PhysicalSlaveHold waiting(&container,
                                                            Sercos::Master::PhysicalSlaveHold::Withdrawn::waitsUntilBack);
            EXPECT_TRUE(waiting.isHeld()) << "nor does it wait for a withdrawal that waits for it";
        }
        EXPECT_FALSE(withdrawn.load()) << "the outer hold still stands";
    }
    phaseControl.join();
    EXPECT_TRUE(withdrawn.load());
    // The same thread is now refused, so the earlier permission came from the outer hold still
    // standing and not from the thread having held the list once.
    EXPECT_FALSE(Sercos::Master::PhysicalSlaveHold(&container).isHeld()) << "the task holds nothing any more";
    container.returnPhysicalSlaves();
}

// A hold that waits until the list is back (an abort, the let-go at a program's end) is taken
// once the phase control returns the list; given up only after longer than a withdrawal lasts.
TEST_F(ContainerTest, AHoldThatWaitsForTheListIsTakenOnceItIsBack)
{
    build({1});
    container.withdrawPhysicalSlaves();
    std::atomic<bool> returned{false};
    std::atomic<bool> heldAfterTheReturn{false};
    std::thread plcTask([&] {
        const Sercos::Master::PhysicalSlaveHold hold(&container,
                                                     Sercos::Master::PhysicalSlaveHold::Withdrawn::waitsUntilBack);
        // Both conditions go into one flag: a hold granted before the return would record false,
        // just like one that was refused.
        heldAfterTheReturn = hold.isHeld() && returned.load();
    });
    // Gives the task time to reach its wait while the list is still withdrawn.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    // Set before the list is returned, because the waiting task may run on at once and read the
    // flag.
    returned = true;
    container.returnPhysicalSlaves();
    plcTask.join();
    EXPECT_TRUE(heldAfterTheReturn.load());

    // A second container with a shorter time-out shows the other outcome: nobody returns the list,
    // so the waiting hold gives up and reports that it is not held instead of throwing.
    SercosPhysicalSlaveContainer shortWait(Os::OsFacade::getOsInterface(), 2000u);
    shortWait.withdrawPhysicalSlaves();
    EXPECT_FALSE(Sercos::Master::PhysicalSlaveHold(&shortWait, Sercos::Master::PhysicalSlaveHold::Withdrawn::waitsUntilBack)
                     .isHeld());
    shortWait.returnPhysicalSlaves();
}

// A slave held past the time-out: the list is not rebuilt (the phase-up fails instead), and
// the holders keep their slaves.
TEST_F(ContainerTest, AWithdrawalThatTimesOutGivesTheListBackAndThrows)
{
    SercosPhysicalSlaveContainer shortWait(Os::OsFacade::getOsInterface(), 2000u);
    const Sercos::Master::PhysicalSlaveHold hold(&shortWait);
    ASSERT_TRUE(hold.isHeld());
    // The hold belongs to this same thread, so it cannot be released while the call waits, and
    // only the time-out can end it.
    EXPECT_THROW(shortWait.withdrawPhysicalSlaves(), Sercos::Master::SercosPhysicalSlaveException_InUse);
    const Sercos::Master::PhysicalSlaveHold another(&shortWait);
    // Granted without a call to returnPhysicalSlaves(): the failed withdrawal has already given
    // the list back.
    EXPECT_TRUE(another.isHeld());
}

} // namespace
