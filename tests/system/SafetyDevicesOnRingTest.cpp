// End to end on the simulated ring: an I/O station with two safe modules (topological
// address 1) and a safety logic controller (2), created once through the device facade as
// the PLC binding calls it and once through the shell's set-up command. Every phase-up to
// CP2 numbers the nodes, writes the routing entries and the safe loggers into both slaves,
// checks the modules' firmware, sets up the safe cross communication and opens the NAT
// path to the controller's assigned address.

#include "Cds/DeviceApiFunctionWrapper.hpp"
#include "DeviceAPI/BusAspectIf.hpp"
#include "DeviceAPI/DeviceApiException.hpp"
#include "DeviceAPI/OpenSafety/OpenSafetyAspectIf.hpp"
#include "DeviceAPI/OpenSafety/OpenSafetyException.hpp"
#include "DeviceAPI/OpenSafety/SafeLogicControllerIf.hpp"
#include "DeviceAPI/TopologicalAddress.hpp"
#include "RTMotionProcess/RuntimeLogSupport.hpp"
#include "Sercos/ConnectionLength.hpp"
#include "Sercos/IDN.hpp"
#include "Sercos/Master/SercosShellFunctions.hpp"
#include "Sercos/SafetyParameters.hpp"
#include "Sercos/SercosEventManager.hpp"
#include "system/SercosRingSystem.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "common/TestFileScope.hpp"

namespace ZV_TEST_FILE_NAMESPACE {

using namespace std::chrono_literals;
using Sercos::IDN;
using SystemTest::Phase;

constexpr std::size_t NodeSlave = 0;
constexpr std::size_t ControllerSlave = 1;

IDN safety(std::uint32_t instance, std::uint32_t element) { return IDN::compose('S', 0, 1507, instance, element); }
IDN logger(std::uint32_t instance, std::uint32_t element) { return IDN::compose('P', 0, 1500, instance, element); }

std::string ringWithFirmware(const std::string& firstModuleFirmware)
{
    return "io address=1 safemodules=4:47285:" + firstModuleFirmware + ",5:47285:322\nslc address=2\n";
}

class SafetyDevicesOnRing : public RTMotionProcessTest::RuntimeLogFixture {
protected:
    ~SafetyDevicesOnRing() override { Sercos::Master::SercosShell::setFacades(nullptr, nullptr); }

    void useRing(const std::string& slaves)
    {
        system = std::make_unique<SystemTest::SercosRingSystem>(slaves);
        ASSERT_TRUE(system->start());
    }

    // As the PLC program does: the device, the controller and the two safe nodes of the
    // shell's set-up, through the device facade.
    void createThroughTheDeviceFacade()
    {
        DeviceAPI::DeviceFacadeIf& devices = system->devices();
        device = devices.createBusDeviceAndReturnHandle();
        devices.getBusAspectByHandle(device)->setConfiguredTopologicalAddress(DeviceAPI::TopologicalAddress(1));
        controller = devices.createBusSafeLogicControllerAndReturnHandle();
        devices.getBusAspectByHandle(controller)->setConfiguredTopologicalAddress(DeviceAPI::TopologicalAddress(2));
        struct Node {
            std::uint8_t module;
            std::uint16_t address;
            std::uint32_t in;
            std::uint32_t out;
        };
        for (const Node& node : {Node{4, 2, 13, 15}, Node{5, 3, 13, 11}}) {
            Sercos::SafetyParameters parameters(node.module, Sercos::SafetyDomainNumber(1),
                                                Sercos::SafetyAddress(node.address));
            Sercos::ConnectionLength lengths(node.in, node.out);
            ASSERT_NE(devices.getOpenSafetyAspectByHandle(device)->createSafeNode(devices, device, controller,
                                                                                  parameters, lengths),
                      nullptr);
        }
    }

    std::int64_t word(std::size_t slave, const IDN& idn)
    {
        SercosSim::Ring::Lock held = system->ring().lock();
        return system->ring().slave(slave).parameters().find(idn)->asInteger();
    }
    std::vector<std::uint8_t> bytes(std::size_t slave, const IDN& idn)
    {
        SercosSim::Ring::Lock held = system->ring().lock();
        const SercosSim::Parameter* parameter = system->ring().slave(slave).parameters().find(idn);
        return {parameter->data(), parameter->data() + parameter->dataLength()};
    }
    void setWord(std::size_t slave, const IDN& idn, std::uint32_t value)
    {
        SercosSim::Ring::Lock held = system->ring().lock();
        std::memcpy(system->ring().slave(slave).parameters().find(idn)->data(), &value, 4);
    }
    // The address the master assigned to the slave, as the slave shows it.
    std::vector<std::uint8_t> assigned(std::size_t slave) { return bytes(slave, IDN::CurrentIpAddress); }

    // What CP2 configured: node k = 1 (safety address 2, module 4) and k = 2 (safety
    // address 3, module 5) in the controller; the controller's address and module k in
    // each of the station's modules; both safe loggers; the safe data crossing slave to
    // slave in both directions; the NAT rules to the controller's assigned address.
    void expectConfigured()
    {
        const std::uint32_t stationAddress = 1;
        const std::uint32_t controllerAddress = 2;
        for (const auto& [k, module] : {std::pair{1u, 4u}, std::pair{2u, 5u}}) {
            EXPECT_EQ(word(ControllerSlave, safety(k, 131)), stationAddress) << k;
            EXPECT_EQ(word(ControllerSlave, safety(k, 132)), safety(module, 128).getIdnNumber()) << k;
            EXPECT_EQ(bytes(ControllerSlave, safety(k, 133)), assigned(NodeSlave)) << k;
            EXPECT_EQ(word(ControllerSlave, safety(k, 134)), 0) << k;
            EXPECT_EQ(word(ControllerSlave, safety(k, 130)), 1) << k;
            EXPECT_EQ(word(NodeSlave, safety(module, 131)), controllerAddress) << module;
            EXPECT_EQ(word(NodeSlave, safety(module, 132)), safety(k, 128).getIdnNumber()) << module;
            EXPECT_EQ(bytes(NodeSlave, safety(module, 133)), assigned(ControllerSlave)) << module;
            EXPECT_EQ(word(NodeSlave, safety(module, 130)), 1) << module;
        }
        EXPECT_EQ(word(ControllerSlave, safety(3, 130)), 0) << "no third node";
        EXPECT_EQ(word(NodeSlave, logger(0, 8)), stationAddress);
        EXPECT_EQ(word(NodeSlave, logger(0, 9)), logger(1, 3).getIdnNumber());
        EXPECT_EQ(word(NodeSlave, logger(0, 7)), 1);
        EXPECT_EQ(word(ControllerSlave, logger(0, 8)), controllerAddress);
        EXPECT_EQ(word(ControllerSlave, logger(0, 9)), logger(2, 3).getIdnNumber());
        EXPECT_EQ(bytes(ControllerSlave, logger(0, 10)), bytes(NodeSlave, logger(0, 10))) << "the master's address";
        EXPECT_EQ(word(ControllerSlave, logger(0, 7)), 1);

        // Safe data cross slave to slave: controller module k to station module m and back.
        {
            SercosSim::Ring::Lock held = system->ring().lock();
            std::memset(system->ring().slave(ControllerSlave).parameters().find(safety(2, 9))->data(), 0xC5, 14);
            std::memset(system->ring().slave(NodeSlave).parameters().find(safety(4, 9))->data(), 0x3A, 16);
        }
        const std::vector<std::uint8_t> toStation(14, 0xC5);
        const std::vector<std::uint8_t> toController(16, 0x3A);
        EXPECT_TRUE(system->waitInRingTime(
            [&] {
                return bytes(NodeSlave, safety(5, 5)) == toStation && bytes(ControllerSlave, safety(1, 5)) == toController;
            },
            2s));
        EXPECT_EQ(bytes(ControllerSlave, safety(2, 5)).size(), 12u) << "module 5's output length";

        const std::vector<std::uint8_t> address = assigned(ControllerSlave);
        ASSERT_EQ(address.size(), 4u);
        const std::string target = std::to_string(address[0]) + "." + std::to_string(address[1]) + "." +
                                   std::to_string(address[2]) + "." + std::to_string(address[3]);
        EXPECT_NE(target, "0.0.0.0");
        const std::string tcp = system->master().getNatRuleTCPAsString();
        const std::string udp = system->master().getNatRuleUDPAsString();
        EXPECT_NE(tcp.find("-> " + target + " port 50000 tcp"), std::string::npos) << tcp;
        EXPECT_NE(udp.find("-> " + target + " port 35021 udp"), std::string::npos) << udp;
        Sercos::Master::SercosShell::setFacades(&system->master(), &system->devices());
        ::testing::internal::CaptureStdout();
        showNatRules();
        EXPECT_EQ(::testing::internal::GetCapturedStdout(), "Nat Rule TCP: " + tcp + "\nNat Rule UDP: " + udp + "\n");
    }

    std::unique_ptr<SystemTest::SercosRingSystem> system;
    std::uint32_t device = 0;
    std::uint32_t controller = 0;
};

TEST_F(SafetyDevicesOnRing, ThroughTheDeviceFacadeConfiguredAtEveryPhaseUp)
{
    useRing(ringWithFirmware("322"));
    createThroughTheDeviceFacade();
    ASSERT_TRUE(system->reach(Phase::Cp4)) << system->master().getPhaseChangeErrorNumber();
    expectConfigured();

    // Down to NRT and up again: the same nodes are configured once more.
    ASSERT_TRUE(system->reach(Phase::Nrt));
    for (const auto& [slave, idn] : {std::pair{ControllerSlave, safety(1, 130)}, std::pair{ControllerSlave, safety(2, 130)},
                                     std::pair{NodeSlave, safety(4, 130)}, std::pair{NodeSlave, logger(0, 7)},
                                     std::pair{ControllerSlave, logger(0, 7)}}) {
        setWord(slave, idn, 0);
    }
    ASSERT_TRUE(system->reach(Phase::Cp4)) << system->master().getPhaseChangeErrorNumber();
    expectConfigured();
}

TEST_F(SafetyDevicesOnRing, ThroughTheShellsSetUpCommand)
{
    useRing(ringWithFirmware("322"));
    Sercos::Master::SercosShell::setFacades(&system->master(), &system->devices());

    // A controller is refused from CP2 on (-17), through the facade and through the shell.
    ASSERT_TRUE(system->reach(Phase::Cp2));
    try {
        system->devices().createBusSafeLogicControllerAndReturnHandle();
        ADD_FAILURE() << "a controller created in CP2";
    } catch (const DeviceAPI::DeviceApiException& error) {
        EXPECT_EQ(error.getResultCode(), -17);
    }
    ::testing::internal::CaptureStdout();
    safeLogicSercosSlaveCreate();
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              "Error a safety logic controller is made only while the bus is below CP2 (result -17)\n");
    EXPECT_EQ(system->devices().getSafeLogicDeviceHandle(), 0u);
    ASSERT_TRUE(system->reach(Phase::Nrt));

    ::testing::internal::CaptureStdout();
    addSafeNodeToSlave();
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "SafeNodes and SLC added\n");
    ASSERT_NE(system->devices().getSafeLogicDeviceHandle(), 0u);
    ASSERT_TRUE(system->reach(Phase::Cp4)) << system->master().getPhaseChangeErrorNumber();
    expectConfigured();
}

// From CP2 on the set-up command's controller is refused: the bus device it created first
// is taken back, so that the station's slave stays the program's device's at the next
// phase-up, also one that does not pass NRT (where marked devices are swept).
TEST_F(SafetyDevicesOnRing, TheShellsSetUpCommandRefusedFromCp2OnLeavesNoDeviceBehind)
{
    useRing(ringWithFirmware("322"));
    createThroughTheDeviceFacade();
    Sercos::Master::SercosShell::setFacades(&system->master(), &system->devices());
    ASSERT_TRUE(system->reach(Phase::Cp2)) << system->master().getPhaseChangeErrorNumber();

    ::testing::internal::CaptureStdout();
    addSafeNodeToSlave();
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              "addSafeNodeToSlave failed (there is a safety logic controller already (result -18))\n");
    EXPECT_EQ(system->devices().getSafeLogicDeviceHandle(), controller);
    for (std::uint32_t handle = controller + 1; handle <= controller + 2; ++handle) {
        EXPECT_THROW(system->devices().getDeviceByHandle(handle), DeviceAPI::DeviceApiException_InvalidDeviceHandle)
            << handle;
    }

    ASSERT_TRUE(system->reach(Phase::Cp0));
    ASSERT_TRUE(system->reach(Phase::Cp4)) << system->master().getPhaseChangeErrorNumber();
    expectConfigured();
    ASSERT_TRUE(system->reach(Phase::Nrt));
    EXPECT_TRUE(system->waitInRingTime([&] { return system->devices().getNumberOfAllAvailableDevices() == 2u; }, 10s))
        << system->devices().getNumberOfAllAvailableDevices();
}

// Module 4's firmware 3.23 is above the MVR200's limit 3.22 for its type: with the check on
// the CP2 entry ends in Error with -99 and message 11; switched off, the bus reaches CP4.
TEST_F(SafetyDevicesOnRing, AnIncompatibleModuleStopsCp2OnlyWhileTheCheckIsOn)
{
    useRing(ringWithFirmware("323"));
    createThroughTheDeviceFacade();
    (void)loggedTexts();
    system->master().setDesiredPhase(Phase::Cp4);
    ASSERT_TRUE(system->waitInRingTime([&] { return system->master().getActualPhase() == Phase::Error; }, 60s));
    EXPECT_EQ(system->master().getPhaseChangeErrorNumber(), -99);
    const std::vector<std::string> texts = loggedTexts();
    const auto logged = [&](const std::string& text) {
        return std::find(texts.begin(), texts.end(), text) != texts.end();
    };
    EXPECT_TRUE(logged("Safety I/O module [Type: 47285] has incompatible firmware version: 3.23. Maximum required "
                       "version of firmware is 3.22."));
    EXPECT_TRUE(logged("Switch to Sercos Phase 2 was unsuccessful due to incompatible firmware version of safety I/O "
                       "module."));

    system->devices().getSafeLogicDeviceByHandle(controller)->setFwVersionCheck(false);
    ASSERT_TRUE(system->reach(Phase::Nrt));
    ASSERT_TRUE(system->reach(Phase::Cp4)) << system->master().getPhaseChangeErrorNumber();
    expectConfigured();
}

// The first time the phase control fires the event, a task of its own runs `task`; the
// phase control waits in that step until the task is done.
class SecondTaskAt {
public:
    virtual ~SecondTaskAt() = default;
    bool ran() const { return ran_.load(); }

protected:
    explicit SecondTaskAt(std::function<void()> task) : task_(std::move(task)) {}
    void runOnce()
    {
        if (ran_.exchange(true)) {
            return;
        }
        std::thread second(task_);
        second.join();
    }

private:
    std::function<void()> task_;
    std::atomic<bool> ran_{false};
};

template <typename Event>
class SecondTaskOn final : public SecondTaskAt, public Util::EventDispatcher<Event>::Listener {
public:
    SecondTaskOn(Util::EventDispatcher<Event>& dispatcher, std::function<void()> task)
        : SecondTaskAt(std::move(task))
    {
        dispatcher.registerForEvent(*this, 1);
    }
    void onEvent(Event& /*event*/, Util::EventDispatcher<Event>& /*dispatcher*/) override { runOnce(); }
};

using SecondTaskFactory =
    std::function<std::unique_ptr<SecondTaskAt>(Sercos::SercosEventManager&, std::function<void()>)>;

template <typename Event>
SecondTaskFactory at(Util::EventDispatcher<Event> Sercos::SercosEventManager::*dispatcher)
{
    return [dispatcher](Sercos::SercosEventManager& events, std::function<void()> task) {
        return std::make_unique<SecondTaskOn<Event>>(events.*dispatcher, std::move(task));
    };
}

struct MarkedWhile {
    const char* name;
    SecondTaskFactory at;
    // Whether the bus bound the station's device before it was marked.
    bool bound;
};

void PrintTo(const MarkedWhile& when, std::ostream* os) { *os << when.name; }

// A second PLC task deletes the station's device (the safe nodes' device) while the bus
// comes up. Marked before CP2 binds the devices, the device is not bound and is not on the
// bus again before its sweep: its safe nodes are left out of the safety configuration, the
// controller is configured without them. Marked once bound, the device stays on the bus,
// configured, until the sweep. Either way the bus reaches CP4, and in NRT the device goes
// with its nodes.
class StationDeviceMarkedDuringPhaseUp : public SafetyDevicesOnRing,
                                         public ::testing::WithParamInterface<MarkedWhile> {
protected:
    // The bus first: its phase control may call the second task's listener until it is gone.
    ~StationDeviceMarkedDuringPhaseUp() override { system.reset(); }

    std::unique_ptr<SecondTaskAt> secondTask;
};

TEST_P(StationDeviceMarkedDuringPhaseUp, LeavesTheBusReachingCp4)
{
    system = std::make_unique<SystemTest::SercosRingSystem>(ringWithFirmware("322"));
    std::atomic<std::int32_t> answer{-1};
    secondTask = GetParam().at(*system->module().getSercosEventManager(), [&] {
        Cds::DeviceApiFunctionWrapper externals(system->devices(), system->master());
        tagfc_markfordeletion_struct mark{device, -1};
        externals.markfordeletion(&mark);
        answer = mark.result;
    });
    ASSERT_TRUE(system->start());
    createThroughTheDeviceFacade();

    ASSERT_TRUE(system->reach(Phase::Cp4)) << system->master().getPhaseChangeErrorNumber();
    ASSERT_TRUE(secondTask->ran());
    EXPECT_EQ(answer.load(), 0);
    EXPECT_THROW(system->devices().getDeviceByHandle(device), DeviceAPI::DeviceApiException_InvalidDeviceHandle);
    if (GetParam().bound) {
        expectConfigured();
    } else {
        EXPECT_EQ(word(ControllerSlave, safety(1, 130)), 0) << "no node routed";
        EXPECT_EQ(word(NodeSlave, safety(4, 130)), 0) << "module 4 not configured";
        EXPECT_EQ(word(NodeSlave, safety(5, 130)), 0) << "module 5 not configured";
        EXPECT_EQ(word(NodeSlave, logger(0, 7)), 0) << "the station's safe logger not configured";
        EXPECT_EQ(word(ControllerSlave, logger(0, 7)), 1) << "the controller's own safe logger";
    }

    ASSERT_TRUE(system->reach(Phase::Nrt));
    EXPECT_TRUE(system->waitInRingTime([&] { return system->devices().getNumberOfAllAvailableDevices() == 1u; }, 10s))
        << system->devices().getNumberOfAllAvailableDevices();
    const auto slc = system->devices().getSafeLogicDeviceByHandle(controller);
    for (const std::uint16_t address : {2, 3}) {
        EXPECT_THROW(slc->getRegisteredSafeNode(address), OpenSafety::OpenSafetyException_InvalidSafetyAddress)
            << "the node at " << address << " went with its device";
    }
    ASSERT_TRUE(system->reach(Phase::Cp4)) << system->master().getPhaseChangeErrorNumber();
}

// A slave without an IP profile (FixCfg alone) has no address, and the bus comes up past it:
// the routing entries that name it carry no address, and a controller without one gets no NAT
// path.
TEST_F(SafetyDevicesOnRing, ASlaveWithoutAnIpProfileIsRoutedWithoutAnAddress)
{
    const std::vector<std::uint8_t> none{0, 0, 0, 0};
    for (const std::size_t withoutIp : {NodeSlave, ControllerSlave}) {
        SCOPED_TRACE(withoutIp == NodeSlave ? "the station without an IP profile" : "the controller without one");
        const std::string fixCfg = " scp=FixCfg:1";
        system.reset();
        useRing("io address=1" + (withoutIp == NodeSlave ? fixCfg : "") + " safemodules=4:47285:322,5:47285:322\n" +
                "slc address=2" + (withoutIp == ControllerSlave ? fixCfg : "") + "\n");
        createThroughTheDeviceFacade();
        if (!system->reach(Phase::Cp4)) {
            ADD_FAILURE() << system->master().getPhaseChangeErrorNumber() << "; " << system->reachNote();
            continue;
        }
        for (const auto& [k, module] : {std::pair{1u, 4u}, std::pair{2u, 5u}}) {
            EXPECT_EQ(bytes(ControllerSlave, safety(k, 133)), withoutIp == NodeSlave ? none : assigned(NodeSlave)) << k;
            EXPECT_EQ(word(ControllerSlave, safety(k, 130)), 1) << k;
            EXPECT_EQ(bytes(NodeSlave, safety(module, 133)),
                      withoutIp == ControllerSlave ? none : assigned(ControllerSlave))
                << module;
            EXPECT_EQ(word(NodeSlave, safety(module, 130)), 1) << module;
        }
        EXPECT_EQ(system->master().getNatRuleTCPAsString().empty(), withoutIp == ControllerSlave)
            << system->master().getNatRuleTCPAsString();
    }
}

using Events = Sercos::SercosEventManager;
INSTANTIATE_TEST_SUITE_P(SafetyDevicesOnRing, StationDeviceMarkedDuringPhaseUp,
                         ::testing::Values(MarkedWhile{"InCp1", at(&Events::inPhase1), false},
                                           MarkedWhile{"InCp2BeforeTheDevicesAreBound", at(&Events::beforConnect), false},
                                           MarkedWhile{"InCp2WithTheDevicesBound", at(&Events::inPhase2), true},
                                           MarkedWhile{"InCp3", at(&Events::inPhase3), true}),
                         [](const ::testing::TestParamInfo<MarkedWhile>& info) { return std::string(info.param.name); });

} // namespace ZV_TEST_FILE_NAMESPACE
