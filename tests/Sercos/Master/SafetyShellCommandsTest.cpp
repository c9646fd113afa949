// The shell's safety set-up command: a bus device at topological address 1 with two safe
// nodes and a safety logic controller at 2, through the device facade.

#include "Sercos/Master/SercosShellFunctions.hpp"

#include "DeviceAPI/DeviceApiException.hpp"
#include "DeviceAPI/DeviceIf.hpp"
#include "Sercos/ConnectionLength.hpp"
#include "Sercos/SafetyParameters.hpp"
#include "Util/TraceCapture.hpp"
#include "fakes/FakeDeviceFacade.hpp"
#include "fakes/FakeSafeLogicController.hpp"
#include "fakes/FakeSafetyBusAspect.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "common/TestFileScope.hpp"

namespace ZV_TEST_FILE_NAMESPACE {

using ::testing::NiceMock;
using ::testing::Return;

// A safe-node device that keeps what each new node was given, and can refuse one.
class RecordingNodeDevice : public Fakes::FakeSafeNodeDeviceAspect {
public:
    // One record per createSafeNode call. The expected lists in the tests fill it by position, so
    // the order of the fields is part of what they check.
    struct Created {
        std::uint32_t device;
        std::uint32_t controller;
        unsigned moduleIndex;
        unsigned domain;
        unsigned safetyAddress;
        std::uint32_t input;
        std::uint32_t output;
        bool operator==(const Created&) const = default;
    };

    // Copies the numbers out of the parameters and lengths at the call, so the records stay valid
    // whatever the caller does with those objects afterwards.
    OpenSafety::SafeNode* createSafeNode(DeviceAPI::DeviceFacadeIf&, std::uint32_t device, std::uint32_t controller,
                                         Sercos::SafetyParameters& parameters,
                                         Sercos::ConnectionLength& length) override
    {
        // The record is made before the refusal is decided, so a refused node is listed too: with
        // refuseNumber 2 the list ends with two entries.
        created.push_back({device, controller, parameters.moduleIndex, parameters.safetyDomainNumber.getValue(),
                           parameters.safetyAddress.getValue(), length.inputLength, length.outputLength});
        // After the push the size is the number of this call, counted from 1. It is never 0 here,
        // so the default refuseNumber of 0 refuses nothing.
        if (created.size() == refuseNumber) {
            throw DeviceAPI::DeviceApiException(DeviceAPI::DeviceApiResult::SafeModuleIndexInUse,
                                                "Safe Module index is already in use");
        }
        return nullptr;
    }

    std::vector<Created> created;
    std::size_t refuseNumber = 0;
};

// Stands two fake devices behind a mocked facade: the shell command gets fixed handles for what it
// creates, and the lookups by handle lead back to the fakes that the tests inspect.
class SafetyShellCommands : public ::testing::Test {
protected:
    static constexpr std::uint32_t DeviceHandle = 21;
    static constexpr std::uint32_t ControllerHandle = 22;

    SafetyShellCommands()
    {
        // The fixture keeps this raw pointer beside the device built on it, to set the refusal and
        // read the records; it does not delete it itself.
        nodeAspect = new RecordingNodeDevice();
        nodeDevice = std::make_unique<Fakes::FakeSafeLogicController>(nodeAspect);
        controllerAspect = new Fakes::FakeSafetyBusAspect();
        controllerDevice = std::make_unique<Fakes::FakeSafeLogicController>(controllerAspect);
        // Defaults, not expectations: a test that adds EXPECT_CALL with a count but no action
        // still gets these handles.
        ON_CALL(facade, createBusDeviceAndReturnHandle()).WillByDefault(Return(DeviceHandle));
        ON_CALL(facade, createBusSafeLogicControllerAndReturnHandle()).WillByDefault(Return(ControllerHandle));
        ON_CALL(facade, getBusAspectByHandle(DeviceHandle)).WillByDefault([this](const std::uint32_t&) {
            return DeviceAPI::DeviceUseGuard<DeviceAPI::BusAspectIf>(nodeAspect, *nodeDevice);
        });
        // The same aspect object answers as bus aspect and as safety aspect, so the address and
        // the safe nodes of the device end up in one place.
        ON_CALL(facade, getOpenSafetyAspectByHandle(DeviceHandle)).WillByDefault([this](const std::uint32_t&) {
            return DeviceAPI::DeviceUseGuard<OpenSafety::OpenSafetyAspectIf>(nodeAspect, *nodeDevice);
        });
        ON_CALL(facade, getBusAspectByHandle(ControllerHandle)).WillByDefault([this](const std::uint32_t&) {
            return DeviceAPI::DeviceUseGuard<DeviceAPI::BusAspectIf>(controllerAspect, *controllerDevice);
        });
        for (const std::uint32_t handle : {DeviceHandle, ControllerHandle}) {
            // The lambda takes the handle from its argument and captures just the fixture, so
            // nothing refers to the loop variable after the loop.
            ON_CALL(facade, getDeviceByHandle(handle)).WillByDefault([this](const std::uint32_t& asked) {
                Fakes::FakeSafeLogicController& device = asked == DeviceHandle ? *nodeDevice : *controllerDevice;
                return DeviceAPI::DeviceUseGuard<DeviceAPI::DeviceIf>(&device, device);
            });
        }
        ON_CALL(facade, getSafeLogicDeviceByHandle(ControllerHandle)).WillByDefault([this](const std::uint32_t&) {
            return DeviceAPI::DeviceUseGuard<OpenSafety::SafeLogicControllerIf>(controllerDevice.get(),
                                                                                *controllerDevice);
        });
        // The command is a plain function without arguments, so it can reach the mock only through
        // this static setting.
        Sercos::Master::SercosShell::setFacades(nullptr, &facade);
    }
    // The setting outlives the test while the mock does not: it is cleared here, before the
    // members are destroyed, so no pointer to a dead facade remains.
    ~SafetyShellCommands() override { Sercos::Master::SercosShell::setFacades(nullptr, nullptr); }

    // Returns exactly what the command wrote to standard output, newline included. Captures cannot
    // be nested, so the command must not start one.
    std::string console(void (*command)())
    {
        ::testing::internal::CaptureStdout();
        command();
        return ::testing::internal::GetCapturedStdout();
    }

    RecordingNodeDevice* nodeAspect = nullptr;
    Fakes::FakeSafetyBusAspect* controllerAspect = nullptr;
    std::unique_ptr<Fakes::FakeSafeLogicController> nodeDevice;
    std::unique_ptr<Fakes::FakeSafeLogicController> controllerDevice;
    NiceMock<Fakes::FakeDeviceFacade> facade;
};

TEST_F(SafetyShellCommands, AddSafeNodeToSlaveBuildsTheFixedSetUp)
{
    // A count without an action: the handle still comes from the constructor's default.
    EXPECT_CALL(facade, createBusDeviceAndReturnHandle()).Times(1);
    EXPECT_CALL(facade, createBusSafeLogicControllerAndReturnHandle()).Times(1);
    EXPECT_EQ(console(addSafeNodeToSlave), "SafeNodes and SLC added\n");
    EXPECT_EQ(nodeAspect->getConfiguredTopologicalAddress().getAsUint32(), 1u);
    EXPECT_EQ(controllerAspect->getConfiguredTopologicalAddress().getAsUint32(), 2u);
    using Created = RecordingNodeDevice::Created;
    // Both nodes sit on the one device and controller, in domain 1. They differ in module index
    // (4, 5), safety address (2, 3) and output length (15, 11); the input length is 13 for both.
    EXPECT_EQ(nodeAspect->created, (std::vector<Created>{{DeviceHandle, ControllerHandle, 4, 1, 2, 13, 15},
                                                         {DeviceHandle, ControllerHandle, 5, 1, 3, 13, 11}}));
}

// A refusal ends the command with a trace and a line on the console, with the device layer's
// code and its meaning; the devices it made are taken back (marked for deletion), so that none
// is left to claim a slave.
TEST_F(SafetyShellCommands, AddSafeNodeToSlaveReportsARefusalAndTakesBackItsDevices)
{
    // The first node is accepted and the second refused, so the command fails with its work half
    // done.
    nodeAspect->refuseNumber = 2;
    Util::Trace::Capture trace(3, Util::Trace::Severity::error);
    // The console explains the result code in its own words; the text of the exception appears in
    // the trace line checked below.
    EXPECT_EQ(console(addSafeNodeToSlave),
              "addSafeNodeToSlave failed (a safe node on the device has that module index already (result -20))\n");
    EXPECT_EQ(nodeAspect->created.size(), 2u);
    // Must be an ASSERT: front() on an empty list would be undefined.
    ASSERT_EQ(trace.lines().size(), 1u);
    EXPECT_NE(trace.lines().front().text.find("addSafeNodeToSlave failed (Safe Module index is already in use)"),
              std::string::npos)
        << trace.lines().front().text;
    EXPECT_TRUE(nodeDevice->isDeviceMarkedForDelete());
    EXPECT_TRUE(controllerDevice->isDeviceMarkedForDelete());
}

// Refused already at the controller (as from CP2 on): only the bus device was made.
TEST_F(SafetyShellCommands, AddSafeNodeToSlaveRefusedAtTheControllerTakesBackTheBusDevice)
{
    // Takes precedence over the default handle. The lambda needs its return type written out, as a
    // body that just throws would be deduced as void.
    EXPECT_CALL(facade, createBusSafeLogicControllerAndReturnHandle())
        .WillOnce([]() -> std::uint32_t {
            throw DeviceAPI::DeviceApiException(DeviceAPI::DeviceApiResult::SafeLogicalBusAspectRefused,
                                                "createSafeLogicalBusAspect");
        });
    EXPECT_EQ(console(addSafeNodeToSlave), "addSafeNodeToSlave failed (a safety logic controller is made only while "
                                           "the bus is below CP2 (result -17))\n");
    EXPECT_TRUE(nodeDevice->isDeviceMarkedForDelete());
    // The fake controller exists in the fixture, but its handle was never given out, so the
    // command has nothing to mark there.
    EXPECT_FALSE(controllerDevice->isDeviceMarkedForDelete());
    EXPECT_TRUE(nodeAspect->created.empty());
}

} // namespace ZV_TEST_FILE_NAMESPACE
