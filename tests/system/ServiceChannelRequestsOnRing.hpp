#pragma once

// The fixture of the tests of a slave's service channel as PLC programs use it through the
// externals, called by name and signature hash through the runtime's function table, on the
// simulated ring at CP4. The blocking calls' time-outs count the ring's time.
//
// The first drive's service channel opens in no cycle (svcopen=0), so that a request there
// takes one cycle and a procedure command the slave refuses at its attribute two: the 65,535
// ids of a slave wrap within some 130,000 cycles of the 31.25 us ring.

#include "Cds/DeviceExternalsTable.hpp"
#include "Cds/SercosHardMasterExternalsTable.hpp"
#include "DeviceAPI/DeviceApiResult.hpp"
#include "GeneratedSources/Cds/Components/ModuleGraph.hpp"
#include "GeneratedSources/Cds/Components/MotionDeviceInterface/MotionDeviceInterfaceComponent.hpp"
#include "GeneratedSources/Cds/Components/ZavudeVivuru/ZavudeVivuruComponent.hpp"
#include "GeneratedSources/Cds/Components/ZavudeVivuruSercosHardMaster/ZavudeVivuruSercosHardMasterComponent.hpp"
#include "Runtime/PlcRuntime.hpp"
#include "Sercos/IDN.hpp"
#include "SercosSim/Fault.hpp"
#include "Util/TraceCapture.hpp"
#include "common/RuntimeLogDrain.hpp"
#include "system/ExternalByName.hpp"
#include "system/SercosRingSystem.hpp"
#include "system/ServiceChannelPlcCodes.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace SystemTest {

namespace ServiceChannelRing {

constexpr std::int32_t Cp4 = 4;

inline const Sercos::IDN Writable = Sercos::IDN::compose('P', 0, 3901, 0, 0);

constexpr const char* Ring = "ring cycle=31.25us clock=master";
constexpr const char* Slaves = "drive address=1 svcopen=0\n"
                               "param P-0-3901 attr=0x00210000 value=0 min=-1000 max=1000\n"
                               "drive address=2\n"
                               "param P-0-3901 attr=0x00210000 value=0 min=-1000 max=1000\n";

inline const Runtime::ComponentEntry KernelDevicesAndHardMaster[] = {
    {"ZavudeVivuru", ZavudeVivuru__Entry},
    {"MotionDeviceInterface", MotionDeviceInterface__Entry},
    {"ZavudeVivuruSercosHardMaster", ZavudeVivuruSercosHardMaster__Entry}};

} // namespace ServiceChannelRing

class ServiceChannelRequestsOnRing : public ::testing::Test {
protected:
    using IDN = Sercos::IDN;
    using Result = DeviceAPI::DeviceApiResult;
    static constexpr std::uint8_t OperationData = ServiceChannelPlcCodes::OperationData;
    static constexpr std::int32_t CommandRunning = ServiceChannelPlcCodes::CommandRunning;
    static constexpr std::int32_t CommandsBusy = ServiceChannelPlcCodes::CommandsBusy;

    ServiceChannelRequestsOnRing() : ServiceChannelRequestsOnRing(ServiceChannelRing::KernelDevicesAndHardMaster) {}
    explicit ServiceChannelRequestsOnRing(std::span<const Runtime::ComponentEntry> components)
    {
        Cds::Components::useModuleGraph(&system.module());
        loaded = runtime.load(components);
    }
    ~ServiceChannelRequestsOnRing() override
    {
        system.ring().clearAllFaults();
        runtime.unload();
        Cds::Components::useModuleGraph(nullptr);
        (void)TestCommon::drainRuntimeLog();
    }

    // As an IEC program calls an external of either component.
    template <typename Record>
    void call(std::string_view name, Record& record)
    {
        SystemTest::callExternalByName(runtime, name, record);
    }

    // As a PLC leads the bus up, through the hard master's externals; a phase-up the host
    // starved is tried again (see SercosRingSystem::reach).
    bool atCp4()
    {
        bool refused = false;
        const bool reached = system.reachUntil(
            Phase::Cp4, std::chrono::seconds(60),
            [&] {
                tagfc_sercosstateget_struct r{-1, -99};
                call("fc_sercosstateget", r);
                return refused || r.state == ServiceChannelRing::Cp4;
            },
            [&](Phase::Type phase) {
                tagfc_sercosphaseset_struct ask{static_cast<std::int32_t>(phase), -1};
                call("fc_sercosphaseset", ask);
                refused = refused || ask.result != 0;
            });
        return reached && !refused;
    }

    // Polls as a PLC task does, each poll once, until one answers other than `pending` or the
    // ring has run that many cycles more; the last answer.
    std::int32_t pollWithinRingCycles(const std::function<std::int32_t()>& poll, std::int32_t pending,
                                      std::uint64_t cycles)
    {
        std::int32_t answer = pending;
        (void)system.waitForRingCycles(
            [&] {
                answer = poll();
                return answer != pending;
            },
            cycles);
        return answer;
    }
    void letRingCyclesPass(std::uint64_t cycles) { (void)system.waitForRingCycles([] { return false; }, cycles); }

    void holdBusy(std::size_t slave) { SystemTest::holdServiceChannelBusy(system.ring(), slave, 0); }
    void release(std::size_t slave) { system.ring().clearFaults(slave, SercosSim::FaultKind::serviceChannelBusy); }

    std::int64_t ringValue(std::size_t slave, const IDN& idn)
    {
        return SystemTest::ringParameterValue(system.ring(), slave, idn);
    }

    // A non-blocking read through the hard master: its result and its request handle.
    tagfc_executereadidndataasync_struct startRead(std::uint16_t address, std::uint16_t* words)
    {
        tagfc_executereadidndataasync_struct r{address, IDN::VendorCode.getIdnNumber(), OperationData, words, 2, -1, 0};
        call("fc_executereadidndataasync", r);
        return r;
    }
    // The first slave's current procedure command once it is no longer running.
    std::int32_t commandStatus()
    {
        return pollWithinRingCycles(
            [&] {
                tagfc_readprocedurecommandasyncstatus_struct r{1, CommandRunning};
                call("fc_readprocedurecommandasyncstatus", r);
                return r.result;
            },
            CommandRunning, 1000);
    }
    std::int32_t fetch(std::uint16_t address, std::uint32_t handle)
    {
        tagfc_readservicechannelresult_struct r{address, handle, -1};
        call("fc_readservicechannelresult", r);
        return r.result;
    }

    // Whether the first slave's procedure command of that id has ended, its last step too, as
    // the service channel traced it (at debug severity).
    static bool commandEnded(const Util::Trace::Capture& trace, std::uint32_t id)
    {
        const std::string command = "ProcCmd index: 0 id: " + std::to_string(id) + " IDN: ";
        const std::vector<Util::Trace::Capture::Line> lines = trace.lines();
        return std::any_of(lines.begin(), lines.end(), [&](const Util::Trace::Capture::Line& line) {
            return line.text.find(command) != std::string::npos && line.text.find("-- DONE--") != std::string::npos;
        });
    }

    // The id a blocking call of the first slave was handed, as the service channel traced it.
    static std::optional<std::uint32_t> tracedId(const Util::Trace::Capture& trace, std::string_view call)
    {
        for (const Util::Trace::Capture::Line& line : trace.lines()) {
            const std::size_t at = line.text.find(call);
            if (at != std::string::npos) {
                return static_cast<std::uint32_t>(std::stoul(line.text.substr(at + call.size())));
            }
        }
        return std::nullopt;
    }

    // Procedure commands the first slave refuses at their attribute (an IDN that is none),
    // started without blocking as a PLC starts them, each taking one service channel id: the
    // PLC starts the next one as soon as the slave's queue has room.
    void startRefusedCommands(std::uint32_t count)
    {
        const std::uint64_t bound = system.ring().cycle() + 8u * count + 10000u;
        std::uint32_t started = 0;
        while (started < count && system.ring().cycle() < bound) {
            tagfc_executeprocedurecommandasync_struct r{1, IDN::VendorCode.getIdnNumber(), -1};
            call("fc_executeprocedurecommandasync", r);
            if (r.result == CommandRunning) {
                ++started;
            } else {
                ASSERT_EQ(r.result, CommandsBusy) << "after " << started << " commands";
                std::this_thread::sleep_for(std::chrono::microseconds(50));
            }
        }
        ASSERT_EQ(started, count) << "the ring ran " << 8u * count + 10000u << " cycles";
        EXPECT_EQ(commandStatus(), -15) << "the last one ended refused";
    }

    // A bus device for the slave at that topological address, made before the bus leaves NRT.
    std::uint32_t busDeviceOn(std::uint16_t address)
    {
        tagfc_createbusdeviceandreturnhandle_struct created{-1, 0};
        call("fc_createbusdeviceandreturnhandle", created);
        EXPECT_EQ(created.result, 0);
        tagfc_busdevicesetidentificationmode_struct byPlace{created.deviceHandle, 0, -1};
        call("fc_busdevicesetidentificationmode", byPlace);
        EXPECT_EQ(byPlace.result, 0);
        tagfc_busdevicesetconfiguredtopologicaladdress_struct placed{created.deviceHandle, address, -1};
        call("fc_busdevicesetconfiguredtopologicaladdress", placed);
        EXPECT_EQ(placed.result, 0);
        return created.deviceHandle;
    }
    // A non-blocking read through a bus device's externals, as startRead gives it.
    tagfc_executereadidndataasync_struct startDeviceRead(std::uint32_t device, std::uint16_t* words)
    {
        tagfc_busdevicereadasyncdatanoblockwithbusspecificparamid_struct r{
            device, IDN::VendorCode.getIdnNumber(), OperationData, words, 2, -1, 0};
        call("fc_busdevicereadasyncdatanoblockwithbusspecificparamid", r);
        return tagfc_executereadidndataasync_struct{0, 0, 0, words, 2, r.result, r.requestId};
    }
    std::int32_t abort(std::uint16_t address, std::uint32_t handle)
    {
        tagfc_abortservicechannelcommand_struct r{address, handle, -1};
        call("fc_abortservicechannelcommand", r);
        return r.result;
    }
    std::int32_t fetchThroughDevice(std::uint32_t device, std::uint32_t handle)
    {
        tagfc_busdevicereadasyncbuscommunicationresult_struct r{device, handle, -1};
        call("fc_busdevicereadasyncbuscommunicationresult", r);
        return r.result;
    }
    std::int32_t abortThroughDevice(std::uint32_t device, std::uint32_t handle)
    {
        tagfc_busdeviceabortasyncbuscommunicationrequestcauseoftimeout_struct r{
            device, static_cast<std::uint16_t>(handle), -1};
        call("fc_busdeviceabortasyncbuscommunicationrequestcauseoftimeout", r);
        return r.result;
    }
    // A non-blocking request on the slave at that address: a read into `words` or a write of
    // `words` (taken in the call), through the hard master's externals or the bus device's. Its
    // handle; 0 where it was refused (a failure).
    std::uint32_t startRequest(std::uint16_t address, std::uint32_t device, bool read, bool throughDevice,
                               std::uint16_t* words)
    {
        std::int32_t result = -1;
        std::uint32_t id = 0;
        if (read) {
            const tagfc_executereadidndataasync_struct r =
                throughDevice ? startDeviceRead(device, words) : startRead(address, words);
            result = r.result;
            id = r.requestHandle;
        } else if (throughDevice) {
            tagfc_busdevicewriteasyncdatanoblockwithbusspecificparamid_struct r{
                device, ServiceChannelRing::Writable.getIdnNumber(), words, 2, OperationData, -1, 0};
            call("fc_busdevicewriteasyncdatanoblockwithbusspecificparamid", r);
            result = r.result;
            id = r.requestId;
        } else {
            tagfc_executewriteidnoperationdataasync_struct r{address, ServiceChannelRing::Writable.getIdnNumber(),
                                                             words, 2, -1, 0};
            call("fc_executewriteidnoperationdataasync", r);
            result = r.result;
            id = r.requestHandle;
        }
        EXPECT_EQ(result, Result::RequestPending) << (read ? "a read" : "a write")
                                                  << (throughDevice ? " through the device" : "");
        return result == Result::RequestPending ? id : 0u;
    }
    // Non-blocking reads through the hard master on the slave until one is refused or `count`
    // are placed; the ids of those placed, and what refused the first one that was.
    std::pair<std::vector<std::uint32_t>, std::int32_t> placeReads(std::uint16_t address, std::uint32_t count,
                                                                 std::uint16_t (*words)[2])
    {
        std::vector<std::uint32_t> placed;
        for (std::uint32_t i = 0; i < count; ++i) {
            const tagfc_executereadidndataasync_struct started = startRead(address, words[i]);
            if (started.result != Result::RequestPending) {
                return {placed, started.result};
            }
            placed.push_back(started.requestHandle);
        }
        return {placed, Result::RequestPending};
    }

    Runtime::PlcRuntime runtime;
    SystemTest::SercosRingSystem system{ServiceChannelRing::Slaves, FacadeController::defaultBuilders(),
                                        ServiceChannelRing::Ring};
    TestCommon::ServiceChannelWaitsInRingTime ringTime{system.ring()};
    RTS_RESULT loaded = 1;
};

} // namespace SystemTest
