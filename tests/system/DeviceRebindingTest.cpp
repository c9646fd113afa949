// End to end: the module's object graph over the simulated ring, with fake bus aspects
// that bind to the master's slaves as a device's Sercos aspect does. The phase control
// brings the bus to CP4, a fault sends it to Error, and NRT and then CP4 again are asked
// for: every device of the device facade must let go of its slave on the way down and be
// bound again, to the same slave and under the same handle, on the way up.

#include "Cds/CoDeSysFacade.hpp"
#include "DeviceAPI/BusAspectIf.hpp"
#include "DeviceAPI/DeviceApiException.hpp"
#include "DeviceAPI/DeviceFacadeIf.hpp"
#include "DeviceAPI/DeviceIf.hpp"
#include "DeviceAPI/TypePlateIf.hpp"
#include "RTMotionProcess/FacadeController.hpp"
#include "RTMotionProcess/RuntimeLogSupport.hpp"
#include "Runtime/CmpPlc.hpp"
#include "Sercos/Master/PhysicalDeviceInfoSnapshotIf.hpp"
#include "Sercos/Master/SercosMasterFacadeIf.hpp"
#include "Sercos/Master/SercosPhysicalSlaveCompleteIf.hpp"
#include "Sercos/SercosEventManager.hpp"
#include "SercosHw/testing/SercosHwTestHooks.hpp"
#include "SercosSim/Fault.hpp"
#include "SercosSim/Topology.hpp"
#include "fakes/FakeBusAspectFactory.hpp"
#include "system/SercosRingSystem.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/TestFileScope.hpp"

namespace ZV_TEST_FILE_NAMESPACE {

using namespace std::chrono_literals;
using Phase = Sercos::Master::PhaseNumerical;

// What happened, in order, on the phase control's task: the phase events and every
// binding and release of a device.
class Journal {
public:
    // Called from the phase control's task while the test's own thread empties the journal, so the
    // push needs the lock.
    void add(std::string entry)
    {
        std::lock_guard lock(mutex_);
        entries_.push_back(std::move(entry));
    }
    // Hands over the entries and leaves the journal empty by swapping under the lock. Two calls in
    // a row therefore split the history without loss or overlap: what the second returns happened
    // after the first.
    std::vector<std::string> take()
    {
        std::lock_guard lock(mutex_);
        std::vector<std::string> taken;
        taken.swap(entries_);
        return taken;
    }

private:
    std::mutex mutex_;
    std::vector<std::string> entries_;
};

// Writes a fixed name into the journal when its event fires. The names later serve as delimiters,
// so a name given in the fixture must match the text the test searches for. The journal is held by
// reference and has to outlive the listener.
template <typename E>
class PhaseEventEntry : public Util::EventDispatcher<E>::Listener {
public:
    PhaseEventEntry(Journal& journal, std::string name) : journal_(journal), name_(std::move(name)) {}
    void onEvent(E&, Util::EventDispatcher<E>&) override { journal_.add(name_); }

private:
    Journal& journal_;
    std::string name_;
};

// A fake aspect's binding as a device's Sercos aspect makes it: the slave at the configured
// topological address, told of the device, serving one device at a time; released by
// telling the slave again.
class SlaveBinding {
public:
    SlaveBinding(Sercos::Master::SercosMasterFacadeIf& master, Journal& journal, std::string name,
                 std::uint32_t topologicalAddress)
        : master_(master), journal_(journal), name_(std::move(name)), topologicalAddress_(topologicalAddress)
    {
    }

    // Both callbacks keep this binding by address, and the connect callback keeps the aspect too,
    // so neither object may go while the aspect can still be asked to connect or disconnect.
    void attachTo(Fakes::FakeDeviceBusAspect& aspect)
    {
        aspect.onConnect = [this, &aspect] { return connect(aspect); };
        aspect.onDisconnect = [this] { disconnect(); };
    }

    // The serial number of the slave it was last bound to.
    std::string lastSerialNumber() const
    {
        // The serial number survives a release, since disconnect() clears just the slave pointer.
        // The test can therefore compare the slave before the fault with the one after it.
        std::lock_guard lock(mutex_);
        return serialNumber_;
    }
    Sercos::Master::SercosPhysicalSlaveCompleteIf* boundSlave() const
    {
        std::lock_guard lock(mutex_);
        return bound_;
    }

private:
    // Runs as the aspect's onConnect. It looks the slave up anew at each call, so a rebinding
    // depends on the configured address and not on a remembered pointer. It either throws or
    // returns true.
    bool connect(Fakes::FakeDeviceBusAspect& aspect)
    {
        Sercos::Master::SercosPhysicalSlaveCompleteIf* slave =
            master_.getPhysicalSlave(Sercos::TopologicalAddress(topologicalAddress_));
        // A slave still holding a device means that an earlier release did not reach it. Throwing
        // here makes a missed release show up on the next way up.
        if (slave->getConnectedDevice() != nullptr) {
            throw DeviceAPI::DeviceApiException_DeviceInUse("Physical Slave already connected");
        }
        slave->setConnectedDevice(&aspect);
        // The device index counts from 0 and topological addresses from 1: the slave with index 0
        // gives address 1, which is what the drive is later expected to report.
        aspect.slaveTopologicalAddress = slave->getDeviceIndex() + 1u;
        const std::string serial = slave->getTypePlate()->getDeviceSerialNumber();
        {
            // Pointer and serial number change together under the lock, as the test's thread reads
            // them. The calls into the slave are made before, without holding it.
            std::lock_guard lock(mutex_);
            bound_ = slave;
            serialNumber_ = serial;
        }
        journal_.add("connect " + name_ + " to " + serial);
        return true;
    }

    void disconnect()
    {
        // The pointer is taken and cleared under the lock, and the slave is told afterwards with
        // the lock free. A repeated call finds null and leaves the slave alone.
        Sercos::Master::SercosPhysicalSlaveCompleteIf* slave = nullptr;
        {
            std::lock_guard lock(mutex_);
            slave = bound_;
            bound_ = nullptr;
        }
        if (slave != nullptr) {
            slave->disconnectDevice();
        }
        // Written even when no slave was bound, so the journal counts release requests and not
        // just releases that had an effect.
        journal_.add("disconnect " + name_);
    }

    Sercos::Master::SercosMasterFacadeIf& master_;
    Journal& journal_;
    std::string name_;
    std::uint32_t topologicalAddress_;
    mutable std::mutex mutex_;
    Sercos::Master::SercosPhysicalSlaveCompleteIf* bound_ = nullptr;
    std::string serialNumber_;
};

// The entries from the first one equal to first up to (not including) the next equal to last.
std::vector<std::string> between(const std::vector<std::string>& entries, const std::string& first,
                                 const std::string& last)
{
    // The search for the end starts at the first match, so an earlier "CP2" is ignored. For
    // example, "CP0", "before connect", "connect drive to X", "CP2" gives "before connect" and
    // "connect drive to X". Without a first match the result is empty; without an end it runs to
    // the last entry.
    const auto begin = std::find(entries.begin(), entries.end(), first);
    if (begin == entries.end()) {
        return {};
    }
    return {begin, std::find(begin, entries.end(), last)};
}

// Selects the fault for one run of the test. injectFault() and clearFault() both switch on it and
// must agree on the slave and the kind of fault.
enum class FaultCase { LostTelegramsInCp4, RefusedSwitchToCp4, SlaveSilentDuringIdentification };

// Holds the module, the simulated ring and the two devices with their bindings. Callbacks run on
// the module's tasks and reach back into members of this fixture, which is why the order of the
// members matters.
class DeviceRebindingTest : public RTMotionProcessTest::RuntimeLogFixture,
                            public ::testing::WithParamInterface<FaultCase> {
protected:
    DeviceRebindingTest()
    {
        SercosSim::Topology topology = SercosSim::Topology::defaultTopology();
        topology.clock = SercosSim::ClockMode::masterDriven;
        // The ring is installed and the PLC published before the module is built below; the
        // destructor takes the module down before it withdraws the PLC again.
        ring = &Sercos::Master::CoSeMa::testing::installRing(topology);
        plc.addTask("AFTER_RTP");
        Cds::CoDeSysFacade::plcComponentInterface.store(&plc);

        FacadeController::Builders builders;
        builders.busAspectFactory = [this](Sercos::Master::SercosMasterFacadeIf&, Os::OsFacadeIf&) {
            // The fixture keeps a plain pointer to the factory to get at the fakes it creates, and
            // does not delete it. It is null until the module calls this builder.
            aspects = new Fakes::FakeBusAspectFactory();
            return aspects;
        };
        module = std::make_unique<FacadeController>(builders);
        master = module->getSercosMasterFacade();
        devices = module->getDeviceFacade();

        Sercos::SercosEventManager& events = *module->getSercosEventManager();
        // "before connect", "CP2", "NRT" and "CP4" are what the test looks for. The two CP0
        // entries are not checked by name, but show up in the printed journal when an expectation
        // fails.
        events.inPhaseNrt.registerForEvent(nrt, 1);
        events.beforePhase0.registerForEvent(before0, 1);
        events.inPhase0.registerForEvent(in0, 1);
        events.beforConnect.registerForEvent(beforeConnect, 1);
        events.inPhase2.registerForEvent(in2, 1);
        events.inPhase4.registerForEvent(in4, 1);
    }
    ~DeviceRebindingTest() override
    {
        module.reset();
        Cds::CoDeSysFacade::plcComponentInterface.store(nullptr);
    }

    // A drive on the first slave and a plain bus device on the second, each found by its
    // configured topological address.
    void createDevices()
    {
        driveHandle = devices->createBusDriveAndReturnHandle();
        deviceHandle = devices->createBusDeviceAndReturnHandle();
        // A failed ASSERT leaves just this function, so the caller wraps it in
        // ASSERT_NO_FATAL_FAILURE. The size checks also protect the element accesses that follow.
        ASSERT_EQ(aspects->createdDrives.size(), 1u);
        ASSERT_EQ(aspects->created.size(), 1u);
        driveAspect = aspects->createdDrives[0];
        deviceAspect = aspects->created[0];
        devices->getBusAspectByHandle(driveHandle)->setConfiguredTopologicalAddress(DeviceAPI::TopologicalAddress(1));
        devices->getBusAspectByHandle(deviceHandle)->setConfiguredTopologicalAddress(DeviceAPI::TopologicalAddress(2));
        // Kept for comparing identity: after the rebinding the same handles must still lead to
        // these very objects.
        driveDevice = devices->getDeviceByHandle(driveHandle).get();
        busDevice = devices->getDeviceByHandle(deviceHandle).get();
        // Addresses 1 and 2 repeat those configured on the aspects above and have to stay equal to
        // them. The callbacks must be attached before the state machine task starts, since binding
        // happens on the way up.
        driveBinding = std::make_unique<SlaveBinding>(*master, journal, "drive", 1);
        deviceBinding = std::make_unique<SlaveBinding>(*master, journal, "device", 2);
        driveBinding->attachTo(*driveAspect);
        deviceBinding->attachTo(*deviceAspect);
    }

    // Waits for the master's actual phase, not the desired one, with a limit of 30 s handed to the
    // ring-time wait. Callers assert the result, so a phase not reached ends the test there.
    bool reach(Phase::Type phase)
    {
        return SystemTest::waitInRingTime(*ring, [&] { return master->getActualPhase() == phase; }, 30s);
    }

    static bool isBound(const Fakes::FakeDeviceBusAspect& aspect)
    {
        return aspect.getPhysicalSlaveConnectionState() == DeviceAPI::BusAspectIf::PhysicalSlaveConnected;
    }

    // Both devices bound to their slaves, found under their handles as before.
    void expectBoundUnderTheirHandles()
    {
        EXPECT_TRUE(isBound(*driveAspect));
        EXPECT_TRUE(isBound(*deviceAspect));
        EXPECT_EQ(devices->getDeviceByHandle(driveHandle).get(), driveDevice);
        EXPECT_EQ(devices->getDeviceByHandle(deviceHandle).get(), busDevice);
        EXPECT_EQ(devices->getBusAspectByHandle(driveHandle).get(), driveAspect);
        EXPECT_EQ(devices->getBusAspectByHandle(deviceHandle).get(), deviceAspect);
        EXPECT_EQ(devices->getBusAspectByHandle(driveHandle)->getTopologicalAddress().getAsUint32(), 1u);
        EXPECT_EQ(devices->getBusAspectByHandle(deviceHandle)->getTopologicalAddress().getAsUint32(), 2u);
        // The drive counts as a device as well: one drive and one plain device make 2 devices and
        // 1 drive.
        EXPECT_EQ(devices->getNumberOfAllConnectedDevices(), 2u);
        EXPECT_EQ(devices->getNumberOfAllConnectedDrives(), 1u);
        ASSERT_NE(driveBinding->boundSlave(), nullptr);
        ASSERT_NE(deviceBinding->boundSlave(), nullptr);
        // Checks the link from the slave's end too, so a binding known to the aspect alone would
        // not pass.
        EXPECT_EQ(master->getPhysicalSlave(Sercos::TopologicalAddress(1))->getConnectedDevice(), driveAspect);
        EXPECT_EQ(master->getPhysicalSlave(Sercos::TopologicalAddress(2))->getConnectedDevice(), deviceAspect);
    }

    // Expects the bus in CP4 and leaves it in Error. The error number and the phase before the
    // error are checked in each case, to prove that the intended fault stopped the bus and not
    // some other one.
    void injectFault()
    {
        SercosSim::Fault fault;
        fault.fromCycle = ring->cycle() + 1;
        fault.cycles = 0;
        switch (GetParam()) {
        case FaultCase::LostTelegramsInCp4:
            fault.kind = SercosSim::FaultKind::lostAt;
            ring->injectFault(0, fault);
            ASSERT_TRUE(reach(Phase::Error));
            EXPECT_EQ(master->getPhaseChangeErrorNumber(), -8);
            EXPECT_EQ(master->getPhaseBeforeError(), Phase::Cp4);
            break;
        case FaultCase::RefusedSwitchToCp4:
            // Down to CP1 and up again, with the second slave refusing CP4.
            master->setDesiredPhase(Phase::Cp1);
            ASSERT_TRUE(reach(Phase::Cp1));
            fault.kind = SercosSim::FaultKind::phaseRefusal;
            // Just CP4 is refused, so the bus climbs as far as CP3, the phase expected before the
            // error.
            fault.phase = 4;
            // Taken again because the start cycle set at the top dates from before the descent to
            // CP1. If that was 1001 and the ring has since reached 1500, the fault now starts at
            // 1501.
            fault.fromCycle = ring->cycle() + 1;
            ring->injectFault(1, fault);
            master->setDesiredPhase(Phase::Cp4);
            ASSERT_TRUE(reach(Phase::Error));
            EXPECT_EQ(master->getPhaseChangeErrorNumber(), 0x0002100B);
            EXPECT_EQ(master->getPhaseBeforeError(), Phase::Cp3);
            break;
        case FaultCase::SlaveSilentDuringIdentification:
            // Down to CP1 and up again, with the second slave silent from CP1 on; its lost
            // telegrams are not what this case is about.
            master->setMaxAllowedReadAtErrors(0, 0, 1000000);
            master->setDesiredPhase(Phase::Cp1);
            ASSERT_TRUE(reach(Phase::Cp1));
            fault.kind = SercosSim::FaultKind::silent;
            // The start cycle is renewed here for the same reason. Slave index 1 is the second
            // slave, the one at topological address 2 that carries the plain device.
            fault.fromCycle = ring->cycle() + 1;
            ring->injectFault(1, fault);
            master->setDesiredPhase(Phase::Cp4);
            ASSERT_TRUE(reach(Phase::Error));
            EXPECT_EQ(master->getPhaseChangeErrorNumber(), -99);
            EXPECT_EQ(master->getPhaseBeforeError(), Phase::Cp1);
            break;
        }
    }

    // Must name the same slave index and kind as injectFault(), or the fault would stay in the
    // ring during the second way up.
    void clearFault()
    {
        switch (GetParam()) {
        case FaultCase::LostTelegramsInCp4:
            ring->clearFaults(0, SercosSim::FaultKind::lostAt);
            break;
        case FaultCase::RefusedSwitchToCp4:
            ring->clearFaults(1, SercosSim::FaultKind::phaseRefusal);
            break;
        case FaultCase::SlaveSilentDuringIdentification:
            ring->clearFaults(1, SercosSim::FaultKind::silent);
            break;
        }
    }

    SercosSim::Ring* ring = nullptr;
    Runtime::CmpPlc plc;
    // Declared ahead of the listeners and bindings, which hold references to it, so it is
    // destroyed after them.
    Journal journal;
    PhaseEventEntry<Sercos::Event_SercosInPhaseNrt> nrt{journal, "NRT"};
    PhaseEventEntry<Sercos::Event_SercosBeforePhase0> before0{journal, "before CP0"};
    PhaseEventEntry<Sercos::Event_SercosInPhase0> in0{journal, "CP0"};
    PhaseEventEntry<Sercos::Event_SercosBeforConnect> beforeConnect{journal, "before connect"};
    PhaseEventEntry<Sercos::Event_SercosInPhase2> in2{journal, "CP2"};
    PhaseEventEntry<Sercos::Event_SercosInPhase4> in4{journal, "CP4"};
    std::unique_ptr<SlaveBinding> driveBinding;
    std::unique_ptr<SlaveBinding> deviceBinding;
    Fakes::FakeBusAspectFactory* aspects = nullptr;
    // Built last, so that it goes first: its phase control and motion task are stopped
    // before the bindings and listeners they call go.
    std::unique_ptr<FacadeController> module;
    // This pointer and the next come from the module and are not owned here.
    Sercos::Master::SercosMasterFacadeIf* master = nullptr;
    DeviceAPI::DeviceFacadeIf* devices = nullptr;
    std::uint32_t driveHandle = 0;
    std::uint32_t deviceHandle = 0;
    Fakes::FakeDeviceBusAspect* driveAspect = nullptr;
    Fakes::FakeDeviceBusAspect* deviceAspect = nullptr;
    DeviceAPI::DeviceIf* driveDevice = nullptr;
    DeviceAPI::DeviceIf* busDevice = nullptr;
};

TEST_P(DeviceRebindingTest, EveryDeviceIsReleasedOnTheWayDownAndBoundAgainOnTheWayUp)
{
    ASSERT_NO_FATAL_FAILURE(createDevices());
    // As the Sercos hard-master component does at its start, then the PLC asks for CP4.
    master->startStateMachineTask();
    master->setDesiredPhase(Phase::Nrt);
    ASSERT_TRUE(reach(Phase::Nrt));
    master->setDesiredPhase(Phase::Cp4);
    ASSERT_TRUE(reach(Phase::Cp4));
    expectBoundUnderTheirHandles();
    const std::string driveSlave = driveBinding->lastSerialNumber();
    const std::string deviceSlave = deviceBinding->lastSerialNumber();
    // Were the serial numbers equal, the later comparison could not tell whether the two devices
    // had swapped slaves.
    EXPECT_NE(driveSlave, deviceSlave);
    // The order in which the two devices are bound is left open; that both are bound between these
    // two events is not.
    EXPECT_THAT(between(journal.take(), "before connect", "CP2"),
                ::testing::UnorderedElementsAre("before connect", "connect drive to " + driveSlave,
                                                "connect device to " + deviceSlave));

    ASSERT_NO_FATAL_FAILURE(injectFault());
    // Counted after the fault, because a case that goes down and up again before reaching Error
    // may add calls of its own.
    const unsigned int connects = driveAspect->connectCalls + deviceAspect->connectCalls;
    const unsigned int disconnects = driveAspect->disconnectCalls + deviceAspect->disconnectCalls;
    (void)journal.take();

    clearFault();
    master->setDesiredPhase(Phase::Nrt);
    ASSERT_TRUE(reach(Phase::Nrt)) << "in phase " << master->getActualPhase() << ", log "
                                   << ::testing::PrintToString(loggedTexts());
    // Released on the way out of Error, before NRT is entered.
    EXPECT_FALSE(isBound(*driveAspect));
    EXPECT_FALSE(isBound(*deviceAspect));
    EXPECT_EQ(driveBinding->boundSlave(), nullptr);
    EXPECT_EQ(deviceBinding->boundSlave(), nullptr);
    EXPECT_EQ(driveAspect->connectCalls + deviceAspect->connectCalls, connects);
    EXPECT_GT(driveAspect->disconnectCalls + deviceAspect->disconnectCalls, disconnects);
    auto entries = journal.take();
    // Exactly one release request per device may stand before "NRT", and no other entry.
    EXPECT_THAT(std::vector<std::string>(entries.begin(), std::find(entries.begin(), entries.end(), "NRT")),
                ::testing::UnorderedElementsAre("disconnect drive", "disconnect device"))
        << ::testing::PrintToString(entries);

    master->setDesiredPhase(Phase::Cp4);
    ASSERT_TRUE(reach(Phase::Cp4));
    EXPECT_EQ(master->getPhaseChangeErrorNumber(), 0);
    expectBoundUnderTheirHandles();
    EXPECT_EQ(driveBinding->lastSerialNumber(), driveSlave);
    EXPECT_EQ(deviceBinding->lastSerialNumber(), deviceSlave);
    // Assumes both aspects had been connected equally often. With one connect each the sum is 2
    // and each must now stand at 2; with two each it is 4 and each must stand at 3.
    EXPECT_EQ(driveAspect->connectCalls, connects / 2 + 1);
    EXPECT_EQ(deviceAspect->connectCalls, connects / 2 + 1);
    entries = journal.take();
    // Bound once each, after the slaves identified themselves and before CP2 is entered;
    // nothing is bound before.
    EXPECT_THAT(between(entries, "before connect", "CP2"),
                ::testing::UnorderedElementsAre("before connect", "connect drive to " + driveSlave,
                                                "connect device to " + deviceSlave))
        << ::testing::PrintToString(entries);
    // Counts over the whole way up, not just the window above. The prefix test leaves out
    // "disconnect drive" and "before connect", which contain the word but do not start with it.
    EXPECT_EQ(std::count_if(entries.begin(), entries.end(),
                            [](const std::string& entry) { return entry.rfind("connect ", 0) == 0; }),
              2)
        << ::testing::PrintToString(entries);
    EXPECT_EQ(entries.back(), "CP4");
    EXPECT_EQ(master->getPhysicalDeviceInfoSnapshotInPhase2()->getPhysicalSlaveCount(), 2u);
    const auto texts = loggedTexts();
    EXPECT_THAT(texts, ::testing::Contains("Devices used: Axis: 1 - Total Devices: 2"));
    EXPECT_EQ(texts.back(), "Simulated Sercos Phase 4 active") << ::testing::PrintToString(texts);
}

INSTANTIATE_TEST_SUITE_P(Faults, DeviceRebindingTest,
                         ::testing::Values(FaultCase::LostTelegramsInCp4, FaultCase::RefusedSwitchToCp4,
                                           FaultCase::SlaveSilentDuringIdentification),
                         [](const ::testing::TestParamInfo<FaultCase>& info) {
                             // The names become part of the test names, so they must be unique and
                             // free of spaces. The last case breaks out to the final return, which
                             // gives the function a result on every path.
                             switch (info.param) {
                             case FaultCase::LostTelegramsInCp4:
                                 return std::string("LostTelegramsInCp4");
                             case FaultCase::RefusedSwitchToCp4:
                                 return std::string("RefusedSwitchToCp4");
                             case FaultCase::SlaveSilentDuringIdentification:
                                 break;
                             }
                             return std::string("SlaveSilentDuringIdentification");
                         });

} // namespace ZV_TEST_FILE_NAMESPACE
