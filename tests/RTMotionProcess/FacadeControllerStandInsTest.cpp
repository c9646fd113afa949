// The stand-ins of the system assembly: the offline bus master over the simulated ring
// and the real motion task, cycle and cycle interrupt; the aspect factory that refuses;
// the event bridge without a runtime.

#include "RTMotionProcess/FacadeControllerStandIns.hpp"

#include "DeviceAPI/BusParameterList.hpp"
#include "Os/testing/OsTestHooks.hpp"
#include "RTMotionProcess/FacadeController.hpp"
#include "RTMotionProcess/MotionTaskIf.hpp"
#include "Sercos/Master/SercosInterruptIf.hpp"
#include "SercosHw/CoSeMaException.hpp"
#include "SercosHw/testing/SercosHwTestHooks.hpp"
#include "SercosSim/Topology.hpp"
#include "fakes/FakeRefValueChainFacade.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <thread>

#include "common/TestFileScope.hpp"

namespace ZV_TEST_FILE_NAMESPACE {

using namespace std::chrono_literals;
using ::testing::_;
using ::testing::NiceMock;
using RTMotionProcess::OfflineSercosMaster;
using PhaseNumerical = Sercos::Master::PhaseNumerical;

// Turns the outcome of a call into text, so that one EXPECT_EQ checks both that it threw and with
// which message. Only Util::Exception and its subclasses are caught; anything else escapes and
// fails the calling test.
std::string failureOf(const std::function<void()>& call)
{
    try {
        call();
    } catch (const Util::Exception& e) {
        return e.what();
    }
    return "nothing thrown";
}

// Has to run before a master is constructed; the fixture constructor sees to that for its tests.
void installSimulatedRing()
{
    SercosSim::Topology topology = SercosSim::Topology::defaultTopology();
    // Only the clock mode departs from the default topology.
    topology.clock = SercosSim::ClockMode::masterDriven;
    Sercos::Master::CoSeMa::testing::installRing(topology);
}

// Holds the collaborators handed to each master. A master created in a test body is destroyed
// before these members, so the kernel whose address it keeps outlives it.
class OfflineSercosMasterTest : public ::testing::Test {
protected:
    OfflineSercosMasterTest() { installSimulatedRing(); }

    // NiceMock keeps calls without an expectation quiet, which matters once the motion task calls
    // the kernel repeatedly.
    NiceMock<Fakes::FakeRefValueChainFacade> kernel;
    Sercos::SercosEventManager sercosEvents;
    RTMotionProcess::RealTimeMotionEventManager realTimeEvents;
    Cds::CoDeSysFacade plcTrigger;
};

TEST_F(OfflineSercosMasterTest, IsAnOfflineNrtMasterWithTheCyclesParts)
{
    RTMotionProcess::MotionCycleIf* handedToKernel = nullptr;
    // Set before the master exists because the constructor itself makes this call. WillOnce also
    // fails the test if the cycle is handed over twice.
    EXPECT_CALL(kernel, setMotionCycle(_)).WillOnce(::testing::SaveArg<0>(&handedToKernel));
    OfflineSercosMaster master(kernel, sercosEvents, realTimeEvents, plcTrigger);
    EXPECT_NE(handedToKernel, nullptr);

    EXPECT_TRUE(master.isBusOffline());
    EXPECT_FALSE(master.isBusCommunicationInOperational());
    EXPECT_FALSE(master.isBusCommunicationAboutToTerminate());
    EXPECT_EQ(master.getActualPhase(), PhaseNumerical::Nrt);
    EXPECT_EQ(master.getDesiredPhase(), PhaseNumerical::Nrt);
    EXPECT_EQ(master.getHighestReachedPhase(), PhaseNumerical::Nrt);
    EXPECT_TRUE(master.runInEconomicModusDuringNonOperational()) << "as in NRT";
    master.setEconomicModusInNonOperational(false);
    EXPECT_FALSE(master.runInEconomicModusDuringNonOperational());
    // Asking for the phase the master is already in is accepted, while a request for Cp4 is
    // refused with an exception.
    EXPECT_NO_THROW(master.setDesiredPhase(PhaseNumerical::Nrt));
    EXPECT_EQ(failureOf([&] { master.setDesiredPhase(PhaseNumerical::Cp4); }), "no bus master");

    EXPECT_NE(master.getCoSeMaFacade(), nullptr);
    EXPECT_NE(master.getAttachedSercosInterupt(), nullptr);
    EXPECT_NE(master.getMotionTaskUserApi(), nullptr);
    EXPECT_NE(master.getDiagLogger(), nullptr);
    EXPECT_EQ(master.getRefValueChainFacade(), &kernel);
    EXPECT_EQ(master.getServiceChannelFacadeManager(), nullptr);
    EXPECT_EQ(master.getPhysicalSlaveContainer(), nullptr);
    EXPECT_EQ(master.getCycleCounter(), 0u);
    EXPECT_EQ(master.getPhaseChangeErrorNumber(), 0);
    EXPECT_EQ(master.getNatRuleTCPAsString(), "");
    ASSERT_NE(master.getMotionBus(), nullptr);
    EXPECT_TRUE(master.getMotionBus()->isInOperationState()) << "axes run as on the controller's own bus";
    EXPECT_FALSE(master.getMotionBus()->isAboutToEndOperation());
    EXPECT_NO_THROW(master.checkForReadAtError());
    // The two calls pin the upper bound of the address: 511 is still accepted, 512 is the first
    // value refused.
    EXPECT_NO_THROW(master.printLogMessagesForPhysicalSlaveswithSameBusAddress(511));
    EXPECT_EQ(failureOf([&] { master.printLogMessagesForPhysicalSlaveswithSameBusAddress(512); }),
              "Sercos address out of bounds");

    // The lambdas only capture the master by reference; nothing runs until the loop below calls
    // them, and each must fail with the same message.
    const std::function<void()> refused[] = {
        [&] { master.getPhysicalSlave(Sercos::TopologicalAddress(1)); },
        [&] { master.getPhysicalSlavesWithSameSercosAddress(Sercos::SercosAddress(1)); },
        [&] { master.createPhysicalDeviceInfoSnapshotInPhase2(); },
        [&] { master.readSVCResult(Sercos::TopologicalAddress(1), 1); },
        [&] { master.setPhaseChangeError(); },
        [&] { master.getStartTimeCP2(); },
    };
    for (const auto& call : refused) {
        EXPECT_EQ(failureOf(call), "no bus master");
    }
}

// As the first phase step and CP3 on a simulated bus: the motion task runs, on the
// simulated time base, with the violation logger on; destruction stops it first.
TEST_F(OfflineSercosMasterTest, StartingTheStateMachineRunsTheMotionTaskOnTheSimulatedBase)
{
    // Held by pointer so that the test can destroy the master at a chosen point, while the kernel
    // and event managers are still alive.
    auto master = std::make_unique<OfflineSercosMaster>(kernel, sercosEvents, realTimeEvents, plcTrigger);
    master->setEconomicModusInNonOperational(false);
    // The expectation must be in place before the task starts, since calls may then come from
    // another thread. The number of cycles varies from run to run, hence only a lower limit.
    EXPECT_CALL(kernel, updateCycleTime()).Times(::testing::AtLeast(1));
    master->startStateMachineTask();
    master->startStateMachineTask(); // already running: nothing more
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    // Polls until 20 cycles have passed or 10 seconds are over. Leaving by the deadline is not an
    // error in itself; the check after the loop tells the two apart.
    while (master->getCycleCounter() < 20 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(1ms);
    }
    EXPECT_GE(master->getCycleCounter(), 20u);
    EXPECT_TRUE(master->getAttachedSercosInterupt()->isSercosSimulated());
    EXPECT_EQ(master->getAttachedSercosInterupt()->getSercosCycleTime(), 1000000u);

    std::ostringstream text;
    master->show(text);
    // Searching backwards from position 0 can match only at the very start, so a result of 0 means
    // the text begins with this heading.
    EXPECT_EQ(text.str().rfind("MotionTask::Show\n", 0), 0u) << text.str();
    master.reset(); // returns once the task's cycle has ended
}

TEST_F(OfflineSercosMasterTest, ABusyHardwareLeavesNothingBuilt)
{
    // Holding this master keeps the hardware occupied, which makes the constructor below throw.
    std::unique_ptr<Sercos::Master::CoSeMa::CoSeMaMaster> other(
        Sercos::Master::CoSeMa::SercosHWManagerFacade::Instance().createMaster());
    // Counted after the other master is created, so that its own sync objects belong to the
    // baseline.
    const std::size_t before = Os::testing::liveSyncObjectCount();
    EXPECT_THROW({ OfflineSercosMaster refused(kernel, sercosEvents, realTimeEvents, plcTrigger); },
                 Sercos::Master::CoSeMa::CoSeMaException);
    // A constructor that throws never gets its own destructor run; only finished members and bases
    // are cleaned up. An equal count shows that no sync object was left behind on that path.
    EXPECT_EQ(Os::testing::liveSyncObjectCount(), before);
    // Once the hardware is released, the same arguments succeed, so the failed attempt did not
    // keep it occupied.
    other.reset();
    OfflineSercosMaster master(kernel, sercosEvents, realTimeEvents, plcTrigger);
    EXPECT_NE(master.getCoSeMaFacade(), nullptr);
}

TEST(RefusingBusAspectFactory, RefusesEveryAspectWithMinus17)
{
    RTMotionProcess::RefusingBusAspectFactory factory;
    // Pairs each call with the message expected from it, which is the name of the refused method.
    const std::pair<std::function<void()>, std::string> cases[] = {
        {[&] { factory.createDeviceBusAspect(); }, "createDeviceBusAspect"},
        {[&] { factory.createDriveBusAspect(); }, "createDriveBusAspect"},
        {[&] { factory.createSafeLogicalBusAspect(); }, "createSafeLogicalBusAspect"},
    };
    for (const auto& [call, text] : cases) {
        try {
            call();
            ADD_FAILURE() << text << " was not refused";
        } catch (const DeviceAPI::DeviceApiException& e) {
            EXPECT_EQ(e.getResultCode(), -17);
            EXPECT_EQ(std::string(e.what()), text);
        }
    }
    DeviceAPI::BusParameterList list(Os::OsFacade::getOsInterface());
    factory.initBusParameterList(&list);
    // The pointer itself must come back, not a copy of the list.
    EXPECT_EQ(factory.getBusParameterList(), &list);
}

TEST(EventBridgeWithoutRuntime, HandsOutDistinctHandlesAndPostsReachNobody)
{
    RTMotionProcess::EventBridgeWithoutRuntime bridge;
    // A set drops duplicates, so ten entries at the end prove ten different handles. As each
    // handle is deleted before the next is created, a bridge that reused a freed address would
    // fail here too.
    std::set<void*> handles;
    for (unsigned int id = 1; id <= 10; ++id) {
        void* handle = bridge.IEventCreate(id, 0x2005);
        EXPECT_NE(handle, nullptr);
        handles.insert(handle);
        // The 7 is a marker: it must still be there after the post, showing that the bridge did
        // not write to the record.
        int record = 7;
        bridge.IEventPost(handle, id, 0x2005, 0, &record);
        EXPECT_EQ(record, 7);
        bridge.IEventClose(handle);
        bridge.IEventDelete(handle);
    }
    EXPECT_EQ(handles.size(), 10u);
}

TEST(FacadeControllerParameters, ThePredefinedEntriesAreHandlesZeroTo76)
{
    DeviceAPI::BusParameterList list(Os::OsFacade::getOsInterface());
    FacadeController::reservePredefinedBusParameters(list);
    // Creating an entry returns the lowest handle not yet taken by the reservation: with 0 to 76
    // filled, that is 77.
    EXPECT_EQ(static_cast<unsigned int>(list.createEntryInBusParameterList()), 77u);

    DeviceAPI::BusParameterList used(Os::OsFacade::getOsInterface());
    // The list now has an entry of its own, so the reservation must throw instead of numbering the
    // predefined entries from 1.
    used.createEntryInBusParameterList();
    try {
        FacadeController::reservePredefinedBusParameters(used);
        ADD_FAILURE() << "a used list was taken";
    } catch (const DeviceAPI::DeviceApiException& e) {
        // Both code and text are compared, so another DeviceApiException from the same call would
        // not pass as this refusal.
        EXPECT_EQ(e.getResultCode(), DeviceAPI::DeviceApiResult::InvalidHandle);
        EXPECT_STREQ(e.what(), "List entry that is required for predefined parameters is already in use");
    }
}

} // namespace
