#include "DeviceAPI/DeviceFacadeTestSupport.hpp"
#include "DeviceAPI/IPlcPlatformWrapper.hpp"
#include "Diagnostic/DiagnosticLogger.hpp"
#include "Diagnostic/DiagnosticPublisher.hpp"
#include "Sercos/Master/MasterOnRingTestSupport.hpp"
#include "Sercos/Master/Phase2.hpp"
#include "Sercos/Master/PhysicalDeviceInfoSnapshotIf.hpp"
#include "Sercos/Master/PhysicalSlaveHold.hpp"
#include "Sercos/Master/SercosMasterStateMachine.hpp"
#include "Sercos/Master/ServiceChannelFacadeManager.hpp"
#include "Sercos/Master/SercosPhysicalSlaveException.hpp"
#include "Sercos/Master/SercosStateLed.hpp"
#include "SercosHw/SercosHWManagerFacade.hpp"
#include "common/HeldCall.hpp"
#include "common/TestWaits.hpp"
#include "fakes/FakeDeviceFactory.hpp"
#include "fakes/FakePhysicalSlave.hpp"
#include "fakes/FakeServiceChannelFacadeManager.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "common/TestFileScope.hpp"

namespace ZV_TEST_FILE_NAMESPACE {

using Element = DeviceAPI::BusParameterElement;
using Sercos::Master::PhaseNumerical;

// Where a task stops inside a slave's service channel until the test lets it go on.
class Gate {
public:
    void pass()
    {
        std::unique_lock<std::mutex> guard(lock_);
        inside_ = true;
        changed_.notify_all();
        changed_.wait(guard, [this] { return open_; });
        destroyedOnLeaving = Fakes::FakeServiceChannelFacade::destroyed();
    }
    void waitUntilInside()
    {
        std::unique_lock<std::mutex> guard(lock_);
        changed_.wait(guard, [this] { return inside_; });
    }
    void open()
    {
        {
            std::lock_guard<std::mutex> guard(lock_);
            open_ = true;
        }
        changed_.notify_all();
    }

    // The channels destroyed when the task went on.
    int destroyedOnLeaving = -1;

private:
    std::mutex lock_;
    std::condition_variable changed_;
    bool inside_ = false;
    bool open_ = false;
};

class FacadeTest : public MasterOnRing::MasterOnRingFixture {
protected:
    // Two fake slaves in the master's own container: their service channels answer 298.
    void addFakeSlaves()
    {
        container().setNumberOfPhysicalSlaves(2);
        for (std::uint32_t index = 0; index < 2; ++index) {
            container().createAndAddPhysicalSlave(index, fakeSlaves, hw(), Os::OsFacade::getOsInterface(), events);
        }
    }
    Fakes::FakeServiceChannelFacade& channel(std::uint32_t index)
    {
        return dynamic_cast<Fakes::FakeServiceChannelFacade&>(fakeSlaves.created.at(index)->getServiceChannelFacade());
    }
    // The device layer over fake devices, as the module's assembly hands it to the master.
    void addDeviceLayer() { master->setDeviceFacade(&devices.facade); }
    // A new device of the device layer bound to the fake slave, as the phase control binds
    // it; the phase control's let-go unbinds it again.
    std::uint32_t bindNewDevice(std::uint32_t slaveIndex)
    {
        const std::uint32_t handle = devices.facade.createBusDeviceAndReturnHandle();
        Fakes::FakeDeviceBusAspect& aspect = devices.aspect(handle);
        Fakes::FakePhysicalSlave* const slave = fakeSlaves.created.at(slaveIndex);
        aspect.onDisconnect = [slave] { slave->disconnectDevice(); };
        aspect.physicalSlaveConnectionState = DeviceAPI::BusAspectIf::PhysicalSlaveConnected;
        slave->setConnectedDevice(&aspect);
        return handle;
    }

    // A PLC task reading an IDN of slave 1 through the master, stopped inside the slave's
    // service channel at the gate (there once this returns) until the gate opens; its answer
    // in readAnswer.
    std::thread readStoppedAt(Gate& gate)
    {
        channel(0).onRequest = [&gate](std::uint32_t, unsigned short*, unsigned int) {
            gate.pass();
            return static_cast<DeviceAPI::DeviceApiResult::Type>(0);
        };
        std::thread plcTask([this] {
            std::uint16_t data[2]{};
            readAnswer = master->readIdnData(Sercos::TopologicalAddress(1), Sercos::IDN::ActPos, Element::Name, data, 4);
        });
        gate.waitUntilInside();
        return plcTask;
    }

    Fakes::FakePhysicalSlaveFactory fakeSlaves;
    Fakes::FakeDeviceFactory deviceFactory;
    DeviceFacadeTest::FacadeUnderTest devices{deviceFactory};
    int readAnswer = -1;
};

TEST_F(FacadeTest, OperationDataOfABoundSlaveGoThroughItsDeviceEverythingElseThroughTheServiceChannel)
{
    install("ring cycle=1ms clock=manual\ndrive address=1\n");
    buildMaster();
    addFakeSlaves();
    addDeviceLayer();
    const std::uint32_t handle = bindNewDevice(0);
    int deviceReads = 0;
    devices.aspect(handle).onReadAsyncDataBlocking = [&] {
        ++deviceReads;
        return static_cast<DeviceAPI::DeviceApiResult::Type>(0);
    };
    std::uint16_t data[2]{};
    const Sercos::TopologicalAddress first(1);

    EXPECT_EQ(master->readIdnData(first, Sercos::IDN::ActPos, Element::OperationData, data, 4), 0);
    EXPECT_EQ(deviceReads, 1);
    EXPECT_TRUE(channel(0).requests.empty());

    EXPECT_EQ(master->readIdnData(first, Sercos::IDN::ActPos, Element::Name, data, 4), -306);
    EXPECT_EQ(deviceReads, 1);
    EXPECT_EQ(channel(0).requests.size(), 1u);

    const Sercos::TopologicalAddress second(2);
    EXPECT_EQ(master->writeIdnData(second, Sercos::IDN::SetPos, Element::OperationData, data, 4), -306);
    EXPECT_EQ(master->executeReadIdnDataAsync(second, Sercos::IDN::SetPos, Element::OperationData, data, 4, 3u).second,
              11u);
    EXPECT_EQ(channel(1).requests.size(), 2u);
    // The asynchronous forms are the calling PLC application's: placed for it, reached by
    // the PLC's ids alone.
    ASSERT_EQ(channel(1).requesters.size(), 1u);
    EXPECT_TRUE(channel(1).requesters[0].plc);
    EXPECT_EQ(channel(1).requesters[0].plcObject, nullptr);
    EXPECT_EQ(channel(1).requesters[0].plcApplication, 3u);
    EXPECT_EQ(master->readSVCResult(second, 11u), -306) << "still queued, the bus below CP2";
    EXPECT_EQ(channel(1).plcDroppedIds, (std::vector<unsigned int>{11u}));
    EXPECT_EQ(master->abortServiceChannelRequestCauseOfTimeout(second, 11u), 0);
    EXPECT_EQ(channel(1).plcAbortedIds, (std::vector<unsigned int>{11u}));
    EXPECT_TRUE(channel(1).abortedIds.empty()) << "the module's own requests are not the PLC's to abort";

    // The end of an application's program lets go of its requests on every slave.
    master->letGoOfThePlcsRequests(3u);
    for (const std::uint32_t slave : {0u, 1u}) {
        ASSERT_EQ(channel(slave).letGoOf.size(), 1u);
        EXPECT_EQ(channel(slave).letGoOf[0].plcObject(), nullptr);
        EXPECT_EQ(channel(slave).letGoOf[0].application(), 3u);
    }
}

// A PLC task (or the shell) reaches a slave's parameters by its address; with a device bound
// to the slave the call goes to the device. Meanwhile the bus falls to CP0, where the phase
// task lets go of the device, and on to NRT, where the motion task deletes the device the PLC
// marked. The call is held just after it found the device bound: the device is not deleted
// under it, the call reaches the device alive, and the device goes in a later cycle.
TEST_F(FacadeTest, ACallBySlaveAddressNeverMeetsTheBoundDeviceDeletedUnderIt)
{
    using namespace std::chrono_literals;
    install("ring cycle=1ms clock=manual\ndrive address=1\n");
    buildMaster();
    addFakeSlaves();
    addDeviceLayer();
    setPhase(PhaseNumerical::Cp4);
    const Sercos::TopologicalAddress first(1);
    std::uint16_t data[2]{};
    // Each call with what the device answers (the slave's own channel answers otherwise).
    const struct {
        const char* call;
        std::function<std::int32_t()> run;
        std::int32_t deviceAnswer;
    } cases[] = {
        {"readIdnData", [&] { return master->readIdnData(first, Sercos::IDN::ActPos, Element::OperationData, data, 4); },
         0},
        {"writeIdnData",
         [&] { return master->writeIdnData(first, Sercos::IDN::SetPos, Element::OperationData, data, 4); }, 0},
        {"executeReadIdnDataAsync",
         [&] {
             return master->executeReadIdnDataAsync(first, Sercos::IDN::ActPos, Element::OperationData, data, 4, 1u).first;
         },
         0},
        {"executeWriteIdnDataAsync",
         [&] {
             return master->executeWriteIdnDataAsync(first, Sercos::IDN::SetPos, Element::OperationData, data, 4, 1u).first;
         },
         0},
        {"readSVCResult", [&] { return master->readSVCResult(first, 5u); }, 0},
    };
    Fakes::FakePhysicalSlave& slave = *fakeSlaves.created[0];
    for (const auto& c : cases) {
        SCOPED_TRACE(c.call);
        const std::uint32_t handle = bindNewDevice(0);
        devices.device(handle).markForDeletion();
        devices.busMaster.offline = false;
        TestSupport::HeldCall held;
        slave.onConnectedDeviceRead = [&held] { held.passThrough(); };
        held.arm();
        std::atomic<std::int32_t> answer{-1};
        std::thread plcTask([&] { answer = c.run(); });
        const bool inside = held.waitUntilInside();
        EXPECT_TRUE(inside) << "the call never asked the slave for its device";
        std::atomic<bool> swept{false};
        std::thread phaseAndMotionTasks([&] {
            devices.facade.disconnectPhysicalSlaves();
            devices.busMaster.offline = true;
            devices.cycle();
            swept = true;
        });
        std::this_thread::sleep_for(50ms);
        EXPECT_FALSE(swept.load()) << "the device was let go of and swept while the call had found it bound";
        held.release();
        plcTask.join();
        phaseAndMotionTasks.join();
        slave.onConnectedDeviceRead = nullptr;
        EXPECT_EQ(answer.load(), c.deviceAnswer) << "the call reached the device";
        EXPECT_EQ(slave.getConnectedDevice(), nullptr);
        devices.cycle();
        EXPECT_FALSE(devices.isRegistered(handle)) << "the device goes once the call let go of it";
    }
    EXPECT_TRUE(channel(0).requests.empty()) << "no call went past the device to the slave's channel";
}

// Without a device layer no device is bound to a slave: every call goes to the slave's
// own service channel.
TEST_F(FacadeTest, WithoutADeviceLayerEveryCallGoesToTheSlavesServiceChannel)
{
    install("ring cycle=1ms clock=manual\ndrive address=1\n");
    buildMaster();
    addFakeSlaves();
    Fakes::FakeDeviceBusAspect stray;
    fakeSlaves.created[0]->setConnectedDevice(&stray);
    std::uint16_t data[2]{};
    EXPECT_EQ(master->readIdnData(Sercos::TopologicalAddress(1), Sercos::IDN::ActPos, Element::OperationData, data, 4),
              -306);
    EXPECT_EQ(channel(0).requests.size(), 1u);
}

// Below CP2 the PLC is told that a queued request was dropped, and takes that as final: the
// fetch there is the one that drops a request still waiting (and answers one in the hardware
// as running); from CP2 on it only fetches.
TEST_F(FacadeTest, AFetchBelowCp2IsTheOneThatDropsAQueuedRequest)
{
    install("ring cycle=1ms clock=manual\ndrive address=1\n");
    buildMaster();
    addFakeSlaves();
    const struct {
        PhaseNumerical::Type phase;
        bool drops;
    } cases[] = {{PhaseNumerical::Nrt, true},  {PhaseNumerical::Cp0, true}, {PhaseNumerical::Cp1, true},
                 {PhaseNumerical::Error, true}, {PhaseNumerical::Cp2, false}, {PhaseNumerical::Cp4, false}};
    for (const auto& c : cases) {
        setPhase(c.phase);
        channel(0).plcDroppedIds.clear();
        channel(0).plcFetchedIds.clear();
        EXPECT_EQ(master->readSVCResult(Sercos::TopologicalAddress(1), 5u), c.drops ? -306 : 298) << c.phase;
        EXPECT_EQ(channel(0).plcDroppedIds.size(), c.drops ? 1u : 0u) << c.phase;
        EXPECT_EQ(channel(0).plcFetchedIds.size(), c.drops ? 0u : 1u) << c.phase;
    }
}

TEST_F(FacadeTest, ForwardsToThePhaseStateMachineAndReportsSlavesSharingAnAddress)
{
    install("ring cycle=1ms clock=manual\ndrive address=1\n");
    buildMaster();
    Fakes::FakeStateMachine& machine = *creator.stateMachine;
    EXPECT_EQ(master->getMotionBus(), &machine);
    for (const auto phase : {PhaseNumerical::Init, PhaseNumerical::Error, PhaseNumerical::Cp0, PhaseNumerical::Nrt}) {
        setPhase(phase);
        EXPECT_EQ(master->isBusOffline(), phase == PhaseNumerical::Nrt) << phase;
    }
    master->setDesiredPhase(PhaseNumerical::Cp4);
    EXPECT_EQ(machine.desired.load(), PhaseNumerical::Cp4);
    master->setMaxAllowedReadAtErrors(1, 2, 3);
    EXPECT_EQ(machine.limits[2], 3u);
    master->setPhaseChangeError();
    EXPECT_EQ(master->getActualPhase(), PhaseNumerical::Error);
    EXPECT_EQ(master->getPhaseChangeErrorNumber(), -5);
    EXPECT_EQ(master->getPhaseBeforeError(), PhaseNumerical::Nrt);
    EXPECT_EQ(master->getNatRuleTCPAsString(), "tcp rule");
    EXPECT_EQ(master->getStartTimeCP3().tv_sec, 3);

    addFakeSlaves();
    EXPECT_NO_THROW(master->printLogMessagesForPhysicalSlaveswithSameBusAddress(511));
    EXPECT_NO_THROW(master->printLogMessagesForPhysicalSlaveswithSameBusAddress(0)); // both slaves
    EXPECT_THROW(master->printLogMessagesForPhysicalSlaveswithSameBusAddress(512), Sercos::SercosAddressException);
    EXPECT_EQ(master->getPhysicalSlave(Sercos::TopologicalAddress(1)), fakeSlaves.created[0]);
    EXPECT_THROW(master->getPhysicalSlave(Sercos::TopologicalAddress(256)),
                 Sercos::Master::SercosPhysicalSlaveException_IndexOutOfBounds);
    EXPECT_THROW(Sercos::TopologicalAddress(257), Util::DataTypeException_OutOfBounds_Max);
}

TEST_F(FacadeTest, ReplacesTheSnapshotAndKeepsOneTask)
{
    install("ring cycle=1ms clock=manual\ndrive address=1\n");
    buildMaster();
    EXPECT_EQ(creator.snapshotsAlive.load(), 1u);
    Sercos::Master::PhysicalDeviceInfoSnapshotIf* first = master->getPhysicalDeviceInfoSnapshotInPhase2();
    master->createPhysicalDeviceInfoSnapshotInPhase2();
    EXPECT_NE(master->getPhysicalDeviceInfoSnapshotInPhase2(), first);
    EXPECT_EQ(creator.snapshotsAlive.load(), 1u) << "the first one went";

    EXPECT_THROW(master->startStateMachineTask(), Util::Exception) << "no task yet";
    master->createStateMachineTask();
    Os::TaskAbstract* task = master->getStateMachineTask();
    master->createStateMachineTask();
    EXPECT_EQ(master->getStateMachineTask(), task);
    master->startStateMachineTask();
    ASSERT_NE(master->getSercosStateLed(), nullptr);
    EXPECT_EQ(master->getSercosStateLed()->getLedId(), 0);
    master.reset();
    EXPECT_EQ(creator.tasksStopped.load(), 1u);
    EXPECT_EQ(creator.snapshotsAlive.load(), 0u);
}

// The phase control entering CP2 rebuilds the slave list on a task of its own.
class RebuildTest : public FacadeTest {
protected:
    ~RebuildTest() override
    {
        if (rebuildTask.joinable()) {
            rebuildTask.join();
        }
    }
    void startRebuild()
    {
        phaseControl = std::make_unique<Sercos::Master::SercosMasterStateMachine>(
            Os::OsFacade::getOsInterface(), *master, channels, events, platform, &logger);
        rebuildTask = std::thread([this] {
            phaseControl->getPhase2State()->recreatePhysicalSlaveList();
            rebuilt = true;
        });
        // Each test holds a slave meanwhile: the rebuild has taken the list away once a hold
        // of it fails.
        ASSERT_TRUE(TestCommon::waitUntil([this] {
            return !Sercos::Master::PhysicalSlaveHold(master->getPhysicalSlaveContainer()).isHeld();
        })) << "the rebuild never withdrew the slave list";
    }

    Fakes::FakeServiceChannelFacadeManager channels;
    DeviceAPI::IPlcPlatformWrapper platform;
    Diagnostic::DiagnosticPublisher publisher;
    Diagnostic::DiagnosticLogger logger{&publisher};
    std::unique_ptr<Sercos::Master::SercosMasterStateMachine> phaseControl;
    std::thread rebuildTask;
    std::atomic<bool> rebuilt{false};
};

// A PLC task reads an IDN of slave 1 through the master and waits in its service channel
// while the phase control rebuilds the slave list: the slave and its channel outlive the
// read, and the list is rebuilt once the read is done.
TEST_F(RebuildTest, APlcTaskReadingFromASlaveKeepsItUntilItIsDone)
{
    install("ring cycle=1ms clock=manual\ndrive address=1\n");
    buildMaster();
    addFakeSlaves();
    const int destroyedBefore = Fakes::FakeServiceChannelFacade::destroyed();
    Gate gate;
    std::thread plcTask = readStoppedAt(gate);

    startRebuild();
    EXPECT_FALSE(rebuilt.load()) << "the list was rebuilt while a slave was in use";
    gate.open();
    plcTask.join();
    rebuildTask.join();

    EXPECT_EQ(readAnswer, 0);
    EXPECT_EQ(gate.destroyedOnLeaving, destroyedBefore) << "a slave's channel went while it was read";
    EXPECT_TRUE(rebuilt.load());
    EXPECT_EQ(Fakes::FakeServiceChannelFacade::destroyed(), destroyedBefore + 2) << "both old slaves went after it";
}

// The motion task's pass over the service channels (a disable that found none active
// leaves the channels to it) meets the phase control rebuilding the list.
TEST_F(RebuildTest, TheMotionTasksPassOverTheServiceChannelsKeepsTheSlavesUntilItEnds)
{
    install("ring cycle=1ms clock=manual\ndrive address=1\n");
    buildMaster();
    addFakeSlaves();
    Sercos::Master::ServiceChannelFacadeManager serviceChannels(container(), Os::OsFacade::getOsInterface());
    serviceChannels.enableServiceChannels();
    serviceChannels.disableServiceChannelsAndWait();
    const int destroyedBefore = Fakes::FakeServiceChannelFacade::destroyed();
    Gate gate;
    channel(1).onProcess = [&gate] { gate.pass(); };
    std::thread motionTask([&] { serviceChannels.processServiceChannels(); });
    gate.waitUntilInside();

    startRebuild();
    EXPECT_FALSE(rebuilt.load()) << "the list was rebuilt during the motion task's pass";
    gate.open();
    motionTask.join();
    rebuildTask.join();

    EXPECT_EQ(gate.destroyedOnLeaving, destroyedBefore) << "a slave's channel went during the pass";
    EXPECT_TRUE(rebuilt.load());
}

// The PLC takes the answer of an abort as final, and at its program's end holds no request id
// any more: both wait while the phase control rebuilds the slave list (here held up by a read
// under way), and reach the slaves once they are back, instead of finding none.
TEST_F(RebuildTest, AnAbortAndTheLetGoAtAProgramsEndWaitForTheRebuiltList)
{
    install("ring cycle=1ms clock=manual\ndrive address=1\n");
    buildMaster();
    addFakeSlaves();
    // The ring's slave detected: the list is rebuilt with it.
    hw().initializeHardware();
    hw().prepareCp0Switch();
    hw().switchToPhase0(0);
    Gate gate;
    std::thread plcTask = readStoppedAt(gate);
    startRebuild();
    ASSERT_FALSE(rebuilt.load());

    std::atomic<bool> abortedAfterTheRebuild{false};
    std::atomic<bool> letGoAfterTheRebuild{false};
    std::atomic<int> abortAnswer{-1};
    std::thread aborting([&] {
        try {
            abortAnswer = master->abortServiceChannelRequestCauseOfTimeout(Sercos::TopologicalAddress(1), 7);
        } catch (const Util::Exception&) {
            abortAnswer = -2;
        }
        abortedAfterTheRebuild = rebuilt.load();
    });
    std::thread lettingGo([&] {
        master->letGoOfThePlcsRequests(DeviceAPI::UnknownPlcApplication);
        letGoAfterTheRebuild = rebuilt.load();
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    gate.open();
    plcTask.join();
    rebuildTask.join();
    aborting.join();
    lettingGo.join();

    EXPECT_TRUE(rebuilt.load());
    EXPECT_EQ(abortAnswer.load(), 0) << "the abort found no slave";
    EXPECT_TRUE(abortedAfterTheRebuild.load()) << "the abort did not wait for the list";
    EXPECT_TRUE(letGoAfterTheRebuild.load()) << "the let-go did not wait for the list";
}

// The snapshot is the phase control's to renew while the other tasks keep the slave list: a
// PLC task's read under way on a slave does not hold the renewal up. A task that reads the
// snapshot holds it, and the renewal waits for that alone.
TEST_F(FacadeTest, RenewingTheSnapshotWaitsForItsReadersAloneNotForTheSlaveList)
{
    install("ring cycle=1ms clock=manual\ndrive address=1\n");
    buildMaster();
    addFakeSlaves();
    Gate gate;
    std::thread plcTask = readStoppedAt(gate);
    std::atomic<bool> renewed{false};
    std::thread phaseControl([&] {
        master->createPhysicalDeviceInfoSnapshotInPhase2();
        renewed = true;
    });
    for (int i = 0; i < 5000 && !renewed.load(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_TRUE(renewed.load()) << "the renewal waited for the read";
    {
        const Sercos::Master::PhysicalSlaveHold hold(master->getPhysicalSlaveContainer());
        EXPECT_TRUE(hold.isHeld()) << "the list stayed with the other tasks";
    }
    gate.open();
    plcTask.join();
    phaseControl.join();

    renewed = false;
    Sercos::Master::PhysicalDeviceInfoSnapshotIf* read = nullptr;
    {
        const Sercos::Master::PhysicalDeviceInfoSnapshotHold reader(*master);
        read = reader.snapshot();
        phaseControl = std::thread([&] {
            master->createPhysicalDeviceInfoSnapshotInPhase2();
            renewed = true;
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        EXPECT_FALSE(renewed.load()) << "the snapshot was replaced under its reader";
        EXPECT_EQ(master->getPhysicalDeviceInfoSnapshotInPhase2(), read);
        EXPECT_EQ(read->getPhysicalSlaveCount(), 0u) << "still there";
    }
    phaseControl.join();
    EXPECT_TRUE(renewed.load());
    EXPECT_EQ(creator.snapshotsAlive.load(), 1u);
}

TEST_F(FacadeTest, AFailedStepLeavesTheRestNullAndWhatNeedsItIsRefusedByName)
{
    install("ring cycle=1ms clock=manual\ndrive address=1\n");
    creator.failAt = "stateMachine";
    master = std::make_unique<Sercos::Master::SercosMasterFacade>(kernel, events, realTimeEvents, plc, creator);
    EXPECT_NE(master->getConnectionManager(), nullptr);
    EXPECT_NE(master->getMotionTaskUserApi(), nullptr);
    EXPECT_EQ(master->getMotionBus(), nullptr);
    EXPECT_EQ(master->getPhysicalDeviceInfoSnapshotInPhase2(), nullptr);
    try {
        master->getActualPhase();
        ADD_FAILURE() << "there is no state machine";
    } catch (const Util::Exception& e) {
        EXPECT_STREQ(e.what(), "Sercos master has no phase state machine");
    }
    master->createStateMachineTask(); // printed, not thrown
    EXPECT_EQ(master->getStateMachineTask(), nullptr);
    master.reset();

    // A busy hardware: the master stops at its hardware step.
    creator.failAt.clear();
    std::unique_ptr<Sercos::Master::CoSeMa::CoSeMaMaster> other(
        Sercos::Master::CoSeMa::SercosHWManagerFacade::Instance().createMaster());
    master = std::make_unique<Sercos::Master::SercosMasterFacade>(kernel, events, realTimeEvents, plc, creator);
    EXPECT_EQ(master->getCoSeMaFacade(), nullptr);
    EXPECT_EQ(master->getConnectionManager(), nullptr);
    EXPECT_NE(master->getPhysicalSlaveContainer(), nullptr);
    EXPECT_THROW(master->getCycleCounter(), Util::Exception);
    master.reset();
    other.reset();
}

} // namespace
